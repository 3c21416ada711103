/*
 * Turns a product's raw price records into the one price to charge. Each record is parsed, dropped
 * unless it is in force for the list, store and moment asked for, and then competes within its own
 * group, store or general. The groups meet only after the loop, so a store price wins even over a
 * general one that started later.
 */
#include "catalog/PriceResolution.h"

#include "core/Timestamp.h"
#include "domain/CatalogRecords.h"

namespace trelva::catalog {

namespace {

struct Candidate {
    domain::Price price;
    qint64 validFromMs = 0;
};

bool inForce(const domain::Price& price, const QString& listId,
             const std::optional<QString>& storeId, qint64 nowMs, qint64 validFromMs) {
    // With no current store, a store price is refused too, since a set optional never equals an
    // empty one.
    if (price.priceListId != listId || (price.storeId && price.storeId != storeId) ||
        validFromMs > nowMs) {
        return false;
    }
    if (!price.validTo) {
        return true;
    }
    // An end that cannot be parsed counts as not in force, unlike a missing one.
    const auto validToMs = core::parseIsoUtc(*price.validTo);
    return validToMs && *validToMs > nowMs;
}

}  // namespace

std::optional<EffectivePrice> resolvePrice(const QList<QJsonObject>& priceRecords,
                                           const std::optional<QString>& defaultListId,
                                           const std::optional<QString>& storeId, qint64 nowMs) {
    if (!defaultListId) {
        return std::nullopt;
    }
    std::optional<Candidate> bestStore;
    std::optional<Candidate> bestGeneral;
    for (const auto& record : priceRecords) {
        auto price = domain::Price::fromJson(record.value(QStringLiteral("data")));
        if (!price) {
            continue;
        }
        const auto validFromMs = core::parseIsoUtc(price->validFrom);
        if (!validFromMs || !inForce(*price, *defaultListId, storeId, nowMs, *validFromMs)) {
            continue;
        }
        auto& best = price->storeId ? bestStore : bestGeneral;
        // With starts 100, 300 and 200 at time 250, 300 was already dropped and 200 replaces 100.
        if (!best || *validFromMs > best->validFromMs) {
            best = Candidate{std::move(*price), *validFromMs};
        }
    }
    const auto& chosen = bestStore ? bestStore : bestGeneral;
    if (!chosen) {
        return std::nullopt;
    }
    return EffectivePrice{.amountCents = chosen->price.amountCents,
                          .priceListId = chosen->price.priceListId,
                          .storeSpecific = chosen->price.storeId.has_value(),
                          .validFrom = chosen->price.validFrom};
}

}  // namespace trelva::catalog
