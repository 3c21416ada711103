#pragma once

#include <qcorotask.h>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "catalog/CatalogHit.h"
#include "catalog/CatalogSnapshot.h"
#include "core/Lifetime.h"
#include "core/SingleFlight.h"

namespace trelva::core {
class Clock;
}
namespace trelva::storage {
class LocalDatabase;
}

namespace trelva::catalog {

// The read side of the local catalogue: which product a scanned or typed code names, which
// products match a few typed words, and what a product costs in this store now. It never
// writes. Word search runs over an in-memory snapshot built once per sync cursor, off the main
// thread; code lookups go through the database's code index; prices are read afresh for each
// hit, so that a price starting or ending during the day applies without a resync.
class CatalogStore {
public:
    using Snapshot = std::shared_ptr<const CatalogSnapshot>;
    // The current store's id, or none.
    using StoreIdSource = std::function<std::optional<QString>()>;

    static constexpr int kDefaultSearchLimit = 30;

    CatalogStore(storage::LocalDatabase& database, const core::Clock& clock, StoreIdSource storeId);

    // The snapshot of the stored sync cursor, rebuilt when the cursor changed; concurrent calls
    // share one build.
    QCoro::Task<Snapshot> load();
    // A code or SKU hit first, then word matches.
    QCoro::Task<QList<CatalogHit>> search(QString query, int limit = kDefaultSearchLimit);
    // Exact code or SKU only.
    QCoro::Task<std::optional<CatalogHit>> lookupCode(QString code);
    QCoro::Task<std::optional<EffectivePrice>> effectivePrice(QString productId);
    // Product records in the snapshot, inactive ones included; 0 until the first pull.
    QCoro::Task<qsizetype> productCount();

private:
    struct Match {
        MatchedBy by = MatchedBy::Name;
        qint64 packFactor = 1;
        std::optional<QString> code = {};
        std::optional<domain::ProductCodeType> codeType = {};
    };

    QCoro::Task<Snapshot> buildFor(QString cursor);
    QCoro::Task<Snapshot> build(QString cursor);
    QCoro::Task<std::optional<CatalogHit>> lookupIn(Snapshot snapshot, QString code);
    QCoro::Task<QList<CatalogHit>> hitsByName(Snapshot snapshot, QList<quint32> positions);
    std::optional<CatalogHit> hitOf(const CatalogSnapshot& snapshot, const QJsonObject& record,
                                    const QList<QJsonObject>& prices, const Match& match) const;
    QCoro::Task<QList<QJsonObject>> pricesOf(const CatalogSnapshot& snapshot,
                                             const QString& productId);

    storage::LocalDatabase& m_database;
    const core::Clock& m_clock;
    StoreIdSource m_storeId;
    Snapshot m_snapshot;
    core::SingleFlight<Snapshot> m_builds;
    core::LifetimeGuard m_lifetime;
};

}  // namespace trelva::catalog
