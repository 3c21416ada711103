#pragma once

#include <qqmlregistration.h>

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace trelva::app {

// Every user-visible text, addressed as "namespace:dotted.path" (namespace pdv by default).
// Placeholders {{name}} take the given values as plain text. A "count" value selects the
// suffix _one (counts 0 and 1) or _other; a "context" value m or f selects _m or _f.
// A missing key reads as the key itself, so a gap shows on screen instead of an empty label.
class MessageCatalog {
public:
    // The catalogue compiled into the program (i18n/pt-BR.json).
    static const MessageCatalog& builtIn();

    explicit MessageCatalog(QJsonObject texts);

    QString text(const QString& key, const QVariantMap& values = {}) const;
    bool has(const QString& key) const;

private:
    std::optional<QString> lookup(const QString& ns, const QString& path) const;
    QJsonObject m_texts;
};

// The catalogue as QML sees it: Messages.t("pdv:boot.loading"), Messages.t(key, {count: 2}).
class Messages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Messages(QObject* parent = nullptr);
    Q_INVOKABLE QString t(const QString& key, const QVariantMap& values = {}) const;
};

}  // namespace trelva::app
