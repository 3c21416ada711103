#pragma once

#include <QString>
#include <stdexcept>

namespace SQLite {
class Exception;
}

namespace trelva::storage {

// A failed storage operation. code() is a machine code:
//   read_only        the database file or its folder cannot be written
//   disk_full        the disk (or the database's page limit) is full
//   io_failed        the operating system reported an I/O error
//   corrupt          the file is damaged or not a database
//   busy             another program holds the file locked
//   open_failed      the file cannot be opened or created
//   version_too_new  the file was written by a newer version of the terminal
//   invalid_record   a record to write lacks its key
//   unreadable_record a stored row does not parse
//   storage_failed   any other engine failure
//   closed           the database was closed before the operation ran
//   collation_unavailable the system's ICU cannot open the pt-BR collation
// The transaction of the failed operation has been rolled back: nothing of it is stored.
class StorageError : public std::runtime_error {
public:
    StorageError(QString code, const QString& detail, int engineCode = 0);

    const QString& code() const { return m_code; }
    const QString& detail() const { return m_detail; }
    // SQLite's extended result code, or 0 when the failure did not come from the engine.
    int engineCode() const { return m_engineCode; }

    static StorageError fromEngine(const SQLite::Exception& error);

private:
    QString m_code;
    QString m_detail;
    int m_engineCode;
};

}  // namespace trelva::storage
