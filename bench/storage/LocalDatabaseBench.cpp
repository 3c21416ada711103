// Local database timings on a catalogue-sized file: 100,000 products with 3 codes each,
// 300,000 prices and 100,000 outbox events. Latency benchmarks report percentiles as
// counters (microseconds); BM_Fsync4K is the bare 4 KiB write + fdatasync on the same disk.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <algorithm>
#include <vector>

#include "Percentiles.h"
#include "Timing.h"
#include "core/Timers.h"
#include "storage/Connection.h"
#include "storage/LocalDatabase.h"
#include "storage/LocalDatabaseSchema.h"
#include "support/Await.h"

using namespace trelva::storage;
using trelva::testing::await;

namespace {

constexpr int kProducts = 100'000;
constexpr int kPricesPerProduct = 3;
constexpr int kOutboxEvents = 100'000;
const QString kSeedFolder = QStringLiteral(TRELVA_BENCH_DATA_DIR "/seed");
const QString kWorkFolder = QStringLiteral(TRELVA_BENCH_DATA_DIR "/work");

QString productId(int n) {
    return QStringLiteral("0193b1f0-0000-7000-8000-%1").arg(n, 12, 10, QChar('0'));
}
QString barCode(int n, int which) {
    return QStringLiteral("789%1%2").arg(which).arg(n, 9, 10, QChar('0'));
}

QJsonObject productChange(int n) {
    return {{"entity", "product"},
            {"entityId", productId(n)},
            {"op", "upsert"},
            {"changedAt", "2026-12-15T10:00:00.000Z"},
            {"data", QJsonObject{{"id", productId(n)},
                                 {"name", QStringLiteral("Cerveja Artesanal Lote %1").arg(n)},
                                 {"sku", QStringLiteral("SKU-%1").arg(n)},
                                 {"unit", "UN"},
                                 {"active", true},
                                 {"codes", QJsonArray{QJsonObject{{"code", barCode(n, 1)}},
                                                      QJsonObject{{"code", barCode(n, 2)}}}}}}};
}

QJsonObject priceChange(int n, int which) {
    const QString id = QStringLiteral("%1-%2").arg(productId(n)).arg(which);
    return {{"entity", "price"},
            {"entityId", id},
            {"op", "upsert"},
            {"changedAt", "2026-12-15T10:00:00.000Z"},
            {"data", QJsonObject{{"id", id},
                                 {"productId", productId(n)},
                                 {"priceListId", QStringLiteral("pl-%1").arg(which)},
                                 {"priceCents", 499 + which}}}};
}

QJsonObject outboxEvent(const QString& id, const QJsonObject& payload) {
    return {{"id", id},
            {"deviceId", "dev-1"},
            {"type", "sale.completed"},
            {"schemaVersion", 1},
            {"clientTs", "2026-12-15T12:00:00.000Z"},
            {"createdAt", "2026-12-15T12:00:00.000Z"},
            {"payload", payload},
            {"status", "sent"},
            {"sentAt", "2026-12-15T12:00:01.000Z"},
            {"error", QJsonValue::Null}};
}

// A sale of 8 items as the sale service writes it, about 3 KB in all.
LedgerCommit saleCommit(int n) {
    const QString sale =
        QStringLiteral("0194a000-%1-7000-8000-000000000000").arg(n, 4, 16, QChar('0'));
    QJsonArray items;
    for (int i = 0; i < 8; ++i) {
        items.append(QJsonObject{{"lineId", QStringLiteral("line-%1").arg(i)},
                                 {"productId", productId(i)},
                                 {"description", "Cerveja Artesanal Lote"},
                                 {"quantityThousandths", 2000},
                                 {"unitPriceCents", 499},
                                 {"totalCents", 998}});
    }
    const QJsonObject payload{{"saleId", sale}, {"items", items}, {"totalCents", 7984}};
    auto event = outboxEvent("e-" + sale, payload);
    event.insert("status", "pending");
    event.insert("sentAt", QJsonValue::Null);
    return {.records = {QJsonObject{{"id", sale},
                                    {"kind", "sale"},
                                    {"deviceId", "dev-1"},
                                    {"cashSessionId", "cs-1"},
                                    {"at", "2026-12-15T12:00:00.000Z"},
                                    {"data", payload}},
                        QJsonObject{{"id", "fiscal:" + sale},
                                    {"kind", "fiscal"},
                                    {"deviceId", "dev-1"},
                                    {"cashSessionId", "cs-1"},
                                    {"at", "2026-12-15T12:00:00.000Z"},
                                    {"data", QJsonObject{{"status", "pending"}}}}},
            .events = {event}};
}

void buildSeed() {
    const QString done = kSeedFolder + "/complete";
    if (QFile::exists(done)) {
        return;
    }
    QDir(kSeedFolder).removeRecursively();
    trelva::core::QtTimers timers;
    LocalDatabaseOptions options;
    options.folder = kSeedFolder;
    LocalDatabase database(timers, options);
    QList<QJsonObject> page;
    const auto flush = [&](bool last) {
        if (page.size() >= 5'000 || (last && !page.isEmpty())) {
            await(database.applyPull(page, "seed"), 600'000);
            page.clear();
        }
    };
    for (int n = 0; n < kProducts; ++n) {
        page.append(productChange(n));
        for (int which = 0; which < kPricesPerProduct; ++which) {
            page.append(priceChange(n, which));
        }
        flush(false);
    }
    flush(true);
    await(database.close());
    {
        Connection connection(database.filePath());
        connection.transaction([&] {
            for (int n = 0; n < kOutboxEvents; ++n) {
                storeOutboxRecord(connection,
                                  outboxEvent(QStringLiteral("0190%1-0000-7000-8000-000000000000")
                                                  .arg(n, 4, 16, QChar('0')),
                                              QJsonObject{{"n", n}}));
            }
        });
        connection.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    QFile marker(done);
    marker.open(QIODevice::WriteOnly);
}

// A fresh copy of the seed for this run, so that runs do not grow the seed.
QString copySeed() {
    buildSeed();
    QDir(kWorkFolder).removeRecursively();
    QDir().mkpath(kWorkFolder);
    QFile::copy(kSeedFolder + "/trelva-pdv.sqlite3", kWorkFolder + "/trelva-pdv.sqlite3");
    return kWorkFolder;
}

std::unique_ptr<LocalDatabase> openDatabase(trelva::core::Timers& timers, const QString& folder,
                                            qsizetype parsedOutboxRecords) {
    LocalDatabaseOptions options;
    options.folder = folder;
    options.parsedOutboxRecords = parsedOutboxRecords;
    return std::make_unique<LocalDatabase>(timers, options);
}

struct Fixture {
    trelva::core::QtTimers timers;
    QString folder = copySeed();
    std::unique_ptr<LocalDatabase> database =
        openDatabase(timers, folder, LocalDatabaseOptions{}.parsedOutboxRecords);
    // The same file through a database that keeps no record parsed.
    std::unique_ptr<LocalDatabase> parsingEveryTime = openDatabase(timers, folder, 0);
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

using trelva::bench::timed;
using trelva::bench::timedOperation;

void BM_Fsync4K(benchmark::State& state) {
    QDir().mkpath(kWorkFolder);
    trelva::bench::timeBareDurableWrite(state, kWorkFolder + "/fsync-probe");
}

int nextSale = 0;

void BM_LedgerCommitSale(benchmark::State& state) {
    auto& database = *fixture().database;
    timedOperation(
        state, [](int) { return saleCommit(nextSale++); },
        [&](LedgerCommit commit) { return database.ledgerCommit(std::move(commit), true); });
}

// Lookups visit products in a scattered order that repeats none of them.
int scatteredProduct(int n) {
    return (n * 7919) % kProducts;
}

// Lookups are timed on a connection whose page cache is full, as on a terminal that has been
// selling for a while: the first few thousand page reads of a process also pay for the first
// use of the cache's memory, which costs more than the read on some virtual machines. The
// warm-up looks up other products than the timed lookups, which still find their rows outside
// the cache almost every time (the file is over ten times the cache).
constexpr int kWarmUpLookups = 10'000;

void warmUpLookups() {
    static const bool warm = [] {
        auto& database = *fixture().database;
        for (int n = kProducts - kWarmUpLookups; n < kProducts; ++n) {
            await(database.productsByCode(barCode(scatteredProduct(n), 2)));
            await(database.pricesOfProduct(productId(scatteredProduct(n))));
        }
        return true;
    }();
    Q_UNUSED(warm);
}

void BM_ProductsByCode(benchmark::State& state) {
    warmUpLookups();
    auto& database = *fixture().database;
    timedOperation(
        state, [](int n) { return barCode(scatteredProduct(n), 2); },
        [&](QString code) { return database.productsByCode(std::move(code)); });
}

void BM_PricesOfProduct(benchmark::State& state) {
    warmUpLookups();
    auto& database = *fixture().database;
    timedOperation(
        state, [](int n) { return productId(scatteredProduct(n)); },
        [&](QString id) { return database.pricesOfProduct(std::move(id)); });
}

// The sync engine lists the same pending events again until the server takes them.
// state.range(0) == 0: every listing parses every record, as the first one after a start does.
void BM_OutboxListPending500(benchmark::State& state) {
    auto& database = *fixture().database;
    // Pending events of the commits above sit among the sent ones; top up to at least 500.
    while (await(database.outboxListPending("dev-1", 500)).size() < 500) {
        await(database.ledgerCommit(saleCommit(nextSale++)));
    }
    auto& lister = state.range(0) == 0 ? *fixture().parsingEveryTime : database;
    timedOperation(
        state, [](int) { return QStringLiteral("dev-1"); },
        [&](QString device) { return lister.outboxListPending(std::move(device), 500); });
}

void BM_ApplyPull200(benchmark::State& state) {
    auto& database = *fixture().database;
    timedOperation(
        state,
        [](int n) {
            QList<QJsonObject> page;
            for (int i = 0; i < 50; ++i) {
                const int product = (n * 50 + i) % kProducts;
                page.append(productChange(product));
                for (int which = 0; which < kPricesPerProduct; ++which) {
                    page.append(priceChange(product, which));
                }
            }
            return std::pair{page, QStringLiteral("cursor-%1").arg(n)};
        },
        [&](std::pair<QList<QJsonObject>, QString> pull) {
            return database.applyPull(std::move(pull.first), std::move(pull.second));
        });
}

BENCHMARK(BM_Fsync4K)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LedgerCommitSale)->Iterations(300)->Unit(benchmark::kMicrosecond);
// 1,000 sales back to back: p999_us shows whether a checkpoint ever stalls a sale.
BENCHMARK(BM_LedgerCommitSale)
    ->Name("BM_LedgerCommit1000Sales")
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProductsByCode)->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PricesOfProduct)->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OutboxListPending500)
    ->ArgName("keepParsed")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplyPull200)->Iterations(100)->Unit(benchmark::kMicrosecond);

}  // namespace
