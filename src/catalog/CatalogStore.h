#pragma once

#include <qcorotask.h>

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <exception>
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

namespace trelva::core {
class Logger;
}

namespace trelva::catalog {

// The read side of the local catalogue: which product a scanned or typed code names, which
// products match a few typed words, and what a product costs in this store now. It never
// writes. Code lookups go straight through the database's code index and never wait for the
// word-search snapshot; prices are read afresh for each hit, so that a price starting or
// ending during the day applies without a resync. Word search runs over an in-memory snapshot
// built off the main thread per version of the search rows (a pull that changed a product or a
// brand; not one that changed prices only); while a newer one is built the previous one keeps
// answering, so that no keystroke waits for a rebuild after a pull.
class CatalogStore {
public:
    using Snapshot = std::shared_ptr<const CatalogSnapshot>;
    // The current store's id, or none.
    using StoreIdSource = std::function<std::optional<QString>()>;

    static constexpr int kDefaultSearchLimit = 30;
    // Search rows read per database job while a snapshot is built: each job stays short, so a
    // scan queued behind one is answered within a few milliseconds.
    static constexpr int kBuildChunk = 250;

    CatalogStore(storage::LocalDatabase& database, const core::Clock& clock, core::Logger& logger,
                 StoreIdSource storeId);

    // The snapshot word search uses now: the latest one built (waiting only for the first one
    // with products). When the search rows changed since, a new one is built in the background.
    QCoro::Task<Snapshot> load();
    // The snapshot of the stored search rows, waiting for its build; concurrent calls share
    // one build.
    QCoro::Task<Snapshot> loadCurrent();
    // Builds the snapshot of the stored search rows ahead of the first search (at login), so that
    // no keystroke waits for it; a failure is logged and left to the first search, which builds
    // again.
    QCoro::Task<> prepare();
    // A code or SKU hit first, then word matches.
    QCoro::Task<QList<CatalogHit>> search(QString query, int limit = kDefaultSearchLimit);
    // Exact code or SKU only.
    QCoro::Task<std::optional<CatalogHit>> lookupCode(QString code);
    // The product whose internal code, all digits, is this number ("00123" and "123" are
    // 123), as a scale label names it: the first product sold by the kilo, else the first
    // other one (which the label cannot sell). Inactive products are left out.
    QCoro::Task<std::optional<CatalogHit>> lookupScaleCode(qint64 scaleCode);
    QCoro::Task<std::optional<EffectivePrice>> effectivePrice(QString productId);
    // Product records in the snapshot, inactive ones included; 0 until the first pull.
    QCoro::Task<qsizetype> productCount();

private:
    // The few records every hit refers to, read again whenever the cursor moved.
    struct References {
        QString version;                     // the sync cursor they were read at
        QHash<QString, QString> brands;      // id → name
        QHash<QString, QString> categories;  // id → name
        std::optional<QString> defaultListId;
    };
    using ReferencesPtr = std::shared_ptr<const References>;

    struct Match {
        MatchedBy by = MatchedBy::Name;
        qint64 packFactor = 1;
        std::optional<QString> code = {};
        std::optional<domain::ProductCodeType> codeType = {};
    };

    QCoro::Task<QString> storedCursor();
    // The version of the search rows stored (storage::kSearchVersionKey).
    QCoro::Task<QString> storedSearchVersion();
    QCoro::Task<Snapshot> snapshotAt(QString version);
    QCoro::Task<ReferencesPtr> referencesAt(QString cursor);
    QCoro::Task<ReferencesPtr> readReferencesFor(QString cursor);
    QCoro::Task<ReferencesPtr> readReferences(QString cursor);
    QCoro::Task<Snapshot> buildFor(QString version);
    QCoro::Task<Snapshot> build(QString version);
    QCoro::Task<> buildBehind(QString version);
    void logFailedBuild(const std::exception& error);
    QCoro::Task<std::optional<CatalogHit>> lookupIn(ReferencesPtr references, QString code);
    QCoro::Task<QList<CatalogHit>> hitsByName(ReferencesPtr references, Snapshot snapshot,
                                              QList<quint32> positions);
    std::optional<CatalogHit> hitOf(const References& references, const QJsonObject& record,
                                    const QList<QJsonObject>& prices, const Match& match) const;
    QCoro::Task<QList<QJsonObject>> pricesOf(const References& references,
                                             const QString& productId);

    storage::LocalDatabase& m_database;
    const core::Clock& m_clock;
    core::Logger& m_logger;
    StoreIdSource m_storeId;
    Snapshot m_snapshot;
    ReferencesPtr m_references;
    core::SingleFlight<Snapshot> m_builds;
    core::SingleFlight<ReferencesPtr> m_referenceReads;
    core::LifetimeGuard m_lifetime;
};

}  // namespace trelva::catalog
