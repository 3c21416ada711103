#pragma once

#include <qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "core/MessageCatalog.h"

namespace trelva::ui {

// The catalogue as QML sees it: Messages.t("pdv:boot.loading"), Messages.t(key, {count: 2}).
class Messages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Messages(QObject* parent = nullptr);
    Q_INVOKABLE QString t(const QString& key, const QVariantMap& values = {}) const;

private:
    core::MessageCatalog m_catalog;
};

}  // namespace trelva::ui
