#include "storage/LocalDatabaseSchema.h"

#include <QJsonArray>
#include <QSet>
#include <cstring>

#include "core/Json.h"
#include "storage/CatalogKeys.h"
#include "storage/Connection.h"
#include "storage/StorageError.h"

namespace trelva::storage {

// The terminal's local database (trelva-pdv.sqlite3). Each table keeps the whole record as
// JSON text in `record`; the other columns copy the record's fields that lookups use (NULL
// when the record lacks the field). Tables are WITHOUT ROWID so that rows sharing an index
// value are read back in primary-key order.
//   outbox        business events waiting for the server (status pending, sent or rejected;
//                 acknowledged_at once an operator has seen a rejection; exported_at once a
//                 pending event of an earlier pairing was exported for support)
//   kv            small settings and cursors: server.url, sync.cursor, catalog.searchVersion,
//                 bootstrap.*
//   entities      the catalogue and store data pulled from the server, key "<kind>:<id>"
//   entity_codes  one row per product code key (SKU and bar codes), for scanner lookups
//   product_search one short row per product with what word search reads (name key, SKU key,
//                 brand id, active) and the collation key of its name key, so that the search
//                 index is built without reading the product records, in collation order
//   ledger        the terminal's own facts: cash sessions, movements, sales, fiscal states
//   ledger_counts the number of ledger records per terminal and kind, kept by every write
// PRAGMA user_version holds the schema version.
namespace {

constexpr const char* kProductKeyPrefix = "product:";
// kv: the collation the products' collation keys were made under.
const QString kCollationKey = QStringLiteral("catalog.collation");

// Version 1: the outbox, the key-value store and the bare entity store.
void createVersion1(Connection& connection) {
    connection.exec(R"sql(
        CREATE TABLE outbox (
            id TEXT PRIMARY KEY NOT NULL,
            device_id TEXT,
            status TEXT,
            type TEXT,
            sent_at TEXT,
            record TEXT NOT NULL
        ) WITHOUT ROWID;
        CREATE INDEX outbox_by_device_status ON outbox (device_id, status);
        CREATE INDEX outbox_by_status ON outbox (status);
        CREATE TABLE kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID;
        CREATE TABLE entities (key TEXT PRIMARY KEY NOT NULL, record TEXT NOT NULL) WITHOUT ROWID;
    )sql");
}

// Version 2: the entity lookups; records already stored are indexed.
void addEntityIndexes(Connection& connection) {
    connection.exec(R"sql(
        ALTER TABLE entities ADD COLUMN entity TEXT;
        ALTER TABLE entities ADD COLUMN name_key TEXT;
        ALTER TABLE entities ADD COLUMN ref_id TEXT;
        CREATE INDEX entities_by_entity ON entities (entity);
        CREATE INDEX entities_by_name ON entities (entity, name_key);
        CREATE INDEX entities_by_ref ON entities (ref_id);
        CREATE TABLE entity_codes (
            code TEXT NOT NULL,
            key TEXT NOT NULL,
            PRIMARY KEY (code, key)
        ) WITHOUT ROWID;
        CREATE INDEX entity_codes_by_key ON entity_codes (key);
    )sql");
    QList<QJsonObject> stored;
    {
        auto rows = connection.query("SELECT key, record FROM entities");
        while (rows.next()) {
            if (auto record = core::parseJsonObject(rows.bytes(1))) {
                stored.append(*record);
            }
        }
    }
    for (const auto& record : stored) {
        storeEntityRecord(connection, record);
    }
}

// Version 3: the ledger.
void createLedger(Connection& connection) {
    connection.exec(R"sql(
        CREATE TABLE ledger (
            id TEXT PRIMARY KEY NOT NULL,
            device_id TEXT,
            kind TEXT,
            cash_session_id TEXT,
            at TEXT,
            record TEXT NOT NULL
        ) WITHOUT ROWID;
        CREATE INDEX ledger_by_device_kind ON ledger (device_id, kind, at);
    )sql");
}

// Version 4: what the till reads on every sale without walking the history: records per
// terminal and kind (the sale number), a session's records, and records by the status in their
// data (the fiscal records still waiting for their note).
void addLedgerLookups(Connection& connection) {
    connection.exec(R"sql(
        CREATE TABLE ledger_counts (
            device_id TEXT NOT NULL,
            kind TEXT NOT NULL,
            count INTEGER NOT NULL,
            PRIMARY KEY (device_id, kind)
        ) WITHOUT ROWID;
        INSERT INTO ledger_counts (device_id, kind, count)
            SELECT coalesce(device_id, ''), coalesce(kind, ''), count(*) FROM ledger GROUP BY 1, 2;
        CREATE INDEX ledger_by_session ON ledger (cash_session_id, device_id, kind, at);
        ALTER TABLE ledger ADD COLUMN status TEXT;
        UPDATE ledger SET status = json_extract(record, '$.data.status')
            WHERE json_valid(record) AND json_type(record, '$.data.status') = 'text';
        CREATE INDEX ledger_by_status ON ledger (device_id, kind, status, cash_session_id);
    )sql");
}

// Version 5: whether a rejected event was acknowledged, as a column, so that the rejections
// still waiting are counted through an index instead of reading every rejected record.
void addOutboxAcknowledgement(Connection& connection) {
    connection.exec(R"sql(
        ALTER TABLE outbox ADD COLUMN acknowledged_at TEXT;
        UPDATE outbox SET acknowledged_at = json_extract(record, '$.acknowledgedAt')
            WHERE status = 'rejected' AND json_valid(record)
              AND json_type(record, '$.acknowledgedAt') = 'text';
        CREATE INDEX outbox_by_acknowledgement ON outbox (device_id, status, acknowledged_at);
    )sql");
}

// Version 6: the products' search rows (fillProductSearchRows writes those of the products
// already stored).
void addProductSearchRows(Connection& connection) {
    connection.exec(R"sql(
        CREATE TABLE product_search (
            id TEXT PRIMARY KEY NOT NULL,
            name_key TEXT NOT NULL,
            sku_key TEXT NOT NULL,
            brand_id TEXT,
            active INTEGER NOT NULL
        ) WITHOUT ROWID;
    )sql");
}

// The search rows of the products stored before there were any, read one at a time and written
// as this version writes them.
void fillProductSearchRows(Connection& connection) {
    auto rows = connection.query("SELECT key, record FROM entities WHERE entity = 'product'");
    while (rows.next()) {
        if (auto record = core::parseJsonObject(rows.bytes(1))) {
            storeProductSearchRow(connection, *record);
        }
    }
}

// Version 7: when a pending event of an earlier pairing was exported for a support person, as
// a column, so that those still waiting for an export are counted without reading records. No
// record carries exportedAt before this version.
void addOutboxExport(Connection& connection) {
    connection.exec("ALTER TABLE outbox ADD COLUMN exported_at TEXT;");
}

// Version 8: each product's collation key, so that word search reads the products in collation
// order from an index instead of sorting them; refreshCollationKeys makes the keys of the rows
// already stored (no collation is recorded yet). The index holds every column the search reads:
// a chunk of rows is one range of it, not a lookup in the table per row.
void addCollationKeys(Connection& connection) {
    connection.exec(R"sql(
        ALTER TABLE product_search ADD COLUMN collation_key BLOB NOT NULL DEFAULT x'';
        CREATE INDEX product_search_by_collation
            ON product_search (collation_key, name_key, sku_key, brand_id, active);
    )sql");
}

std::optional<QString> textField(const QJsonObject& record, const QString& name) {
    const auto value = record.value(name);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

QString requiredKey(const QJsonObject& record, const QString& name) {
    const auto key = textField(record, name);
    if (!key) {
        throw StorageError(QStringLiteral("invalid_record"),
                           QStringLiteral("record without %1").arg(name));
    }
    return *key;
}

}  // namespace

void configureConnection(Connection& connection) {
    connection.enableWriteAheadLog();
    // A small page cache: a code lookup reads a few pages through the code index, whose inner
    // pages stay cached, and the system's file cache serves the rest about as fast; a larger
    // one only filled with the pages of catalogue-wide reads (the search snapshot's build) and
    // kept them resident. No memory map: a read error through one is a crash signal, where a
    // read through the cache fails only its operation.
    connection.exec(R"sql(
        PRAGMA synchronous = FULL;
        PRAGMA journal_size_limit = 16777216;
        PRAGMA cache_size = -4096;
    )sql");
    connection.trackWalFrames();
}

void upgradeSchema(Connection& connection, int targetVersion) {
    connection.transaction([&] {
        int version = 0;
        {
            auto query = connection.query("PRAGMA user_version");
            if (query.next()) {
                version = static_cast<int>(query.integer(0));
            }
        }
        if (version > kLocalDatabaseVersion) {
            throw StorageError(QStringLiteral("version_too_new"),
                               QStringLiteral("schema %1").arg(version));
        }
        if (version >= targetVersion) {
            return;
        }
        if (version < 1) {
            createVersion1(connection);
        }
        if (version < 2 && targetVersion >= 2) {
            addEntityIndexes(connection);
        }
        if (version < 3 && targetVersion >= 3) {
            createLedger(connection);
        }
        if (version < 4 && targetVersion >= 4) {
            addLedgerLookups(connection);
        }
        if (version < 5 && targetVersion >= 5) {
            addOutboxAcknowledgement(connection);
        }
        if (version < 6 && targetVersion >= 6) {
            addProductSearchRows(connection);
        }
        if (version < 7 && targetVersion >= 7) {
            addOutboxExport(connection);
        }
        if (version < 8 && targetVersion >= 8) {
            addCollationKeys(connection);
        }
        if (version < 6 && targetVersion == kLocalDatabaseVersion) {
            fillProductSearchRows(connection);
        }
        connection.exec(
            QStringLiteral("PRAGMA user_version = %1").arg(targetVersion).toUtf8().constData());
    });
}

void refreshCollationKeys(Connection& connection) {
    const QString collation = collationVersion();
    connection.transaction([&] {
        {
            auto stored = connection.query("SELECT value FROM kv WHERE key = ?");
            stored.bind(1, kCollationKey);
            if (stored.next() && core::parseJson(stored.bytes(0)) == QJsonValue(collation)) {
                return;
            }
        }
        // A thousand rows at a time: the catalogue is never held whole.
        constexpr int kChunk = 1'000;
        QString after;
        for (int read = kChunk; read == kChunk;) {
            std::vector<std::pair<QString, QString>> rows;  // id, name key
            {
                auto query = connection.query(
                    "SELECT id, name_key FROM product_search WHERE id > ? ORDER BY id LIMIT ?");
                query.bind(1, after).bind(2, qint64{kChunk});
                while (query.next()) {
                    rows.emplace_back(query.text(0), query.text(1));
                }
            }
            for (const auto& [id, nameKey] : rows) {
                connection.query("UPDATE product_search SET collation_key = ? WHERE id = ?")
                    .bindBlob(1, collationKey(nameKey))
                    .bind(2, id)
                    .run();
            }
            read = int(rows.size());
            after = rows.empty() ? after : rows.back().first;
        }
        kvWrite(connection, kCollationKey, collation);
    });
}

void kvWrite(Connection& connection, const QString& key, const QJsonValue& value) {
    connection.query("INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)")
        .bind(1, key)
        .bind(2, core::toJsonText(value))
        .run();
}

namespace {

// Replaces the record keyed by its `id` in table, copying the named fields into their columns.
void storeWithColumns(Connection& connection, const char* sql, const QJsonObject& record,
                      std::initializer_list<QString> fields) {
    auto query = connection.query(sql);
    query.bind(1, requiredKey(record, QStringLiteral("id")));
    int column = 2;
    for (const auto& field : fields) {
        query.bind(column++, textField(record, field));
    }
    query.bind(column, core::toJsonText(record)).run();
}

}  // namespace

void storeOutboxRecord(Connection& connection, const QJsonObject& record) {
    storeWithColumns(connection,
                     "INSERT OR REPLACE INTO outbox"
                     " (id, device_id, status, type, sent_at, acknowledged_at, exported_at, record)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                     record,
                     {"deviceId", "status", "type", "sentAt", "acknowledgedAt", "exportedAt"});
}

namespace {

void addToLedgerCount(Connection& connection, const QString& deviceId, const QString& kind,
                      int delta) {
    connection
        .query(
            "INSERT INTO ledger_counts (device_id, kind, count) VALUES (?1, ?2, ?3)"
            " ON CONFLICT (device_id, kind) DO UPDATE SET count = count + ?3")
        .bind(1, deviceId)
        .bind(2, kind)
        .bind(3, qint64{delta})
        .run();
}

}  // namespace

void storeLedgerRecord(Connection& connection, const QJsonObject& record) {
    const QString id = requiredKey(record, QStringLiteral("id"));
    const QString deviceId = textField(record, QStringLiteral("deviceId")).value_or(QString());
    const QString kind = textField(record, QStringLiteral("kind")).value_or(QString());
    std::optional<std::pair<QString, QString>> previous;
    {
        auto query = connection.query(
            "SELECT coalesce(device_id, ''), coalesce(kind, '') FROM ledger WHERE id = ?");
        query.bind(1, id);
        if (query.next()) {
            previous.emplace(query.text(0), query.text(1));
        }
    }
    const auto status =
        textField(record.value(QStringLiteral("data")).toObject(), QStringLiteral("status"));
    connection
        .query(
            "INSERT OR REPLACE INTO ledger (id, device_id, kind, cash_session_id, at, status,"
            " record) VALUES (?, ?, ?, ?, ?, ?, ?)")
        .bind(1, id)
        .bind(2, textField(record, QStringLiteral("deviceId")))
        .bind(3, textField(record, QStringLiteral("kind")))
        .bind(4, textField(record, QStringLiteral("cashSessionId")))
        .bind(5, textField(record, QStringLiteral("at")))
        .bind(6, status)
        .bind(7, core::toJsonText(record))
        .run();
    if (previous && *previous == std::pair(deviceId, kind)) {
        return;
    }
    if (previous) {
        addToLedgerCount(connection, previous->first, previous->second, -1);
    }
    addToLedgerCount(connection, deviceId, kind, 1);
}

bool storeProductSearchRow(Connection& connection, const QJsonObject& record) {
    const auto data = record.value(QStringLiteral("data")).toObject();
    const auto id = textField(record, QStringLiteral("entityId"));
    if (!id) {
        return false;
    }
    const auto storedNameKey = textField(record, QStringLiteral("nameKey"));
    const auto name = textField(data, QStringLiteral("name"));
    const auto sku = textField(data, QStringLiteral("sku"));
    const QString nameKey = storedNameKey ? *storedNameKey : searchKey(name.value_or(QString()));
    // A row left as it was counts no change: a product sent again for its price only.
    return connection
               .query(
                   "INSERT INTO product_search (id, name_key, sku_key, brand_id, active,"
                   " collation_key) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET"
                   " name_key = excluded.name_key, sku_key = excluded.sku_key,"
                   " brand_id = excluded.brand_id, active = excluded.active,"
                   " collation_key = excluded.collation_key"
                   " WHERE name_key IS NOT excluded.name_key OR sku_key IS NOT excluded.sku_key"
                   " OR brand_id IS NOT excluded.brand_id OR active IS NOT excluded.active")
               .bind(1, *id)
               .bind(2, nameKey)
               .bind(3, searchKey(sku.value_or(QString())))
               .bind(4, textField(data, QStringLiteral("brandId")))
               .bind(5, qint64{data.value(QStringLiteral("active")) != QJsonValue(false)})
               .bindBlob(6, collationKey(nameKey))
               .run() > 0;
}

void storeEntityRecord(Connection& connection, const QJsonObject& record) {
    const QString key = requiredKey(record, QStringLiteral("key"));
    connection.query("DELETE FROM entity_codes WHERE key = ?").bind(1, key).run();
    connection
        .query(
            "INSERT OR REPLACE INTO entities (key, entity, name_key, ref_id, record)"
            " VALUES (?, ?, ?, ?, ?)")
        .bind(1, key)
        .bind(2, textField(record, QStringLiteral("entity")))
        .bind(3, textField(record, QStringLiteral("nameKey")))
        .bind(4, textField(record, QStringLiteral("refId")))
        .bind(5, core::toJsonText(record))
        .run();
    QSet<QString> seen;
    for (const auto& code : record.value(QStringLiteral("codes")).toArray()) {
        if (code.isString() && !seen.contains(code.toString())) {
            seen.insert(code.toString());
            connection.query("INSERT INTO entity_codes (code, key) VALUES (?, ?)")
                .bind(1, code.toString())
                .bind(2, key)
                .run();
        }
    }
}

bool deleteProductSearchRow(Connection& connection, const QString& key) {
    if (!key.startsWith(QLatin1String(kProductKeyPrefix))) {
        return false;
    }
    return connection.query("DELETE FROM product_search WHERE id = ?")
               .bind(1, key.mid(qsizetype(std::strlen(kProductKeyPrefix))))
               .run() > 0;
}

void deleteEntityRecord(Connection& connection, const QString& key) {
    connection.query("DELETE FROM entity_codes WHERE key = ?").bind(1, key).run();
    connection.query("DELETE FROM entities WHERE key = ?").bind(1, key).run();
}

}  // namespace trelva::storage
