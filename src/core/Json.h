#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <optional>

namespace trelva::core {

// Compact UTF-8 JSON text of a value (objects, arrays and scalars alike).
QByteArray toJsonText(const QJsonValue& value);

// Parses JSON text of any value; nullopt when it is not valid JSON.
std::optional<QJsonValue> parseJson(const QByteArray& text);

// Parses JSON text that must hold an object.
std::optional<QJsonObject> parseJsonObject(const QByteArray& text);

}  // namespace trelva::core
