/*
 * Loads the built-in message catalogue once per object and answers text lookups from it.
 */
#include "ui/Messages.h"

namespace trelva::ui {

Messages::Messages(QObject* parent)
    : QObject(parent), m_catalog(core::MessageCatalog::loadBuiltIn()) {}

QString Messages::t(const QString& key, const QVariantMap& values) const {
    return m_catalog.text(key, values);
}

}  // namespace trelva::ui
