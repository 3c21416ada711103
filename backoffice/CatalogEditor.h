#pragma once

#include <QJsonObject>
#include <QString>

#include "ApiFailure.h"
#include "domain/CatalogRecords.h"
#include "domain/StoreRecords.h"

namespace trelva::core {
class Clock;
}

namespace trelva::backoffice {

class StateDatabase;
class CatalogStore;

// The price in force for one store now: from the default list, store prices before general
// ones, then the latest start; nothing when no price applies.
std::optional<domain::ProductPrice> priceInForce(const QList<domain::Price>& prices,
                                                 const QString& defaultListId,
                                                 const QString& storeId, qint64 nowMs);

// Writes catalogue records, the store and its settings, each checked against its record
// layout, so that only valid records reach the pull feed. A product carries its price in
// force at the time it was last written.
class CatalogEditor {
public:
    CatalogEditor(StateDatabase& database, CatalogStore& catalog, const core::Clock& clock);

    // The record's id is the one given; a different id inside the data is refused.
    Outcome<QJsonObject> put(domain::PullEntity entity, const QString& id, QJsonObject data);
    Outcome<bool> remove(domain::PullEntity entity, const QString& id);

    void putStore(const domain::StoreRecord& store);
    Outcome<domain::StoreSettings> putSettings(const QJsonObject& settings);

private:
    Outcome<QJsonObject> normalized(domain::PullEntity entity, const QJsonObject& data);
    QJsonObject withPriceInForce(QJsonObject product);
    void refreshProduct(const QString& productId);
    QString now() const;

    StateDatabase& m_database;
    CatalogStore& m_catalog;
    const core::Clock& m_clock;
};

}  // namespace trelva::backoffice
