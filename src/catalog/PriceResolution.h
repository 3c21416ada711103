#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "catalog/CatalogHit.h"

namespace trelva::catalog {

// The price in force at nowMs among a product's price records (in index order): only the
// default list, only general prices or this store's, validFrom <= now < validTo. A store price
// always beats a general one; within each, the latest validFrom, ties to the first record.
// Records that fail the price schema are ignored.
std::optional<EffectivePrice> resolvePrice(const QList<QJsonObject>& priceRecords,
                                           const std::optional<QString>& defaultListId,
                                           const std::optional<QString>& storeId, qint64 nowMs);

}  // namespace trelva::catalog
