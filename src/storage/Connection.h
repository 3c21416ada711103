#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace trelva::storage {

// One SQLite connection with its prepared statements, used only on the database thread.
class Connection {
public:
    // A cached statement, reset and unbound when the handle goes out of scope so that no read
    // stays open across a commit. One handle per statement at a time: a second would reset
    // the first one's rows under it.
    class Query {
    public:
        Query(SQLite::Statement& statement, bool& inUse);
        Query(const Query&) = delete;
        Query& operator=(const Query&) = delete;
        ~Query();

        Query& bind(int index, const QString& text);
        Query& bind(int index, const QByteArray& utf8);
        Query& bindBlob(int index, const QByteArray& bytes);
        Query& bind(int index, qint64 number);
        // Binds SQL NULL when the text is absent.
        Query& bind(int index, const std::optional<QString>& text);

        bool next() { return m_statement->executeStep(); }
        // Runs a statement that returns no rows; the number of rows it changed.
        int run();

        QString text(int column) const;
        std::optional<QString> optionalText(int column) const;
        QByteArray bytes(int column) const;
        qint64 integer(int column) const;
        bool isNull(int column) const;

    private:
        SQLite::Statement* m_statement;
        bool* m_inUse;
    };

    // Opens (creating the file and its folder when missing).
    explicit Connection(const QString& path);

    SQLite::Database& database() { return m_database; }
    // The cached statement for sql. Throws std::logic_error while another Query of the same
    // sql is alive (a nested read of the same statement is a programming error).
    Query query(const char* sql);
    void exec(const char* sql) { m_database.exec(sql); }

    // Switches the file to the write-ahead log. Two connections switching a new file at once
    // may refuse each other without waiting (SQLite upgrades a read lock there, which bypasses
    // the busy timeout), so a refused switch is tried again until the busy timeout has passed.
    void enableWriteAheadLog();

    // Runs body inside BEGIN IMMEDIATE … COMMIT; any exception rolls everything back.
    template <typename Body>
    auto transaction(Body body) -> decltype(body()) {
        query("BEGIN IMMEDIATE").run();
        try {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                query("COMMIT").run();
            } else {
                auto result = body();
                query("COMMIT").run();
                return result;
            }
        } catch (...) {
            rollbackQuietly();
            throw;
        }
    }

    // Counts the frames of the write-ahead log after each commit. This replaces SQLite's
    // automatic checkpoints, which would otherwise run inside a commit.
    void trackWalFrames();
    // Frames written to the write-ahead log since its last checkpoint.
    int walFrames() const { return m_walFrames; }
    void noteWalFrames(int frames) { m_walFrames = frames; }

private:
    void rollbackQuietly() noexcept;

    SQLite::Database m_database;
    struct CachedStatement {
        std::unique_ptr<SQLite::Statement> statement;
        bool inUse = false;  // a Query holds it
    };

    std::unordered_map<std::string, CachedStatement> m_statements;  // nodes never move
    int m_walFrames = 0;
};

// fileName inside folder, or inside the application's local data folder when folder is empty.
QString storageFilePath(const QString& folder, const QString& fileName);

// Reads a stored JSON object; a row that does not parse is reported as unreadable_record.
QJsonObject parseStoredObject(const QByteArray& json, const QString& key);

}  // namespace trelva::storage
