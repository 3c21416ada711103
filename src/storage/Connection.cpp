#include "storage/Connection.h"

#include <sqlite3.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>
#include <stdexcept>

#include "storage/StorageError.h"

namespace trelva::storage {

namespace {

std::string withFolder(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    return QFile::encodeName(path).toStdString();
}

constexpr int kBusyTimeoutMs = 5000;
// While switching to the log: how long one attempt waits, and the pause between attempts.
constexpr int kWalSwitchAttemptMs = 20;
constexpr int kWalSwitchPauseMs = 2;

int onWalCommit(void* connection, sqlite3*, const char*, int frames) {
    static_cast<Connection*>(connection)->noteWalFrames(frames);
    return SQLITE_OK;
}

}  // namespace

Connection::Query::Query(SQLite::Statement& statement, bool& inUse)
    : m_statement(&statement), m_inUse(&inUse) {
    if (inUse) {
        throw std::logic_error("statement already in use by a live query: " + statement.getQuery());
    }
    inUse = true;
}

Connection::Query::~Query() {
    *m_inUse = false;
    try {
        m_statement->reset();
    } catch (...) {
        // reset() repeats the last step's error, which was already reported to the caller.
    }
    try {
        m_statement->clearBindings();
    } catch (...) {
        // Clearing bindings cannot fail on a valid statement; a destructor must not throw.
    }
}

Connection::Query& Connection::Query::bind(int index, const QString& text) {
    m_statement->bind(index, text.toStdString());
    return *this;
}

Connection::Query& Connection::Query::bind(int index, const QByteArray& utf8) {
    m_statement->bind(index, utf8.toStdString());
    return *this;
}

Connection::Query& Connection::Query::bindBlob(int index, const QByteArray& bytes) {
    m_statement->bind(index, bytes.constData(), static_cast<int>(bytes.size()));
    return *this;
}

Connection::Query& Connection::Query::bind(int index, qint64 number) {
    m_statement->bind(index, static_cast<int64_t>(number));
    return *this;
}

Connection::Query& Connection::Query::bind(int index, const std::optional<QString>& text) {
    if (text) {
        return bind(index, *text);
    }
    m_statement->bind(index);
    return *this;
}

int Connection::Query::run() {
    return m_statement->exec();
}

QString Connection::Query::text(int column) const {
    const auto value = m_statement->getColumn(column);
    return QString::fromUtf8(static_cast<const char*>(value.getBlob()), value.getBytes());
}

std::optional<QString> Connection::Query::optionalText(int column) const {
    if (isNull(column)) {
        return std::nullopt;
    }
    return text(column);
}

QByteArray Connection::Query::bytes(int column) const {
    const auto value = m_statement->getColumn(column);
    return QByteArray(static_cast<const char*>(value.getBlob()), value.getBytes());
}

qint64 Connection::Query::integer(int column) const {
    return m_statement->getColumn(column).getInt64();
}

bool Connection::Query::isNull(int column) const {
    return m_statement->getColumn(column).isNull();
}

Connection::Connection(const QString& path)
    : m_database(withFolder(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
    // Another program (support staff's sqlite3 shell) may hold the file for a moment.
    m_database.setBusyTimeout(kBusyTimeoutMs);
}

void Connection::enableWriteAheadLog() {
    // A short wait per attempt: when the other connection has already switched, this one
    // waits on a lock the other keeps for as long as it is open, and only a new attempt sees
    // the switched file.
    m_database.setBusyTimeout(kWalSwitchAttemptMs);
    const QDeadlineTimer deadline(kBusyTimeoutMs);
    for (;;) {
        try {
            SQLite::Statement pragma(m_database, "PRAGMA journal_mode = WAL");
            if (pragma.executeStep() && pragma.getColumn(0).getString() == "wal") {
                break;
            }
            // SQLite answers with the old mode when it could not switch.
            if (deadline.hasExpired()) {
                throw SQLite::Exception("cannot switch to the write-ahead log", SQLITE_BUSY);
            }
        } catch (const SQLite::Exception& error) {
            if ((error.getErrorCode() & 0xff) != SQLITE_BUSY || deadline.hasExpired()) {
                m_database.setBusyTimeout(kBusyTimeoutMs);
                throw;
            }
        }
        QThread::msleep(kWalSwitchPauseMs);
    }
    m_database.setBusyTimeout(kBusyTimeoutMs);
}

void Connection::trackWalFrames() {
    sqlite3_wal_hook(m_database.getHandle(), &onWalCommit, this);
}

Connection::Query Connection::query(const char* sql) {
    auto& slot = m_statements[sql];
    if (!slot.statement) {
        slot.statement = std::make_unique<SQLite::Statement>(m_database, sql);
    }
    return Query(*slot.statement, slot.inUse);
}

void Connection::rollbackQuietly() noexcept {
    // After some failures (a full disk, an I/O error) SQLite has already rolled back.
    if (sqlite3_get_autocommit(m_database.getHandle()) == 0) {
        sqlite3_exec(m_database.getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

QString storageFilePath(const QString& folder, const QString& fileName) {
    return QDir(folder.isEmpty()
                    ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                    : folder)
        .filePath(fileName);
}

QJsonObject parseStoredObject(const QByteArray& json, const QString& key) {
    // Stored records are always objects, so the text is parsed as it is, without the wrapping
    // that a scalar would need.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw StorageError(QStringLiteral("unreadable_record"), key);
    }
    return document.object();
}

}  // namespace trelva::storage
