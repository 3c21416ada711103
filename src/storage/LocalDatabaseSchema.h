#pragma once

#include <QJsonObject>

namespace trelva::storage {

class Connection;

inline constexpr int kLocalDatabaseVersion = 8;

// Durability settings of every connection: write-ahead log, a flush at each commit, and no
// automatic checkpoint (LocalDatabase checkpoints while the terminal is idle).
void configureConnection(Connection& connection);

// Runs the upgrade steps above the stored version, up to targetVersion, in one transaction.
// Fails with version_too_new when the file is newer than this program.
void upgradeSchema(Connection& connection, int targetVersion = kLocalDatabaseVersion);

// Makes the products' collation keys again when the system's collation changed since they were
// made (an ICU update), so that the search rows keep one order; run at every open.
void refreshCollationKeys(Connection& connection);

// Replaces the key-value entry; the value is stored as JSON text.
void kvWrite(Connection& connection, const QString& key, const QJsonValue& value);

// Writes a record, with its index columns, replacing any record with the same key. A record
// without its key fails with invalid_record.
void storeOutboxRecord(Connection& connection, const QJsonObject& record);
void storeLedgerRecord(Connection& connection, const QJsonObject& record);
void storeEntityRecord(Connection& connection, const QJsonObject& record);
void deleteEntityRecord(Connection& connection, const QString& key);
// The product's row of product_search, from its entity record as stored, with the collation key
// of its name key; the row of the product with that entity key, if any, removed. A product is
// written with both (from version 6). Each says whether the rows changed: what word search reads.
bool storeProductSearchRow(Connection& connection, const QJsonObject& record);
bool deleteProductSearchRow(Connection& connection, const QString& key);

}  // namespace trelva::storage
