/*
 * Looks up interface texts in a parsed JSON tree and fills in their placeholders. text() splits
 * the key into namespace and path, adds the context and plural suffixes, and tries the result
 * through lookup(), which walks the tree one dotted part at a time. The tree is not changed after
 * construction.
 */
#include "MessageCatalog.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

namespace trelva::core {

namespace {

const QString kDefaultNamespace = QStringLiteral("pdv");

QJsonObject readBuiltInTexts() {
    QFile file(QStringLiteral(":/i18n/pt-BR.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("the message catalogue is missing from the resources");
    }
    // Invalid JSON gives an empty object here, after which each text reads as its key.
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Brazilian Portuguese: 0 and 1 are singular.
QString pluralSuffix(double count) {
    // Fractions such as 1.5 take _other; a count that is not a number converts to 0 and takes
    // _one.
    return (count == 0 || count == 1) ? QStringLiteral("_one") : QStringLiteral("_other");
}

}  // namespace

MessageCatalog MessageCatalog::loadBuiltIn() {
    // Parsed once per process, on first use (thread-safe), and shared read-only: the texts are
    // implicitly shared, so every catalogue made here holds the same parsed document.
    static const QJsonObject texts = readBuiltInTexts();
    return MessageCatalog(texts);
}

MessageCatalog::MessageCatalog(QJsonObject texts) : m_texts(std::move(texts)) {}

// Only a string counts as found: a path that stops at an object, or runs on past a string, gives
// nullopt.
std::optional<QString> MessageCatalog::lookup(const QString& ns, const QString& path) const {
    QJsonValue node = m_texts.value(ns);
    for (const auto& part : path.split(QLatin1Char('.'))) {
        if (!node.isObject()) {
            return std::nullopt;
        }
        node = node.toObject().value(part);
    }
    if (!node.isString()) {
        return std::nullopt;
    }
    return node.toString();
}

bool MessageCatalog::has(const QString& key) const {
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    return colon < 0 ? lookup(kDefaultNamespace, key).has_value()
                     : lookup(key.left(colon), key.mid(colon + 1)).has_value();
}

QString MessageCatalog::text(const QString& key, const QVariantMap& values) const {
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    const QString ns = colon < 0 ? kDefaultNamespace : key.left(colon);
    QString path = colon < 0 ? key : key.mid(colon + 1);

    const QString context = values.value(QStringLiteral("context")).toString();
    if (context == QLatin1String("m") || context == QLatin1String("f")) {
        path += QLatin1Char('_') + context;
    }
    std::optional<QString> found;
    // The context suffix comes before the plural one: "item" with context f and count 2 tries
    // item_f_other, then item_f, but never plain item.
    if (values.contains(QStringLiteral("count"))) {
        found = lookup(ns, path + pluralSuffix(values.value(QStringLiteral("count")).toDouble()));
    }
    if (!found) {
        found = lookup(ns, path);
    }
    if (!found) {
        return key;
    }

    static const QRegularExpression placeholder(QStringLiteral(R"(\{\{\s*(\w+)\s*\}\})"));
    QString out;
    qsizetype last = 0;
    auto it = placeholder.globalMatch(*found);
    while (it.hasNext()) {
        // A single pass over the original text: braces inside an inserted value are not expanded,
        // and a placeholder without a value stays as written.
        const auto match = it.next();
        out += QStringView(*found).mid(last, match.capturedStart() - last);
        const QString name = match.captured(1);
        out += values.contains(name) ? values.value(name).toString() : match.captured(0);
        last = match.capturedEnd();
    }
    out += QStringView(*found).mid(last);
    return out;
}

}  // namespace trelva::core
