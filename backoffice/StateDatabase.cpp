/*
 * Opens an SQLite database, creates its tables and gives two ways to work with it: statements
 * cached by their SQL text, and JSON documents stored by key in the meta table. Counters are such
 * documents too, under keys starting with "counter.", so they share one key space with the rest.
 * The constructor does all the setup, and the other methods rely on it.
 */
#include "StateDatabase.h"

#include <SQLiteCpp/Statement.h>

#include <QDir>

#include "core/Json.h"

namespace trelva::backoffice {

namespace {

std::string databasePath(const QString& folder) {
    if (folder.isEmpty()) {
        return ":memory:";
    }
    // SQLite can create the file but not the folders above it, so they must exist before m_db is
    // opened.
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("trelva-backoffice.sqlite3")).toStdString();
}

// Runs on every open. IF NOT EXISTS leaves existing tables as they are, so a column added here
// does not reach a database that already has the table. The UNIQUE seq in entities is one
// numbering across all kinds of entity, and cash_flows has no key because one source may have
// several flows.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS operators(
  user_id TEXT PRIMARY KEY, code TEXT NOT NULL UNIQUE, name TEXT NOT NULL,
  role_name TEXT NOT NULL, permissions TEXT NOT NULL, store_access INTEGER NOT NULL,
  active INTEGER NOT NULL, pin_salt BLOB NOT NULL, pin_hash BLOB NOT NULL,
  pin_iterations INTEGER NOT NULL, failed_attempts INTEGER NOT NULL DEFAULT 0,
  locked_until INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS pairing_codes(
  code TEXT PRIMARY KEY, expires_at INTEGER NOT NULL, used_at INTEGER);
CREATE TABLE IF NOT EXISTS devices(
  id TEXT PRIMARY KEY, secret_hash TEXT NOT NULL, name TEXT NOT NULL, kind TEXT NOT NULL,
  platform TEXT, app_version TEXT, paired_at INTEGER NOT NULL, revoked_at INTEGER,
  last_seen_at INTEGER);
CREATE TABLE IF NOT EXISTS sessions(
  id TEXT PRIMARY KEY, device_id TEXT NOT NULL, user_id TEXT NOT NULL,
  access_hash TEXT NOT NULL UNIQUE, access_expires_at INTEGER NOT NULL,
  refresh_hash TEXT NOT NULL UNIQUE, refresh_expires_at INTEGER NOT NULL, revoked_at INTEGER);
CREATE TABLE IF NOT EXISTS retired_refresh(hash TEXT PRIMARY KEY, session_id TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS entities(
  entity TEXT NOT NULL, id TEXT NOT NULL, seq INTEGER NOT NULL UNIQUE, ref TEXT,
  data TEXT, change TEXT NOT NULL, PRIMARY KEY(entity, id));
CREATE INDEX IF NOT EXISTS entities_by_ref ON entities(ref) WHERE ref IS NOT NULL;
CREATE TABLE IF NOT EXISTS events(
  id TEXT PRIMARY KEY, device_id TEXT NOT NULL, type TEXT NOT NULL, client_ts TEXT NOT NULL,
  payload TEXT NOT NULL, received_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS cash_sessions(
  id TEXT PRIMARY KEY, device_id TEXT NOT NULL, opening_cents INTEGER NOT NULL,
  closed INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS cash_flows(
  source_id TEXT NOT NULL, cash_session_id TEXT NOT NULL, method TEXT NOT NULL,
  cents INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS cash_flows_by_session ON cash_flows(cash_session_id);
CREATE TABLE IF NOT EXISTS movements(id TEXT PRIMARY KEY, cash_session_id TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS sales(
  id TEXT PRIMARY KEY, device_id TEXT NOT NULL, cash_session_id TEXT NOT NULL,
  fiscal_mode TEXT NOT NULL, total_cents INTEGER NOT NULL, canceled INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS fiscal_documents(
  sale_id TEXT PRIMARY KEY, number INTEGER NOT NULL UNIQUE, data TEXT NOT NULL);
)sql";

}  // namespace

StateDatabase::StateDatabase(const QString& folder)
    : m_db(databasePath(folder), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
    if (!folder.isEmpty()) {
        // Journal mode WAL needs a file. With it, synchronous=NORMAL keeps the database consistent
        // after a power cut, though the latest commits may be lost.
        m_db.exec("PRAGMA journal_mode=WAL");
        m_db.exec("PRAGMA synchronous=NORMAL");
    }
    // SQLite keeps this setting per connection and not in the file.
    m_db.exec("PRAGMA foreign_keys=ON");
    m_db.exec(kSchema);
}

// Callers that pass the same text share one statement, so a second call ends a read still in
// progress on the first.
SQLite::Statement& StateDatabase::prepared(const char* sql) {
    auto& statement = m_statements[sql];
    if (!statement) {
        statement = std::make_unique<SQLite::Statement>(m_db, sql);
    }
    statement->reset();
    // A reset alone keeps the old bound values.
    statement->clearBindings();
    return *statement;
}

std::optional<QJsonObject> StateDatabase::document(const QString& key) {
    SQLite::Statement query(m_db, "SELECT value FROM meta WHERE key = ?");
    query.bind(1, key.toStdString());
    if (!query.executeStep()) {
        return std::nullopt;
    }
    return core::parseJsonObject(QByteArray(query.getColumn(0).getText()));
}

void StateDatabase::setDocument(const QString& key, const QJsonObject& value) {
    SQLite::Statement write(m_db, "INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)");
    write.bind(1, key.toStdString());
    write.bind(2, core::toJsonText(value).toStdString());
    write.exec();
}

qint64 StateDatabase::counter(const QString& key) {
    const auto stored = document(QStringLiteral("counter.") + key);
    // A counter that was never stored reads as 0, so its first nextCounter gives 1.
    return stored ? stored->value("value").toInteger() : 0;
}

// Reads and writes in two steps without a transaction of its own. Inside a caller's transaction, a
// rollback takes the number back as well.
qint64 StateDatabase::nextCounter(const QString& key) {
    const qint64 next = counter(key) + 1;
    setDocument(QStringLiteral("counter.") + key, QJsonObject{{"value", next}});
    return next;
}

}  // namespace trelva::backoffice
