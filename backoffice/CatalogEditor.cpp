/*
 * Checks and stores catalogue records, the store and its settings. Input is parsed into its domain
 * record and written back from that record, so what is stored has the record's own layout.
 * Products also carry a computed price: writing or removing a price stores that change first and
 * then rewrites the product it names, through withPriceInForce and priceInForce. The store
 * document supplies the store id for prices and settings, so putStore belongs before both.
 */
#include "CatalogEditor.h"

#include "CatalogStore.h"
#include "StateDatabase.h"
#include "core/Clock.h"
#include "core/Timestamp.h"

namespace trelva::backoffice {

using domain::PullEntity;

namespace {

template <class Record>
Outcome<QJsonObject> checked(const QJsonObject& data) {
    auto record = Record::fromJson(data);
    if (!record) {
        return std::unexpected(ApiFailure::invalid(record.error()));
    }
    return record->toJson();
}

// An unreadable timestamp counts as 0, the start of 1970. In priceInForce such a validFrom has
// long begun and such a validTo has long ended.
qint64 timeOf(const QString& timestamp) {
    return core::parseIsoUtc(timestamp).value_or(0);
}

}  // namespace

// A price runs from validFrom up to but not including validTo. At nowMs 1000, a store price from
// 100 beats a general price from 900, because the store match is compared before the start.
// Between two store prices from 100 and 500, the one from 500 wins. With equal starts the earlier
// one in the list stays.
std::optional<domain::ProductPrice> priceInForce(const QList<domain::Price>& prices,
                                                 const QString& defaultListId,
                                                 const QString& storeId, qint64 nowMs) {
    const domain::Price* best = nullptr;
    for (const auto& price : prices) {
        const bool applies =
            price.priceListId == defaultListId && (!price.storeId || *price.storeId == storeId) &&
            timeOf(price.validFrom) <= nowMs && (!price.validTo || timeOf(*price.validTo) > nowMs);
        if (!applies) {
            continue;
        }
        const bool better = !best || (price.storeId.has_value() != best->storeId.has_value()
                                          ? price.storeId.has_value()
                                          : timeOf(price.validFrom) > timeOf(best->validFrom));
        if (better) {
            best = &price;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return domain::ProductPrice{best->priceListId, best->amountCents, best->storeId.has_value(),
                                best->validFrom};
}

CatalogEditor::CatalogEditor(StateDatabase& database, CatalogStore& catalog,
                             const core::Clock& clock)
    : m_database(database), m_catalog(catalog), m_clock(clock) {}

QString CatalogEditor::now() const {
    return core::toIsoUtc(m_clock.nowMs());
}

Outcome<QJsonObject> CatalogEditor::normalized(PullEntity entity, const QJsonObject& data) {
    switch (entity) {
        case PullEntity::Category:
            return checked<domain::Category>(data);
        case PullEntity::Brand:
            return checked<domain::Brand>(data);
        case PullEntity::PriceList:
            return checked<domain::PriceList>(data);
        case PullEntity::Price:
            return checked<domain::Price>(data);
        case PullEntity::Product:
            return checked<domain::Product>(data);
        // The store and its settings have their own writers, putStore and putSettings, and are
        // refused here.
        case PullEntity::Store:
        case PullEntity::Settings:
            break;
    }
    return std::unexpected(ApiFailure::of(ErrorCode::NotFound, QStringLiteral("entity")));
}

Outcome<QJsonObject> CatalogEditor::put(PullEntity entity, const QString& id, QJsonObject data) {
    // An id in the data that is not a string reads as empty and so counts as a mismatch too.
    if (data.contains("id") && data.value("id").toString() != id) {
        return std::unexpected(
            ApiFailure::of(ErrorCode::ValidationFailed, QStringLiteral("id: mismatch")));
    }
    data.insert("id", id);
    auto record = normalized(entity, data);
    if (!record) {
        return record;
    }
    // The computed price replaces any price sent in the body, so clients cannot set it through the
    // product.
    if (entity == PullEntity::Product) {
        *record = withPriceInForce(std::move(*record));
    }
    m_catalog.upsert(entity, id, *record, now());
    // The price must be stored before this call, because refreshProduct reads the prices back from
    // the catalogue.
    if (entity == PullEntity::Price) {
        refreshProduct(record->value("productId").toString());
    }
    return record;
}

Outcome<bool> CatalogEditor::remove(PullEntity entity, const QString& id) {
    // Read before the removal, since the removed price is what names the product to refresh.
    const auto existing = m_catalog.find(entity, id);
    if (!existing || !m_catalog.remove(entity, id, now())) {
        return std::unexpected(ApiFailure::of(ErrorCode::NotFound));
    }
    if (entity == PullEntity::Price) {
        refreshProduct(existing->value("productId").toString());
    }
    return true;
}

// Stored twice: the document serves bootstrap and the store id lookups here, and the catalogue
// entry sits with the other pull entities.
void CatalogEditor::putStore(const domain::StoreRecord& store) {
    m_database.setDocument(QStringLiteral("store"), store.toJson());
    m_catalog.upsert(PullEntity::Store, store.id, store.toJson(), now());
}

Outcome<domain::StoreSettings> CatalogEditor::putSettings(const QJsonObject& settings) {
    const QString storeId =
        m_database.document(QStringLiteral("store")).value_or(QJsonObject{}).value("id").toString();
    QJsonObject data = settings;
    // Overwrites any storeId in the input, so settings always belong to the stored store. The
    // insert has to come before fromJson, which then checks the completed object.
    data.insert("storeId", storeId);
    auto parsed = domain::StoreSettings::fromJson(data);
    if (!parsed) {
        return std::unexpected(ApiFailure::invalid(parsed.error()));
    }
    m_database.setDocument(QStringLiteral("settings"), parsed->toJson());
    m_catalog.upsert(PullEntity::Settings, storeId, parsed->toJson(), now());
    return *parsed;
}

QJsonObject CatalogEditor::withPriceInForce(QJsonObject product) {
    QString defaultListId;
    // The first default list that is active wins; a list without an "active" value counts as
    // active. If none is found, defaultListId stays empty and matches no price that names a list.
    for (const auto& list : m_catalog.all(PullEntity::PriceList)) {
        if (list.value("isDefault").toBool() && list.value("active").toBool(true)) {
            defaultListId = list.value("id").toString();
            break;
        }
    }
    QList<domain::Price> prices;
    for (const auto& json : m_catalog.pricesOf(product.value("id").toString())) {
        // A stored price that no longer fits its record is skipped, so it does not block the
        // product's update.
        if (auto price = domain::Price::fromJson(json)) {
            prices.append(std::move(*price));
        }
    }
    const QString storeId =
        m_database.document(QStringLiteral("store")).value_or(QJsonObject{}).value("id").toString();
    const auto price = priceInForce(prices, defaultListId, storeId, m_clock.nowMs());
    // Without a price in force the key is still written, as null, which also clears an older
    // price.
    product.insert("price", price ? QJsonValue(domain::wire::writeRecord(*price))
                                  : QJsonValue(QJsonValue::Null));
    return product;
}

void CatalogEditor::refreshProduct(const QString& productId) {
    // A price may be stored before its product exists. Nothing happens then, and the later put of
    // the product picks the price up.
    if (auto product = m_catalog.find(PullEntity::Product, productId)) {
        m_catalog.upsert(PullEntity::Product, productId, withPriceInForce(std::move(*product)),
                         now());
    }
}

}  // namespace trelva::backoffice
