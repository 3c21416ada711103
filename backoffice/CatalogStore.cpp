/*
 * Keeps catalogue records in the entities table and serves that same table as the change feed.
 * upsert, upsertText and remove all end in write, which builds the feed text and replaces the
 * record's row under the next sequence number. Reads of records leave tombstones out by asking for
 * non-null data, while idsBetween and changesAfter let them through. The constructor loads
 * m_lastSeq from the table and write advances it, so numbering carries on after a restart.
 */
#include "CatalogStore.h"

#include <SQLiteCpp/Statement.h>

#include "StateDatabase.h"
#include "core/Json.h"

namespace trelva::backoffice {

using domain::PullEntity;

namespace {

std::string entityName(PullEntity entity) {
    return domain::enumName(entity).toString().toStdString();
}

// The query must select the record text as its first column. Rows that do not parse as a JSON
// object are skipped, so the list can be shorter than the result set.
QList<QJsonObject> readData(SQLite::Statement& query) {
    QList<QJsonObject> records;
    while (query.executeStep()) {
        if (auto data = core::parseJsonObject(QByteArray(query.getColumn(0).getText()))) {
            records.append(std::move(*data));
        }
    }
    return records;
}

}  // namespace

CatalogStore::CatalogStore(StateDatabase& database) : m_database(database) {
    // MAX over an empty table is NULL; COALESCE turns it into 0, so the first write gets sequence
    // number 1.
    SQLite::Statement last(m_database.db(), "SELECT COALESCE(MAX(seq), 0) FROM entities");
    last.executeStep();
    m_lastSeq = last.getColumn(0).getInt64();
    // Prepared once and reused by write for each record, which spares bulk imports a parse per
    // row.
    m_write = std::make_unique<SQLite::Statement>(
        m_database.db(),
        "INSERT OR REPLACE INTO entities(entity, id, seq, ref, data, change) "
        "VALUES(?, ?, ?, ?, ?, ?)");
}

// Defined here because the header only forward-declares SQLite::Statement, and unique_ptr needs
// the complete type to delete it.
CatalogStore::~CatalogStore() = default;

void CatalogStore::upsert(PullEntity entity, const QString& id, const QJsonObject& data,
                          const QString& changedAt) {
    // Prices point at their product, so that a product's prices are found by index.
    const QString ref =
        entity == PullEntity::Price ? data.value("productId").toString() : QString();
    write(entity, id, core::toJsonText(data), changedAt, ref);
}

void CatalogStore::upsertText(PullEntity entity, const QString& id, const QByteArray& dataText,
                              const QString& changedAt, const QString& ref) {
    write(entity, id, dataText, changedAt, ref);
}

bool CatalogStore::remove(PullEntity entity, const QString& id, const QString& changedAt) {
    // find sees live records only, so removing a record twice returns false the second time and
    // uses up no sequence number.
    if (!find(entity, id)) {
        return false;
    }
    // The byte array must be null, not merely empty, because write tells a tombstone by isNull.
    write(entity, id, QByteArray(), changedAt, {});
    return true;
}

void CatalogStore::write(PullEntity entity, const QString& id, const QByteArray& dataText,
                         const QString& changedAt, const QString& ref) {
    const bool live = !dataText.isNull();
    // The change is stored as the JSON text a pull sends, written around the record's text so
    // that the record is serialised once.
    const QByteArray change = "{\"changedAt\":" + core::toJsonText(changedAt) +
                              ",\"data\":" + (live ? dataText : QByteArray("null")) +
                              ",\"entity\":\"" + domain::enumName(entity).latin1() +
                              "\",\"entityId\":" + core::toJsonText(id) + ",\"op\":\"" +
                              (live ? "upsert" : "delete") + "\"}";
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    m_write->reset();
    m_write->bind(1, entityName(entity));
    m_write->bind(2, id.toStdString());
    m_write->bind(3, static_cast<int64_t>(m_lastSeq + 1));
    // Bindings survive a reset, so NULL is bound explicitly; otherwise a record without a
    // reference would inherit that of the record written before it.
    if (ref.isEmpty()) {
        m_write->bind(4);
    } else {
        m_write->bind(4, ref.toStdString());
    }
    // bindNoCopy hands SQLite the buffer itself. dataText and change both outlive exec, and the
    // next call binds both parameters anew before it runs.
    if (live) {
        m_write->bindNoCopy(5, dataText.constData());
    } else {
        m_write->bind(5);
    }
    m_write->bindNoCopy(6, change.constData());
    m_write->exec();
    // exec throws on failure, so the number advances only once the row is written and a failed
    // write does not use it up.
    ++m_lastSeq;
}

std::optional<QJsonObject> CatalogStore::find(PullEntity entity, const QString& id) {
    SQLite::Statement query(
        m_database.db(),
        "SELECT data FROM entities WHERE entity = ? AND id = ? AND data IS NOT NULL");
    query.bind(1, entityName(entity));
    query.bind(2, id.toStdString());
    auto records = readData(query);
    return records.isEmpty() ? std::nullopt : std::optional(records.first());
}

QList<QJsonObject> CatalogStore::pricesOf(const QString& productId) {
    // Named, because without table statistics SQLite picks the primary key on entity and
    // reads every price of the catalogue.
    SQLite::Statement query(m_database.db(),
                            "SELECT data FROM entities INDEXED BY entities_by_ref "
                            "WHERE ref = ? AND entity = 'price' AND data IS NOT NULL ORDER BY id");
    // INDEXED BY makes preparing the statement fail if entities_by_ref is missing or unusable, so
    // a schema change has to keep that index.
    query.bind(1, productId.toStdString());
    return readData(query);
}

QList<QJsonObject> CatalogStore::all(PullEntity entity) {
    SQLite::Statement query(
        m_database.db(),
        "SELECT data FROM entities WHERE entity = ? AND data IS NOT NULL ORDER BY id");
    query.bind(1, entityName(entity));
    return readData(query);
}

QHash<QString, bool> CatalogStore::idsBetween(PullEntity entity, const QString& from,
                                              const QString& to) {
    SQLite::Statement query(m_database.db(),
                            "SELECT id, data IS NOT NULL FROM entities "
                            "WHERE entity = ? AND id >= ? AND id < ?");
    query.bind(1, entityName(entity));
    query.bind(2, from.toStdString());
    query.bind(3, to.toStdString());
    QHash<QString, bool> ids;
    while (query.executeStep()) {
        ids.insert(QString::fromUtf8(query.getColumn(0).getText()),
                   query.getColumn(1).getInt() != 0);
    }
    return ids;
}

// For paging, pass the seq of the last row received. If A, B and C hold 1, 2 and 3 and A is
// written again, it moves to 4, and changesAfter(1) gives B, C, A.
QList<CatalogStore::ChangeRow> CatalogStore::changesAfter(qint64 seq, int limit) {
    SQLite::Statement query(m_database.db(),
                            "SELECT seq, change FROM entities WHERE seq > ? ORDER BY seq LIMIT ?");
    query.bind(1, static_cast<int64_t>(seq));
    query.bind(2, limit);
    QList<ChangeRow> rows;
    rows.reserve(limit);
    while (query.executeStep()) {
        // The column's memory belongs to the statement and lasts until the next step, so the bytes
        // are copied into the row.
        const auto text = query.getColumn(1);
        rows.append({query.getColumn(0).getInt64(),
                     QByteArray(static_cast<const char*>(text.getBlob()), text.getBytes())});
    }
    return rows;
}

}  // namespace trelva::backoffice
