#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QJsonObject>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace trelva::backoffice {

// The back office's state: one SQLite file in the state folder, or an in-memory database when
// no folder is given. Every table is created on open.
class StateDatabase {
public:
    // An empty folder means in memory.
    explicit StateDatabase(const QString& folder = {});

    SQLite::Database& db() { return m_db; }

    // A statement prepared once and kept, reset and without bindings: the hot queries of a
    // push run thousands of times.
    SQLite::Statement& prepared(const char* sql);

    // Small named documents: tenant, store, settings, counters.
    std::optional<QJsonObject> document(const QString& key);
    void setDocument(const QString& key, const QJsonObject& value);

    qint64 counter(const QString& key);
    // Adds one and returns the new value.
    qint64 nextCounter(const QString& key);

private:
    SQLite::Database m_db;
    std::map<std::string, std::unique_ptr<SQLite::Statement>> m_statements;
};

}  // namespace trelva::backoffice
