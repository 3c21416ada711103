/*
 * Turns a failure reported by SQLite into a StorageError, so that callers branch on a short
 * machine code while the engine's text and number stay available for diagnosis.
 */
#include "storage/StorageError.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

namespace trelva::storage {

namespace {

QString codeOfEngineResult(int extendedCode) {
    // The low byte of an extended result code is its primary code: SQLITE_IOERR_READ is 266, and
    // 266 & 0xff is 10, SQLITE_IOERR, which gives io_failed.
    switch (extendedCode & 0xff) {
        case SQLITE_READONLY:
        case SQLITE_PERM:
            return QStringLiteral("read_only");
        case SQLITE_FULL:
            return QStringLiteral("disk_full");
        case SQLITE_IOERR:
            return QStringLiteral("io_failed");
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return QStringLiteral("corrupt");
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return QStringLiteral("busy");
        case SQLITE_CANTOPEN:
            return QStringLiteral("open_failed");
        default:
            return QStringLiteral("storage_failed");
    }
}

}  // namespace

// The base class is initialized before the members, so the message reads code before it is moved
// into m_code.
StorageError::StorageError(QString code, const QString& detail, int engineCode)
    : std::runtime_error(("storage_" + code + ": " + detail).toStdString()),
      m_code(std::move(code)),
      m_detail(detail),
      m_engineCode(engineCode) {}

StorageError StorageError::fromEngine(const SQLite::Exception& error) {
    const int extended = error.getExtendedErrorCode();
    return StorageError(codeOfEngineResult(extended), QString::fromUtf8(error.what()), extended);
}

}  // namespace trelva::storage
