#pragma once

#include <qcorotask.h>

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

#include "core/Lifetime.h"
#include "core/Timers.h"
#include "storage/DatabaseThread.h"
#include "storage/ParsedRecordCache.h"

namespace trelva::storage {

class Connection;

struct LocalDatabaseOptions {
    // Empty: the application's local data folder.
    QString folder = {};
    QString fileName = QStringLiteral("trelva-pdv.sqlite3");
    // Quiet time after the last operation before the write-ahead log is checkpointed.
    qint64 idleCheckpointMs = 2'000;
    // A terminal that is never idle still checkpoints, between operations, past this many log
    // frames (about 4 KiB each). Kept well under journal_size_limit: after a checkpoint the
    // next commit starts the log over and overwrites blocks the file already has, so that its
    // flush carries no change of the file's size.
    int busyCheckpointFrames = 1'000;
    // Statements run on every new connection after the standard settings (tests cap the file
    // with PRAGMA max_page_count to play a full disk).
    QString connectionPragmas = {};
    // Outbox records kept parsed between listings (0: none).
    qsizetype parsedOutboxRecords = 1'000;
};

struct OutboxCounts {
    QMap<QString, int> pendingByType;
    int rejected = 0;
    int sent = 0;
    // Pending events recorded under another terminal id (an earlier pairing of this till) and
    // not yet exported for support.
    QMap<QString, int> otherTerminalsPendingByType;
};

struct OutboxRejection {
    QString id;
    QString code;
    QString message;
};

struct Acknowledger {
    QString userId;
    QString name;
};

// Events of one type in one status; the oldest createdAt among them.
struct OutboxGroup {
    QString type;
    QString status;
    qint64 count = 0;
    std::optional<QString> oldestCreatedAt;
};
// What a support person reads of the database: the terminal's outbox by type and status,
// its ledger counts by kind, its fiscal records still waiting by status, the schema version and
// SQLite's own consistency check ("ok" when sound).
struct DatabaseFigures {
    QList<OutboxGroup> outbox;
    // Pending events recorded under other terminal ids (earlier pairings), by type: those not
    // yet exported for support, and those exported (kept all the same).
    QList<OutboxGroup> otherTerminalsPending;
    QList<OutboxGroup> otherTerminalsExported;
    QMap<QString, qint64> ledgerCounts;
    QMap<QString, qint64> waitingFiscalByStatus;
    int userVersion = 0;
    QStringList quickCheck;
};
// What word search reads of a product, kept beside its record at every pull.
struct ProductSearchRow {
    QString id;
    QString nameKey;  // search key of the name
    QString skuKey;   // search key of the SKU
    std::optional<QString> brandId;
    bool active = true;
    QByteArray collationKey;  // of the name key (storage::collationKey)

    bool operator==(const ProductSearchRow&) const = default;
};
// Where a reading of the search rows stopped: the last row's collation key and id.
struct SearchRowPosition {
    QByteArray collationKey;
    QString id;
};
// Where a listing of ledger records stopped: the last record's `at` and id.
struct LedgerPosition {
    QString at;
    QString id;
    bool operator==(const LedgerPosition&) const = default;
};
// A business fact and its events, written together.
struct LedgerCommit {
    QList<QJsonObject> records;  // LedgerRecord: id, kind, deviceId, cashSessionId, at, data
    QList<QJsonObject> events;   // OutboxEvent
};

// What a job reads and writes inside one ledger transaction (LocalDatabase::ledgerTransaction).
class LedgerTransaction {
public:
    explicit LedgerTransaction(Connection& connection) : m_connection(connection) {}
    std::optional<QJsonObject> get(const QString& id);
    // The kept count of the terminal's records of this kind.
    qint64 count(const QString& deviceId, const QString& kind);
    // The records, then each event not stored yet, as ledgerCommit writes them.
    void write(const LedgerCommit& commit);

private:
    Connection& m_connection;
};

// Key-value entry: the cursor of the last pull page that changed what word search reads (a
// product's name, SKU, brand or active flag, a product added or removed, a brand, whose name is
// searched with its products), so that word search rebuilds its snapshot only then, not after
// every price (the back office sends a product again with each change of its price). Absent on a
// database pulled before it was kept, and after the caches are cleared.
inline const QString kSearchVersionKey = QStringLiteral("catalog.searchVersion");

// The terminal's durable store: outbox, ledger, catalogue entities and key-value entries, in
// one SQLite file. Every operation is one transaction, run on the database thread in
// submission order; a failure arrives as StorageError and leaves nothing half-written.
// Records are JSON objects; texts (ids, times, keys) compare as texts.
class LocalDatabase {
public:
    LocalDatabase(core::Timers& timers, LocalDatabaseOptions options = {});
    ~LocalDatabase();
    LocalDatabase(const LocalDatabase&) = delete;
    LocalDatabase& operator=(const LocalDatabase&) = delete;

    const QString& filePath() const { return m_filePath; }

    // Outbox
    QCoro::Task<bool> outboxAdd(QJsonObject event);
    QCoro::Task<QList<QJsonObject>> outboxListPending(QString deviceId,
                                                      std::optional<int> limit = {});
    QCoro::Task<QList<QJsonObject>> outboxListRejected(QString deviceId);
    QCoro::Task<> outboxMarkSent(QStringList ids, QString sentAt);
    QCoro::Task<> outboxMarkRejected(QList<OutboxRejection> entries, QString at);
    QCoro::Task<> outboxAcknowledge(QStringList ids, QString at, Acknowledger acknowledger);
    // Pending events recorded under any other terminal id (earlier pairings of this till),
    // exported or not, by terminal id, then id.
    QCoro::Task<QList<QJsonObject>> outboxListOtherTerminalsPending(QString deviceId);
    // Stamps exportedAt on each listed event still pending and not stamped yet; its status and
    // everything else stay as they were.
    QCoro::Task<> outboxMarkExported(QStringList ids, QString at);
    QCoro::Task<OutboxCounts> outboxCounts(QString deviceId);
    QCoro::Task<int> outboxDeletePendingByType(QString deviceId, QString type);
    // Deletes the terminal's pending events of the event's type and adds the event, in one
    // transaction, so that at most one of them is ever pending.
    QCoro::Task<> outboxReplacePending(QJsonObject event);
    QCoro::Task<int> outboxPruneSent(QString cutoff);

    // Ledger
    QCoro::Task<bool> ledgerCommit(LedgerCommit commit, bool onlyIfAbsent = false);
    QCoro::Task<std::optional<QJsonObject>> ledgerGet(QString id);
    // By `at`, then id. With a scope: the records of that cash session (or the session itself).
    QCoro::Task<QList<QJsonObject>> ledgerList(QString deviceId, QString kind,
                                               std::optional<QString> scopeId = {});
    // The records whose data.status is one of statuses (of one cash session, with a scope), by
    // `at`, then id; read through an index, so the cost follows the answer, not the history.
    QCoro::Task<QList<QJsonObject>> ledgerListWithStatus(QString deviceId, QString kind,
                                                         QStringList statuses,
                                                         std::optional<QString> scopeId = {});
    // Up to limit records of one cash session, newest first (by `at`, then id, both
    // descending), those after `after` (the last one of the previous page) when given; read
    // through the session index in its order, so a page costs its own rows whatever the
    // session or the history holds.
    QCoro::Task<QList<QJsonObject>> ledgerPageNewestFirst(QString deviceId, QString kind,
                                                          QString scopeId, int limit,
                                                          std::optional<LedgerPosition> after = {});
    // The records with these ids, in the order given; ids with no record are skipped.
    QCoro::Task<QList<QJsonObject>> ledgerGetMany(QStringList ids);
    // Runs job on the database thread inside one transaction, so that what it writes follows
    // from what it read with nothing in between, at the cost of one commit. An exception the
    // job throws undoes its writes and reaches the caller unchanged.
    QCoro::Task<> ledgerTransaction(std::function<void(LedgerTransaction&)> job);
    // How many records of this kind the terminal has, from a kept count.
    QCoro::Task<qint64> ledgerCount(QString deviceId, QString kind);

    // Key-value
    QCoro::Task<std::optional<QJsonValue>> kvGet(QString key);
    QCoro::Task<> kvSet(QString key, QJsonValue value);
    QCoro::Task<> kvDelete(QString key);

    // Catalogue. A change is a PullChange: entity, entityId, op, data, changedAt.
    QCoro::Task<> applyPull(QList<QJsonObject> changes, QString nextCursor);
    QCoro::Task<QList<QJsonObject>> entitiesList(QString entity);
    QCoro::Task<QList<QJsonObject>> productsByCode(QString code);
    // The products of each code in turn, in one job; a product under two of them comes twice.
    QCoro::Task<QList<QJsonObject>> productsByCodes(QStringList codes);
    // Up to limit product search rows in collation order of their name keys (equal ones in id
    // order), those after `after` (from the first when none): the whole catalogue is read a
    // chunk at a time, never held as records.
    QCoro::Task<QList<ProductSearchRow>> productSearchRows(std::optional<SearchRowPosition> after,
                                                           int limit);
    QCoro::Task<QList<QJsonObject>> entitiesByNamePrefix(QString entity, QString prefix,
                                                         std::optional<int> limit = {});
    QCoro::Task<QList<QJsonObject>> pricesOfProduct(QString productId);
    // The records with these keys, in the order given; keys with no record are skipped.
    QCoro::Task<QList<QJsonObject>> entitiesByKey(QStringList keys);

    // Maintenance
    // Reads every count from its index; the consistency check reads the whole file.
    QCoro::Task<DatabaseFigures> figures(QString deviceId);
    QCoro::Task<> clearCaches();
    // Closes the connection; the next operation opens it again.
    QCoro::Task<> close();

private:
    template <typename T>
    QCoro::Task<T> run(std::function<T(Connection&)> job);
    template <typename T>
    QCoro::Task<T> thenCheckpoint(QCoro::Task<T> operation);
    void afterOperation();
    void armIdleCheckpoint();
    void checkpoint();

    core::Timers& m_timers;
    LocalDatabaseOptions m_options;
    QString m_filePath;
    std::atomic<int> m_walFrames{0};
    quint64 m_operations = 0;  // finished operations, for the idle timer
    std::optional<core::Timers::TimerId> m_idleTimer;
    ParsedRecordCache m_parsedOutbox;  // used by jobs only, so it outlives the thread
    core::LifetimeGuard m_lifetime;
    DatabaseThread m_thread;  // last: stopped first
};

}  // namespace trelva::storage
