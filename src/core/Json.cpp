#include "Json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace trelva::core {

QByteArray toJsonText(const QJsonValue& value) {
    if (value.isObject()) {
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    }
    if (value.isArray()) {
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    }
    // Scalars: wrap in an array and strip the brackets, so strings get JSON escaping.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

std::optional<QJsonValue> parseJson(const QByteArray& text) {
    // QJsonDocument reads only objects and arrays at the top level; wrapping admits scalars.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        return std::nullopt;
    }
    return doc.array().first();
}

std::optional<QJsonObject> parseJsonObject(const QByteArray& text) {
    const auto value = parseJson(text);
    if (!value || !value->isObject()) {
        return std::nullopt;
    }
    return value->toObject();
}

}  // namespace trelva::core
