#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace trelva::core {

// Every user-visible text, addressed as "namespace:dotted.path" (namespace pdv by default).
// Placeholders {{name}} take the given values as plain text. A "count" value selects the
// suffix _one (counts 0 and 1) or _other; a "context" value m or f selects _m or _f.
// A missing key reads as the key itself, so a gap shows on screen instead of an empty label.
class MessageCatalog {
public:
    // The catalogue compiled into the program (i18n/pt-BR.json, embedded as :/i18n/pt-BR.json).
    static MessageCatalog loadBuiltIn();

    explicit MessageCatalog(QJsonObject texts);

    QString text(const QString& key, const QVariantMap& values = {}) const;
    bool has(const QString& key) const;

private:
    std::optional<QString> lookup(const QString& ns, const QString& path) const;
    QJsonObject m_texts;
};

}  // namespace trelva::core
