/*
 * Runs SQL against a local SQLite file that holds the outbox of events, the ledger, key-value
 * pairs and the pulled catalogue. Operations build closures that own copies of their arguments and
 * hand them to run, which sends them to the database thread; the result comes back through
 * thenCheckpoint. There afterOperation decides, from the log size the job left in m_walFrames,
 * whether a checkpoint is queued now, later or not at all. Changes that belong together share one
 * transaction, and the free functions that do several writes count on their caller to have opened
 * it.
 */
#include "storage/LocalDatabase.h"

#include <QJsonArray>
#include <algorithm>

#include "core/Json.h"
#include "storage/CatalogKeys.h"
#include "storage/Connection.h"
#include "storage/LocalDatabaseSchema.h"
#include "storage/StorageError.h"

namespace trelva::storage {

namespace {

// clearCaches saves this entry and puts it back; the cursor below is dropped with the rest.
const QString kServerUrlKey = QStringLiteral("server.url");
const QString kCursorKey = QStringLiteral("sync.cursor");

std::unique_ptr<Connection> openLocalDatabase(const QString& path, const QString& pragmas) {
    auto connection = std::make_unique<Connection>(path);
    configureConnection(*connection);
    if (!pragmas.isEmpty()) {
        connection->exec(pragmas.toUtf8().constData());
    }
    upgradeSchema(*connection);
    refreshCollationKeys(*connection);
    return connection;
}

// Runs a query whose first two columns are a stored record and its key, and collects the
// records, parsed through cache when one is given.
template <typename Bind>
QList<QJsonObject> readRecords(Connection& connection, const char* sql, Bind bind,
                               ParsedRecordCache* cache = nullptr) {
    // The SQL must select the record first and its key second, as they are read by position;
    // further columns, such as the sort_at of ledgerList, are ignored. bind runs before the first
    // step. The cache is used from jobs on the database thread, so pass it only from inside one.
    auto query = connection.query(sql);
    bind(query);
    QList<QJsonObject> records;
    while (query.next()) {
        records.append(cache ? cache->parse(query.text(1), query.bytes(0))
                             : parseStoredObject(query.bytes(0), query.text(1)));
    }
    return records;
}

std::optional<QJsonObject> readOutboxRecord(Connection& connection, ParsedRecordCache& cache,
                                            const QString& id) {
    auto query = connection.query("SELECT record FROM outbox WHERE id = ?");
    query.bind(1, id);
    if (!query.next()) {
        return std::nullopt;
    }
    return cache.parse(id, query.bytes(0));
}

// A missing, null or empty acknowledgedAt counts as not acknowledged, matching the SQL condition
// in outboxCounts.
bool hasAcknowledgement(const QJsonObject& event) {
    const auto value = event.value(QStringLiteral("acknowledgedAt"));
    return !value.isUndefined() && !value.isNull() &&
           !(value.isString() && value.toString().isEmpty());
}

// Replaces each listed outbox record that is in requiredStatus by change(record).
template <typename Change>
void updateOutbox(Connection& connection, ParsedRecordCache& cache, const QStringList& ids,
                  const QString& requiredStatus, Change change) {
    // Ids that are unknown or in another status are skipped without an error, so repeating a
    // status change does nothing. change gets the position i in ids, which lets the caller look up
    // data kept in a parallel list; returning nullopt leaves the record as it is. The caller opens
    // the transaction, so the list is updated as a whole.
    for (int i = 0; i < ids.size(); ++i) {
        auto record = readOutboxRecord(connection, cache, ids[i]);
        if (!record || record->value(QStringLiteral("status")).toString() != requiredStatus) {
            continue;
        }
        if (auto changed = change(*record, i)) {
            storeOutboxRecord(connection, *changed);
        }
    }
}

bool outboxHas(Connection& connection, const QString& id) {
    auto query = connection.query("SELECT 1 FROM outbox WHERE id = ?");
    query.bind(1, id);
    return query.next();
}

std::optional<QJsonObject> readLedgerRecord(Connection& connection, const QString& id) {
    const auto records = readRecords(connection, "SELECT record, id FROM ledger WHERE id = ?",
                                     [&](Connection::Query& query) { query.bind(1, id); });
    return records.isEmpty() ? std::nullopt : std::optional(records.first());
}

// The count is read from ledger_counts, not by counting ledger rows; a device and kind with no row
// there count as 0.
qint64 readLedgerCount(Connection& connection, const QString& deviceId, const QString& kind) {
    auto query =
        connection.query("SELECT count FROM ledger_counts WHERE device_id = ? AND kind = ?");
    query.bind(1, deviceId).bind(2, kind);
    return query.next() ? query.integer(0) : qint64{0};
}

// The records, then each event not stored yet.
void writeLedgerCommit(Connection& connection, const LedgerCommit& commit) {
    // An event whose id exists is left alone, so repeating a commit does not turn an event already
    // sent back into a pending one. The caller must hold the transaction, or records could be
    // stored without their events.
    for (const auto& record : commit.records) {
        storeLedgerRecord(connection, record);
    }
    for (const auto& event : commit.events) {
        if (!outboxHas(connection, event.value(QStringLiteral("id")).toString())) {
            storeOutboxRecord(connection, event);
        }
    }
}

QJsonObject entityRecordOf(const QJsonObject& change) {
    const QString entity = change.value(QStringLiteral("entity")).toString();
    const QString entityId = change.value(QStringLiteral("entityId")).toString();
    const QJsonObject data = change.value(QStringLiteral("data")).toObject();
    // The key has the form "product:42", which applyPull builds again to delete the entity, so the
    // two must agree.
    QJsonObject record{
        {QStringLiteral("key"), entity + QLatin1Char(':') + entityId},
        {QStringLiteral("entity"), entity},
        {QStringLiteral("entityId"), entityId},
        {QStringLiteral("data"), data},
        {QStringLiteral("changedAt"), change.value(QStringLiteral("changedAt"))},
    };
    catalogIndexKeys(entity, data).mergeInto(record);
    return record;
}

}  // namespace

// options is moved into m_options, so the other members read m_options, which must be declared
// ahead of them.
LocalDatabase::LocalDatabase(core::Timers& timers, LocalDatabaseOptions options)
    : m_timers(timers),
      m_options(std::move(options)),
      m_filePath(storageFilePath(m_options.folder, m_options.fileName)),
      m_parsedOutbox(m_options.parsedOutboxRecords),
      m_thread([path = m_filePath, pragmas = m_options.connectionPragmas] {
          return openLocalDatabase(path, pragmas);
      }) {}

LocalDatabase::~LocalDatabase() {
    // The timer's callback uses this object, so it must not fire after it.
    if (m_idleTimer) {
        m_timers.cancel(*m_idleTimer);
    }
}

// Operations go through here, but checkpoints and close do not, so that the log size is noted and
// afterOperation follows. job runs later on the database thread: it must own what it uses, hence
// the captures by value in the callers.
template <typename T>
QCoro::Task<T> LocalDatabase::run(std::function<T(Connection&)> job) {
    // The jobs may use this object: it stops the thread before its other members go.
    auto operation = m_thread.run<T>([this, job = std::move(job)](Connection& connection) {
        // The destructor notes the size after job has returned or thrown, so a job that fails
        // part-way is counted too. It writes m_walFrames on the database thread, while
        // afterOperation reads it on the creating thread.
        struct NoteFrames {
            LocalDatabase* database;
            Connection& connection;
            ~NoteFrames() { database->m_walFrames = connection.walFrames(); }
        };
        NoteFrames note{this, connection};
        return job(connection);
    });
    return thenCheckpoint<T>(std::move(operation));
}

// The outcome reaches the caller even when this object has gone meanwhile (a job that never
// ran fails with "closed"); only the bookkeeping is skipped then.
template <typename T>
QCoro::Task<T> LocalDatabase::thenCheckpoint(QCoro::Task<T> operation) {
    // A local whose destructor runs when the coroutine ends, with a result or an exception, so
    // both paths reach afterOperation without a catch. The token is taken before the wait because
    // this object may no longer exist afterwards; the destructor asks the token before touching
    // database.
    struct AfterOperation {
        LocalDatabase* database;
        core::LifetimeToken alive;
        ~AfterOperation() {
            if (!alive.ended()) {
                database->afterOperation();
            }
        }
    };
    AfterOperation after{this, m_lifetime.token()};
    co_return co_await std::move(operation);
}

// Three outcomes: at busyCheckpointFrames or more the checkpoint is queued at once; with fewer
// frames one idle timer is armed unless it is running; with an empty log nothing happens. If the
// limit were 1000, a log of 1200 frames would be copied now and one of 40 after a quiet spell.
// Reads count as operations too, so they also put off an idle checkpoint.
void LocalDatabase::afterOperation() {
    ++m_operations;
    if (m_walFrames.load() >= m_options.busyCheckpointFrames) {
        checkpoint();
    } else if (m_walFrames.load() > 0 && !m_idleTimer) {
        armIdleCheckpoint();
    }
}

// Checkpoints run as jobs of their own, between operations, so that no commit waits for one
// (with automatic checkpoints a sale's commit would now and then copy the whole log). One
// timer serves a whole run of operations: when it fires after some of them, it waits again.
void LocalDatabase::armIdleCheckpoint() {
    // The callback compares the count at arming with the current one. Armed at 7 and firing at 9,
    // it arms again with 9; if it then still finds 9, nothing finished for a whole interval and it
    // checkpoints. m_idleTimer is reset first, as the fired timer is spent and checkpoint would
    // otherwise cancel it.
    m_idleTimer =
        m_timers.start(m_options.idleCheckpointMs, [this, operationsSoFar = m_operations] {
            m_idleTimer.reset();
            if (m_operations != operationsSoFar) {
                armIdleCheckpoint();
            } else {
                checkpoint();
            }
        });
}

void LocalDatabase::checkpoint() {
    if (m_idleTimer) {
        m_timers.cancel(*m_idleTimer);
        m_idleTimer.reset();
    }
    // Cleared at once, so the old figure does not trigger a second checkpoint; a job that finishes
    // later notes a new one.
    m_walFrames = 0;
    // Goes to m_thread directly, since run would count the checkpoint as an operation and follow
    // it with afterOperation. The job is submitted during this call, so dropping the task does not
    // cancel it. PASSIVE copies what it can without waiting for readers or writers.
    auto detached = m_thread.run<void>([](Connection& connection) {
        connection.exec("PRAGMA wal_checkpoint(PASSIVE)");
        // Resets the connection's own figure, which the next NoteFrames would otherwise report
        // again.
        connection.noteWalFrames(0);
    });
    // A failed checkpoint is retried after the next write; the log stays valid meanwhile.
    Q_UNUSED(detached);
}

// ---- Outbox

QCoro::Task<bool> LocalDatabase::outboxAdd(QJsonObject event) {
    return run<bool>([event = std::move(event)](Connection& connection) {
        return connection.transaction([&] {
            // The check and the insert share a transaction. False means the id exists, in
            // whichever status, and the stored event is kept unchanged.
            if (outboxHas(connection, event.value(QStringLiteral("id")).toString())) {
                return false;
            }
            storeOutboxRecord(connection, event);
            return true;
        });
    });
}

QCoro::Task<QList<QJsonObject>> LocalDatabase::outboxListPending(QString deviceId,
                                                                 std::optional<int> limit) {
    return run<QList<QJsonObject>>([this, deviceId, limit](Connection& connection) {
        return readRecords(
            connection,
            "SELECT record, id FROM outbox WHERE device_id = ? AND status = 'pending'"
            " ORDER BY id LIMIT ?",
            [&](Connection::Query& query) {
                // SQLite takes a negative LIMIT as no limit, so -1 stands for an absent one.
                query.bind(1, deviceId).bind(2, qint64{limit.value_or(-1)});
            },
            &m_parsedOutbox);
    });
}

// Acknowledged rejections are listed too, unlike in the rejected figure of outboxCounts.
QCoro::Task<QList<QJsonObject>> LocalDatabase::outboxListRejected(QString deviceId) {
    return run<QList<QJsonObject>>([this, deviceId](Connection& connection) {
        return readRecords(
            connection,
            "SELECT record, id FROM outbox WHERE device_id = ? AND status = 'rejected'"
            " ORDER BY id",
            [&](Connection::Query& query) { query.bind(1, deviceId); }, &m_parsedOutbox);
    });
}

QCoro::Task<> LocalDatabase::outboxMarkSent(QStringList ids, QString sentAt) {
    return run<void>([this, ids, sentAt](Connection& connection) {
        connection.transaction([&] {
            // An event already sent keeps its first sentAt, because only pending ones are changed.
            updateOutbox(connection, m_parsedOutbox, ids, QStringLiteral("pending"),
                         [&](QJsonObject record, int) -> std::optional<QJsonObject> {
                             record.insert(QStringLiteral("status"), QStringLiteral("sent"));
                             record.insert(QStringLiteral("sentAt"), sentAt);
                             record.insert(QStringLiteral("error"), QJsonValue::Null);
                             return record;
                         });
        });
    });
}

QCoro::Task<> LocalDatabase::outboxMarkRejected(QList<OutboxRejection> entries, QString at) {
    return run<void>([this, entries, at](Connection& connection) {
        // ids is built in the order of entries, so the index that updateOutbox passes back finds
        // the code and message of the same event.
        QStringList ids;
        for (const auto& entry : entries) {
            ids.append(entry.id);
        }
        connection.transaction([&] {
            updateOutbox(connection, m_parsedOutbox, ids, QStringLiteral("pending"),
                         [&](QJsonObject record, int index) -> std::optional<QJsonObject> {
                             record.insert(QStringLiteral("status"), QStringLiteral("rejected"));
                             record.insert(QStringLiteral("error"),
                                           QJsonObject{
                                               {QStringLiteral("code"), entries[index].code},
                                               {QStringLiteral("message"), entries[index].message},
                                               {QStringLiteral("at"), at},
                                           });
                             return record;
                         });
        });
    });
}

QCoro::Task<> LocalDatabase::outboxAcknowledge(QStringList ids, QString at,
                                               Acknowledger acknowledger) {
    return run<void>([this, ids, at, acknowledger](Connection& connection) {
        connection.transaction([&] {
            updateOutbox(connection, m_parsedOutbox, ids, QStringLiteral("rejected"),
                         [&](QJsonObject record, int) -> std::optional<QJsonObject> {
                             // The first acknowledgement stands: a later one replaces neither the
                             // name nor the time. The status stays rejected, so the event remains
                             // in outboxListRejected.
                             if (hasAcknowledgement(record)) {
                                 return std::nullopt;
                             }
                             record.insert(QStringLiteral("acknowledgedAt"), at);
                             record.insert(QStringLiteral("acknowledgedBy"),
                                           QJsonObject{
                                               {QStringLiteral("userId"), acknowledger.userId},
                                               {QStringLiteral("name"), acknowledger.name},
                                           });
                             return record;
                         });
        });
    });
}

QCoro::Task<QList<QJsonObject>> LocalDatabase::outboxListOtherTerminalsPending(QString deviceId) {
    // IS NOT also matches rows whose device_id is null, which <> would leave out. Events already
    // exported are included here, while outboxCounts leaves them out.
    return run<QList<QJsonObject>>([deviceId](Connection& connection) {
        return readRecords(
            connection,
            "SELECT record, id FROM outbox WHERE status = 'pending' AND device_id IS NOT ?"
            " ORDER BY device_id, id",
            [&](Connection::Query& query) { query.bind(1, deviceId); });
    });
}

QCoro::Task<> LocalDatabase::outboxMarkExported(QStringList ids, QString at) {
    return run<void>([this, ids, at](Connection& connection) {
        connection.transaction([&] {
            updateOutbox(connection, m_parsedOutbox, ids, QStringLiteral("pending"),
                         [&](QJsonObject record, int) -> std::optional<QJsonObject> {
                             // The event stays pending after an export, so this test, not the
                             // status, is what keeps the first export time on a repeated call.
                             if (record.value(QStringLiteral("exportedAt")).isString()) {
                                 return std::nullopt;
                             }
                             record.insert(QStringLiteral("exportedAt"), at);
                             return record;
                         });
        });
    });
}

QCoro::Task<OutboxCounts> LocalDatabase::outboxCounts(QString deviceId) {
    return run<OutboxCounts>([deviceId](Connection& connection) {
        OutboxCounts counts;
        {
            auto query = connection.query(
                "SELECT type, count(*) FROM outbox WHERE device_id = ? AND status = 'pending'"
                " GROUP BY type");
            query.bind(1, deviceId);
            while (query.next()) {
                counts.pendingByType.insert(query.text(0), static_cast<int>(query.integer(1)));
            }
        }
        // A count without GROUP BY gives exactly one row, even over no matches, so the result of
        // next() needs no check; the same goes for sent below.
        auto rejected = connection.query(
            "SELECT count(*) FROM outbox WHERE device_id = ? AND status = 'rejected'"
            " AND (acknowledged_at IS NULL OR acknowledged_at = '')");
        rejected.bind(1, deviceId);
        rejected.next();
        counts.rejected = static_cast<int>(rejected.integer(0));
        auto others = connection.query(
            "SELECT type, count(*) FROM outbox WHERE status = 'pending' AND device_id IS NOT ?"
            " AND exported_at IS NULL GROUP BY type");
        others.bind(1, deviceId);
        while (others.next()) {
            counts.otherTerminalsPendingByType.insert(others.text(0),
                                                      static_cast<int>(others.integer(1)));
        }
        auto sent =
            connection.query("SELECT count(*) FROM outbox WHERE device_id = ? AND status = 'sent'");
        sent.bind(1, deviceId);
        sent.next();
        counts.sent = static_cast<int>(sent.integer(0));
        return counts;
    });
}

QCoro::Task<int> LocalDatabase::outboxDeletePendingByType(QString deviceId, QString type) {
    return run<int>([deviceId, type](Connection& connection) {
        return connection.transaction([&] {
            // Exported events are still pending and are deleted as well; sent and rejected ones
            // stay.
            return connection
                .query("DELETE FROM outbox WHERE device_id = ? AND status = 'pending' AND type = ?")
                .bind(1, deviceId)
                .bind(2, type)
                .run();
        });
    });
}

QCoro::Task<> LocalDatabase::outboxReplacePending(QJsonObject event) {
    return run<void>([event = std::move(event)](Connection& connection) {
        connection.transaction([&] {
            // Old and new are exchanged in one transaction, so a failure cannot lose the old event
            // without storing the new one.
            connection
                .query("DELETE FROM outbox WHERE device_id = ? AND status = 'pending' AND type = ?")
                .bind(1, event.value(QStringLiteral("deviceId")).toString())
                .bind(2, event.value(QStringLiteral("type")).toString())
                .run();
            // The id can still be present after the delete if that event is already sent or
            // rejected; it is then kept and the new one is not stored.
            if (!outboxHas(connection, event.value(QStringLiteral("id")).toString())) {
                storeOutboxRecord(connection, event);
            }
        });
    });
}

QCoro::Task<int> LocalDatabase::outboxPruneSent(QString cutoff) {
    return run<int>([cutoff](Connection& connection) {
        return connection.transaction([&] {
            // The comparison is of texts, so cutoff must be in the same format as the stored
            // times; an event sent exactly at cutoff is kept.
            return connection
                .query(
                    "DELETE FROM outbox WHERE status = 'sent' AND sent_at IS NOT NULL"
                    " AND sent_at < ?")
                .bind(1, cutoff)
                .run();
        });
    });
}

// ---- Ledger

QCoro::Task<bool> LocalDatabase::ledgerCommit(LedgerCommit commit, bool onlyIfAbsent) {
    return run<bool>([commit = std::move(commit), onlyIfAbsent](Connection& connection) {
        return connection.transaction([&] {
            // Only the first record is looked up, and it stands for the whole commit: if it
            // exists, nothing is written, not even the events. A commit with events alone is not
            // checked and is written.
            if (onlyIfAbsent && !commit.records.isEmpty() &&
                readLedgerRecord(connection,
                                 commit.records.first().value(QStringLiteral("id")).toString())) {
                return false;
            }
            writeLedgerCommit(connection, commit);
            return true;
        });
    });
}

QCoro::Task<> LocalDatabase::ledgerTransaction(std::function<void(LedgerTransaction&)> job) {
    // job runs on the database thread and inside the transaction, so what it reads through
    // LedgerTransaction cannot change before it writes. The LedgerTransaction ends with the call
    // and must not be kept.
    return run<void>([job = std::move(job)](Connection& connection) {
        connection.transaction([&] {
            LedgerTransaction transaction(connection);
            job(transaction);
        });
    });
}

// These methods work directly on the connection of the running job. Blocking here on a
// LocalDatabase operation instead would hold up the one thread that has to run it.
std::optional<QJsonObject> LedgerTransaction::get(const QString& id) {
    return readLedgerRecord(m_connection, id);
}

qint64 LedgerTransaction::count(const QString& deviceId, const QString& kind) {
    return readLedgerCount(m_connection, deviceId, kind);
}

void LedgerTransaction::write(const LedgerCommit& commit) {
    writeLedgerCommit(m_connection, commit);
}

QCoro::Task<std::optional<QJsonObject>> LocalDatabase::ledgerGet(QString id) {
    return run<std::optional<QJsonObject>>(
        [id](Connection& connection) { return readLedgerRecord(connection, id); });
}

QCoro::Task<QList<QJsonObject>> LocalDatabase::ledgerList(QString deviceId, QString kind,
                                                          std::optional<QString> scopeId) {
    return run<QList<QJsonObject>>([deviceId, kind, scopeId](Connection& connection) {
        // Numbered parameters let one closure bind both statements; the third exists only in the
        // scoped one, so it is bound only there. The first SELECT finds records that name the
        // session, the second the session's own record, and IS NOT ?3 keeps a record that names
        // itself from appearing twice.
        const auto bindDeviceKind = [&](Connection::Query& query) {
            query.bind(1, deviceId).bind(2, kind);
            if (scopeId) {
                query.bind(3, *scopeId);
            }
        };
        // Rows without an `at` sort first, as the empty text would.
        // The session's records through the session index, plus the session itself.
        return scopeId ? readRecords(connection,
                                     "SELECT record, id, coalesce(at, '') AS sort_at FROM ledger"
                                     " WHERE cash_session_id = ?3 AND device_id = ?1 AND kind = ?2"
                                     " UNION ALL SELECT record, id, coalesce(at, '') FROM ledger"
                                     " WHERE id = ?3 AND device_id = ?1 AND kind = ?2"
                                     " AND cash_session_id IS NOT ?3"
                                     " ORDER BY sort_at, id",
                                     bindDeviceKind)
                       : readRecords(connection,
                                     "SELECT record, id FROM ledger WHERE device_id = ? AND "
                                     "kind = ? ORDER BY coalesce(at, ''), id",
                                     bindDeviceKind);
    });
}

QCoro::Task<QList<QJsonObject>> LocalDatabase::ledgerPageNewestFirst(
    QString deviceId, QString kind, QString scopeId, int limit,
    std::optional<LedgerPosition> after) {
    // Each page starts just after the last row seen instead of using an offset, so rows added in
    // between do not shift it. With after at time T and id "m", rows at T with an id below "m"
    // come next, then rows with an earlier time.
    return run<QList<QJsonObject>>([deviceId, kind, scopeId, limit, after](Connection& connection) {
        // ledger_by_session ends with `at` and, the table being WITHOUT ROWID, the id: walked
        // backwards it gives this order with no sorting, from the page's first row on.
        return readRecords(connection,
                           after ? "SELECT record, id FROM ledger"
                                   " WHERE cash_session_id = ?1 AND device_id = ?2 AND kind = ?3"
                                   " AND (at, id) < (?4, ?5) ORDER BY at DESC, id DESC LIMIT ?6"
                                 : "SELECT record, id FROM ledger"
                                   " WHERE cash_session_id = ?1 AND device_id = ?2 AND kind = ?3"
                                   " ORDER BY at DESC, id DESC LIMIT ?6",
                           [&](Connection::Query& query) {
                               query.bind(1, scopeId).bind(2, deviceId).bind(3, kind);
                               if (after) {
                                   query.bind(4, after->at).bind(5, after->id);
                               }
                               // The limit is ?6 in both statements, even where 4 and 5 are not
                               // used, so this line serves both.
                               query.bind(6, qint64{limit});
                           });
    });
}

QCoro::Task<QList<QJsonObject>> LocalDatabase::ledgerGetMany(QStringList ids) {
    return run<QList<QJsonObject>>([ids](Connection& connection) {
        QList<QJsonObject> records;
        // Unknown ids are skipped and a repeated id is returned again, so the result follows the
        // order of ids but not its positions.
        for (const auto& id : ids) {
            if (auto record = readLedgerRecord(connection, id)) {
                records.append(std::move(*record));
            }
        }
        return records;
    });
}

QCoro::Task<QList<QJsonObject>> LocalDatabase::ledgerListWithStatus(
    QString deviceId, QString kind, QStringList statuses, std::optional<QString> scopeId) {
    return run<QList<QJsonObject>>([deviceId, kind, statuses, scopeId](Connection& connection) {
        QList<QJsonObject> records;
        // One indexed lookup per status, merged into the ledger's order.
        for (const auto& status : statuses) {
            records += readRecords(
                connection,
                scopeId ? "SELECT record, id FROM ledger WHERE device_id = ? AND kind = ?"
                          " AND status = ? AND cash_session_id = ?"
                        : "SELECT record, id FROM ledger WHERE device_id = ? AND kind = ?"
                          " AND status = ?",
                [&](Connection::Query& query) {
                    query.bind(1, deviceId).bind(2, kind).bind(3, status);
                    if (scopeId) {
                        query.bind(4, *scopeId);
                    }
                });
        }
        // Same order as ledgerList: a missing at reads as the empty text and sorts first, as
        // coalesce does there.
        const auto orderKey = [](const QJsonObject& record) {
            return std::pair(record.value(QStringLiteral("at")).toString(),
                             record.value(QStringLiteral("id")).toString());
        };
        std::ranges::stable_sort(records, {}, orderKey);
        return records;
    });
}

QCoro::Task<qint64> LocalDatabase::ledgerCount(QString deviceId, QString kind) {
    return run<qint64>([deviceId, kind](Connection& connection) {
        return readLedgerCount(connection, deviceId, kind);
    });
}

// ---- Key-value

QCoro::Task<std::optional<QJsonValue>> LocalDatabase::kvGet(QString key) {
    return run<std::optional<QJsonValue>>(
        [key](Connection& connection) -> std::optional<QJsonValue> {
            auto query = connection.query("SELECT value FROM kv WHERE key = ?");
            query.bind(1, key);
            // No row is nullopt; text that does not parse throws with the key as detail, so damage
            // is not mistaken for absence.
            if (!query.next()) {
                return std::nullopt;
            }
            auto value = core::parseJson(query.bytes(0));
            if (!value) {
                throw StorageError(QStringLiteral("unreadable_record"), key);
            }
            return *value;
        });
}

QCoro::Task<> LocalDatabase::kvSet(QString key, QJsonValue value) {
    return run<void>([key, value](Connection& connection) {
        connection.transaction([&] { kvWrite(connection, key, value); });
    });
}

QCoro::Task<> LocalDatabase::kvDelete(QString key) {
    return run<void>([key](Connection& connection) {
        connection.transaction(
            [&] { connection.query("DELETE FROM kv WHERE key = ?").bind(1, key).run(); });
    });
}

// ---- Catalogue

QCoro::Task<> LocalDatabase::applyPull(QList<QJsonObject> changes, QString nextCursor) {
    // Changes and cursor are stored in one transaction, so the cursor does not point past a change
    // that was not stored; after a failure the same pull can be applied again.
    return run<void>([changes = std::move(changes), nextCursor](Connection& connection) {
        connection.transaction([&] {
            // A brand's name is searched with its products.
            bool searchedChanged = false;
            for (const auto& change : changes) {
                const auto entity = change.value(QStringLiteral("entity")).toString();
                searchedChanged = searchedChanged || entity == QLatin1String("brand");
                const auto data = change.value(QStringLiteral("data"));
                // Data that is null or absent is taken as a deletion whatever op says.
                if (change.value(QStringLiteral("op")).toString() == QLatin1String("delete") ||
                    data.isNull() || data.isUndefined()) {
                    const QString key = entity + QLatin1Char(':') +
                                        change.value(QStringLiteral("entityId")).toString();
                    deleteEntityRecord(connection, key);
                    // The call stands left of || so that it runs for each deletion; the other way
                    // round, once the flag was true the remaining search rows would be skipped.
                    // Keys of other entities are passed in too.
                    searchedChanged = deleteProductSearchRow(connection, key) || searchedChanged;
                } else if (!data.isObject()) {
                    // Leaves the transaction by exception, so the rest of the batch and the cursor
                    // are not written.
                    throw StorageError(QStringLiteral("invalid_record"),
                                       QStringLiteral("change data is not an object"));
                } else {
                    const auto record = entityRecordOf(change);
                    storeEntityRecord(connection, record);
                    if (entity == QLatin1String("product")) {
                        searchedChanged =
                            storeProductSearchRow(connection, record) || searchedChanged;
                    }
                }
            }
            kvWrite(connection, kCursorKey, nextCursor);
            // The search version moves only when a brand came in or a product search row call
            // reported a change, so a pull of prices alone can leave it as it was.
            if (searchedChanged) {
                kvWrite(connection, kSearchVersionKey, nextCursor);
            }
        });
    });
}

QCoro::Task<QList<QJsonObject>> LocalDatabase::entitiesList(QString entity) {
    return run<QList<QJsonObject>>([entity](Connection& connection) {
        return readRecords(connection,
                           "SELECT record, key FROM entities WHERE entity = ? ORDER BY key",
                           [&](Connection::Query& query) { query.bind(1, entity); });
    });
}

QCoro::Task<QList<ProductSearchRow>> LocalDatabase::productSearchRows(
    std::optional<SearchRowPosition> after, int limit) {
    return run<QList<ProductSearchRow>>([after, limit](Connection& connection) {
        // Pages by position: after a row with collation key K and id "m", the next rows have K and
        // a later id, then larger keys. The id is needed to keep a fixed order among products that
        // share a collation key.
        auto query =
            connection.query(after ? "SELECT id, name_key, sku_key, brand_id, active, collation_key"
                                     " FROM product_search WHERE (collation_key, id) > (?, ?)"
                                     " ORDER BY collation_key, id LIMIT ?"
                                   : "SELECT id, name_key, sku_key, brand_id, active, collation_key"
                                     " FROM product_search ORDER BY collation_key, id LIMIT ?");
        if (after) {
            // Bound as a blob because SQLite sorts text values before blobs; a key bound as text
            // would not compare by its bytes with the stored ones.
            query.bindBlob(1, after->collationKey).bind(2, after->id).bind(3, qint64{limit});
        } else {
            query.bind(1, qint64{limit});
        }
        QList<ProductSearchRow> rows;
        while (query.next()) {
            rows.append({.id = query.text(0),
                         .nameKey = query.text(1),
                         .skuKey = query.text(2),
                         .brandId = query.optionalText(3),
                         .active = query.integer(4) != 0,
                         .collationKey = query.bytes(5)});
        }
        return rows;
    });
}

namespace {

// The products one of whose codes (or SKU) has this key, in key order.
QList<QJsonObject> productsUnderCode(Connection& connection, const QString& key) {
    // key must already have passed through codeKey, as both callers see to. The join drops codes
    // whose entity is missing or is not a product.
    return readRecords(connection,
                       "SELECT e.record, e.key FROM entity_codes c JOIN entities e"
                       " ON e.key = c.key WHERE c.code = ? AND e.entity = 'product'"
                       " ORDER BY c.key",
                       [&](Connection::Query& query) { query.bind(1, key); });
}

}  // namespace

QCoro::Task<QList<QJsonObject>> LocalDatabase::productsByCode(QString code) {
    return run<QList<QJsonObject>>([key = codeKey(code)](Connection& connection) {
        return productsUnderCode(connection, key);
    });
}

QCoro::Task<QList<QJsonObject>> LocalDatabase::productsByCodes(QStringList codes) {
    return run<QList<QJsonObject>>([codes](Connection& connection) {
        QList<QJsonObject> records;
        // A product matching two of the codes is returned twice; results are grouped by code,
        // without a mark of which code found them.
        for (const auto& code : codes) {
            records.append(productsUnderCode(connection, codeKey(code)));
        }
        return records;
    });
}

QCoro::Task<QList<QJsonObject>> LocalDatabase::entitiesByNamePrefix(QString entity, QString prefix,
                                                                    std::optional<int> limit) {
    return run<QList<QJsonObject>>(
        [entity, prefix = searchKey(prefix), limit](Connection& connection) {
            // Keys that start with the prefix follow one another from the prefix on.
            auto query = connection.query(
                "SELECT record, key, name_key FROM entities WHERE entity = ? AND name_key >= ?"
                " ORDER BY name_key, key");
            query.bind(1, entity).bind(2, prefix);
            QList<QJsonObject> records;
            // The query has no upper end, so the loop stops at the first name that lacks the
            // prefix: with "caf", "cafe" and "cafeteria" are taken and "cal" ends it. The limit is
            // tested first, so a limit of 0 reads no row. An empty prefix goes through the names
            // of the entity in order.
            while ((!limit || records.size() < *limit) && query.next() &&
                   query.text(2).startsWith(prefix)) {
                records.append(parseStoredObject(query.bytes(0), query.text(1)));
            }
            return records;
        });
}

QCoro::Task<QList<QJsonObject>> LocalDatabase::pricesOfProduct(QString productId) {
    return run<QList<QJsonObject>>([productId](Connection& connection) {
        return readRecords(connection,
                           "SELECT record, key FROM entities WHERE ref_id = ? AND entity = "
                           "'price' ORDER BY key",
                           [&](Connection::Query& query) { query.bind(1, productId); });
    });
}

QCoro::Task<QList<QJsonObject>> LocalDatabase::entitiesByKey(QStringList keys) {
    return run<QList<QJsonObject>>([keys](Connection& connection) {
        QList<QJsonObject> records;
        // An unknown key adds nothing, so the result can be shorter than keys.
        for (const auto& key : keys) {
            records.append(readRecords(connection, "SELECT record, key FROM entities WHERE key = ?",
                                       [&](Connection::Query& query) { query.bind(1, key); }));
        }
        return records;
    });
}

// ---- Maintenance

QCoro::Task<DatabaseFigures> LocalDatabase::figures(QString deviceId) {
    // The figures come from several statements in one job, so no other operation of this object
    // runs between them. Operations submitted meanwhile wait until the whole job, with its check
    // of the file, is done.
    return run<DatabaseFigures>([deviceId](Connection& connection) {
        DatabaseFigures figures;
        {
            // The oldest createdAt of each group is its smallest text; the field is empty when no
            // record of the group has one.
            auto query = connection.query(
                "SELECT type, status, count(*), min(json_extract(record, '$.createdAt'))"
                " FROM outbox WHERE device_id = ? GROUP BY type, status ORDER BY type, status");
            query.bind(1, deviceId);
            while (query.next()) {
                figures.outbox.append(
                    {query.text(0), query.text(1), query.integer(2), query.optionalText(3)});
            }
        }
        {
            auto query = connection.query(
                "SELECT exported_at IS NOT NULL, type, count(*),"
                " min(json_extract(record, '$.createdAt')) FROM outbox"
                " WHERE status = 'pending' AND device_id IS NOT ? GROUP BY 1, type"
                " ORDER BY 1, type");
            query.bind(1, deviceId);
            while (query.next()) {
                // The first column is the exported test, 0 or 1, and GROUP BY 1 refers to it, so a
                // type can appear in both lists.
                auto& groups = query.integer(0) != 0 ? figures.otherTerminalsExported
                                                     : figures.otherTerminalsPending;
                groups.append({query.text(1), QStringLiteral("pending"), query.integer(2),
                               query.optionalText(3)});
            }
        }
        {
            auto query =
                connection.query("SELECT kind, count FROM ledger_counts WHERE device_id = ?");
            query.bind(1, deviceId);
            while (query.next()) {
                figures.ledgerCounts.insert(query.text(0), query.integer(1));
            }
        }
        {
            auto query = connection.query(
                "SELECT status, count(*) FROM ledger WHERE device_id = ? AND kind = 'fiscal'"
                " AND status IN ('pending', 'contingency_pending', 'rejected') GROUP BY status");
            query.bind(1, deviceId);
            while (query.next()) {
                figures.waitingFiscalByStatus.insert(query.text(0), query.integer(1));
            }
        }
        {
            auto query = connection.query("PRAGMA user_version");
            query.next();
            figures.userVersion = static_cast<int>(query.integer(0));
        }
        auto check = connection.query("PRAGMA quick_check");
        // SQLite answers with the single row "ok" or with one row for each problem found.
        while (check.next()) {
            figures.quickCheck.append(check.text(0));
        }
        return figures;
    });
}

QCoro::Task<> LocalDatabase::clearCaches() {
    return run<void>([](Connection& connection) {
        connection.transaction([&] {
            // The server address is kept as raw bytes and written back after the delete. The rest
            // of kv goes, the cursor included, so that no cursor remains for a catalogue that has
            // been emptied. Outbox and ledger are not touched.
            std::optional<QByteArray> serverUrl;
            {
                auto query = connection.query("SELECT value FROM kv WHERE key = ?");
                query.bind(1, kServerUrlKey);
                if (query.next()) {
                    serverUrl = query.bytes(0);
                }
            }
            connection.exec(
                "DELETE FROM kv; DELETE FROM entity_codes; DELETE FROM entities;"
                " DELETE FROM product_search;");
            if (serverUrl) {
                connection.query("INSERT INTO kv (key, value) VALUES (?, ?)")
                    .bind(1, kServerUrlKey)
                    .bind(2, *serverUrl)
                    .run();
            }
        });
    });
}

QCoro::Task<> LocalDatabase::close() {
    // Sent to m_thread directly: the connection closes after the jobs submitted earlier, and
    // afterOperation does not follow.
    co_await m_thread.closeConnection();
}

}  // namespace trelva::storage
