// Records as the local database reads them back from its file, whatever the file holds: the
// first byte picks the store (outbox, ledger, key-value, catalogue entities) and whether the
// row holds text or a blob; the rest is put into one row of that store behind the database's
// back, then read through LocalDatabase. A read gives what parsing the row gives, or fails as
// StorageError unreadable_record; the outbox is listed twice, the second time through its
// parsed-record cache.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QTemporaryDir>
#include <memory>

#include "core/Json.h"
#include "core/Timers.h"
#include "fuzz/FuzzSupport.h"
#include "storage/LocalDatabase.h"
#include "storage/StorageError.h"
#include "support/Await.h"
#include "support/FakeTime.h"

namespace {

using namespace trelva::storage;
using trelva::fuzzing::require;
using trelva::testing::await;

const QString kDevice = QStringLiteral("dev-1");

struct Fixture {
    QTemporaryDir folder;
    trelva::core::FakeTimers timers;
    std::unique_ptr<LocalDatabase> database;
    std::unique_ptr<SQLite::Database> writer;  // writes rows behind the database's back

    Fixture() {
        database =
            std::make_unique<LocalDatabase>(timers, LocalDatabaseOptions{.folder = folder.path()});
        await(database->kvGet(QStringLiteral("created")));  // creates the schema
        writer = std::make_unique<SQLite::Database>(database->filePath().toStdString(),
                                                    SQLite::OPEN_READWRITE);
        writer->exec("PRAGMA synchronous = OFF");  // a lost row here costs nothing
    }
};

Fixture* fixture = nullptr;

void putRow(const char* sql, const QByteArray& stored, bool asBlob) {
    SQLite::Statement statement(*fixture->writer, sql);
    if (asBlob) {
        statement.bind(1, stored.constData(), static_cast<int>(stored.size()));
    } else {
        statement.bind(1, stored.toStdString());
    }
    statement.exec();
}

// What a read must give: the record when the row parses as one, else unreadable_record.
template <class T, class Read>
void expectRead(const std::optional<T>& parsed, Read read) {
    try {
        const T got = read();
        require(parsed.has_value(), "an unparsable row was read");
        require(got == *parsed, "a row was read as another record");
    } catch (const StorageError& error) {
        require(!parsed.has_value(), "a parsable row was refused");
        require(error.code() == QLatin1StringView("unreadable_record"),
                "an unreadable row failed with another code");
    }
}

template <class T>
T found(const std::optional<T>& row) {
    require(row.has_value(), "the row was not found");
    return *row;
}

QJsonObject onlyRecord(const QList<QJsonObject>& records) {
    require(records.size() == 1, "the row was not listed exactly once");
    return records.first();
}

void readOutbox(const QByteArray& stored, bool asBlob) {
    putRow(
        "INSERT OR REPLACE INTO outbox (id, device_id, status, type, record)"
        " VALUES ('evt-1', 'dev-1', 'pending', 'sale.completed', ?)",
        stored, asBlob);
    const auto parsed = trelva::core::parseJsonObject(stored);
    for (int listing = 0; listing < 2; ++listing) {
        expectRead(parsed,
                   [] { return onlyRecord(await(fixture->database->outboxListPending(kDevice))); });
    }
}

void readLedger(const QByteArray& stored, bool asBlob) {
    putRow(
        "INSERT OR REPLACE INTO ledger (id, device_id, kind, cash_session_id, at, record)"
        " VALUES ('sale-1', 'dev-1', 'sale', 'cash-1', '2026-03-01T12:00:00.000Z', ?)",
        stored, asBlob);
    const auto parsed = trelva::core::parseJsonObject(stored);
    expectRead(parsed,
               [] { return found(await(fixture->database->ledgerGet(QStringLiteral("sale-1")))); });
    expectRead(parsed, [] {
        return onlyRecord(await(fixture->database->ledgerList(kDevice, QStringLiteral("sale"))));
    });
}

void readKeyValue(const QByteArray& stored, bool asBlob) {
    putRow("INSERT OR REPLACE INTO kv (key, value) VALUES ('settings', ?)", stored, asBlob);
    expectRead(trelva::core::parseJson(stored),
               [] { return found(await(fixture->database->kvGet(QStringLiteral("settings")))); });
}

void readEntity(const QByteArray& stored, bool asBlob) {
    putRow(
        "INSERT OR REPLACE INTO entities (key, record, entity, name_key, ref_id)"
        " VALUES ('brand:b1', ?, 'brand', 'marca', NULL)",
        stored, asBlob);
    expectRead(trelva::core::parseJsonObject(stored), [] {
        return onlyRecord(await(fixture->database->entitiesList(QStringLiteral("brand"))));
    });
}

using Reader = void (*)(const QByteArray&, bool);
constexpr Reader kReaders[] = {readOutbox, readLedger, readKeyValue, readEntity};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    trelva::fuzzing::startApplication();
    fixture = new Fixture;  // lives as long as the process: the fuzzer never returns
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const QByteArray stored = trelva::fuzzing::bytesOf(data + 1, size - 1);
    kReaders[data[0] % std::size(kReaders)](stored, (data[0] / std::size(kReaders)) % 2 == 1);
    return 0;
}
