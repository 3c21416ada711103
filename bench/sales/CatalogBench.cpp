// Catalogue timings at store scale, as the sale screen calls them: on the main thread, with the
// database thread running. 100,000 products (three codes each, brands and categories), one
// default-list price per product and store prices for a tenth of them, in a real database
// file written through applyPull. Latencies are reported as p50_us/p99_us/p999_us/max_us, each
// next to the linear-scan baseline of the same run (baseline_*).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>
#include <memory>
#include <vector>

#include "Percentiles.h"
#include "SeededCatalogue.h"
#include "StarterData.h"
#include "catalog/CatalogStore.h"
#include "catalog/CatalogTestSupport.h"
#include "core/Clock.h"
#include "core/Timers.h"
#include "storage/CatalogKeys.h"
#include "storage/LocalDatabase.h"
#include "support/Await.h"

using namespace trelva;
using namespace trelva::catalog;
using namespace trelva::catalog::testing;
using trelva::bench::reportPercentiles;
using trelva::testing::await;
using namespace trelva::bench;

namespace {

qint64 residentBytes() {
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    statm.open(QIODevice::ReadOnly);
    return statm.readAll().split(' ').value(1).toLongLong() * 4096;
}

// The longest the main thread went without running its event loop while `task` ran: a 1 ms
// timer notes every turn.
template <typename T>
std::pair<T, double> awaitWatchingMainThread(QCoro::Task<T> task) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start();
    T result = await(std::move(task), 600'000);
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return {std::move(result), longest / 1e6};
}

// A new version of the search rows makes the next load build again.
QCoro::Task<CatalogStore::Snapshot> rebuild(Fixture& f, QString version) {
    co_await f.database.kvSet(storage::kSearchVersionKey, version);
    co_return co_await f.catalog.loadCurrent();
}

// The search rows alone, read a chunk at a time as the build reads them: the floor under the
// build's reading.
QCoro::Task<qsizetype> readSearchRows(Fixture& f) {
    qsizetype count = 0;
    std::optional<storage::SearchRowPosition> after;
    for (;;) {
        const auto rows = co_await f.database.productSearchRows(after, CatalogStore::kBuildChunk);
        count += rows.size();
        if (rows.size() < CatalogStore::kBuildChunk) {
            co_return count;
        }
        after = storage::SearchRowPosition{rows.last().collationKey, rows.last().id};
    }
}

void BM_SnapshotBuild(benchmark::State& state) {
    auto& f = fixture();
    int round = 0;
    std::vector<double> buildMs;
    double longestHoldMs = 0;
    qint64 snapshotBytes = 0;
    qint64 residentGrowth = 0;
    for (auto _ : state) {
        const qint64 before = residentBytes();
        QElapsedTimer clock;
        clock.start();
        auto [snapshot, holdMs] =
            awaitWatchingMainThread(rebuild(f, QStringLiteral("bench-%1").arg(++round)));
        buildMs.push_back(clock.nsecsElapsed() / 1e6);
        longestHoldMs = std::max(longestHoldMs, holdMs);
        snapshotBytes = snapshot->memoryBytes();
        if (round == 1) {
            residentGrowth = residentBytes() - before;  // no earlier snapshot to free
        }
    }
    state.counters["build_ms_max"] = *std::max_element(buildMs.begin(), buildMs.end());
    state.counters["build_ms_min"] = *std::min_element(buildMs.begin(), buildMs.end());
    state.counters["main_hold_ms_max"] = longestHoldMs;
    state.counters["snapshot_MB"] = snapshotBytes / 1e6;
    state.counters["rss_growth_MB"] = residentGrowth / 1e6;

    QElapsedTimer rowsClock;
    rowsClock.start();
    benchmark::DoNotOptimize(await(readSearchRows(f), 600'000));
    state.counters["rows_read_ms"] = rowsClock.nsecsElapsed() / 1e6;

    // Baseline: the product records themselves, read and held as the build did before the
    // search rows.
    const qint64 before = residentBytes();
    QElapsedTimer clock;
    clock.start();
    auto records = await(f.database.entitiesList(QStringLiteral("product")), 600'000);
    state.counters["baseline_read_ms"] = clock.nsecsElapsed() / 1e6;
    state.counters["baseline_records_MB"] = (residentBytes() - before) / 1e6;
}
BENCHMARK(BM_SnapshotBuild)->Iterations(3)->Unit(benchmark::kMillisecond);

template <typename Operation>
QCoro::Task<> timeEach(benchmark::State& state, const QStringList& inputs, Operation& operation,
                       std::vector<double>& micros) {
    QElapsedTimer clock;
    qsizetype n = 0;
    for (auto _ : state) {
        const QString input = inputs[n++ % inputs.size()];
        clock.start();
        benchmark::DoNotOptimize(co_await operation(input));
        micros.push_back(clock.nsecsElapsed() / 1000.0);
    }
}

// Times operation(input) awaited inside one coroutine, as the terminal's code awaits.
template <typename Operation>
void timedOperation(benchmark::State& state, const QStringList& inputs, Operation operation) {
    std::vector<double> micros;
    await(timeEach(state, inputs, operation, micros), 600'000);
    reportPercentiles(state, std::move(micros));
}

template <typename Body>
std::vector<double> timeSynchronously(int times, Body body) {
    std::vector<double> micros;
    QElapsedTimer clock;
    for (int i = 0; i < times; ++i) {
        clock.start();
        body(i);
        micros.push_back(clock.nsecsElapsed() / 1000.0);
    }
    return micros;
}

void BM_LookupCode(benchmark::State& state) {
    auto& f = fixture();
    await(f.catalog.loadCurrent(), 600'000);
    QRandomGenerator random(7);
    QStringList codes;
    for (int i = 0; i < 2'000; ++i) {
        codes.append(ean(int(random.bounded(kProducts))));
    }
    // Warm the page cache with lookups of other products first.
    for (int i = 0; i < 2'000; ++i) {
        await(f.catalog.lookupCode(ean(int(random.bounded(kProducts)))));
    }
    timedOperation(state, codes, [&](const QString& code) { return f.catalog.lookupCode(code); });

    // Baseline: the same codes found by scanning every product's code list in memory.
    const auto records = await(f.database.entitiesList(QStringLiteral("product")), 600'000);
    std::vector<QStringList> codeLists;
    for (const auto& record : records) {
        codeLists.push_back(record.value("codes").toVariant().toStringList());
    }
    reportPercentiles(
        state,
        timeSynchronously(200,
                          [&](int i) {
                              const QString key = storage::codeKey(codes[i]);
                              benchmark::DoNotOptimize(std::find_if(
                                  codeLists.begin(), codeLists.end(),
                                  [&](const QStringList& list) { return list.contains(key); }));
                          }),
        "baseline_");
}
BENCHMARK(BM_LookupCode)->Iterations(2'000)->Unit(benchmark::kMicrosecond);

// Scans as a store sees them while pulls arrive. Each round applies a pull page (every other
// one changing a product's price, the others adding a product with a new code) and scans that
// code at once, without awaiting the page: the scan queues behind it on the database thread.
// A keystroke then starts the word-search rebuild behind the pull (when it added a product: a
// price alone changes nothing word search reads), and scans go on until it is built (pull_*).
// Between rounds, once the rebuild is done, the same number of scans with nothing else going on
// give the steady figure of the same run (steady_*). `stale` counts scans that missed the new price
// or the new code (must stay 0).
struct AcrossPulls {
    std::vector<double> pull;
    std::vector<double> steady;
    int stale = 0;
    int rebuildsUnderScans = 0;
};

QCoro::Task<> timedScan(Fixture& f, QString code, std::vector<double>& micros,
                        std::optional<qint64> expectedCents, int* stale) {
    QElapsedTimer clock;
    clock.start();
    const auto hit = co_await f.catalog.lookupCode(code);
    micros.push_back(clock.nsecsElapsed() / 1000.0);
    if (expectedCents && (!hit || !hit->price || hit->price->amountCents != *expectedCents)) {
        ++*stale;
    }
}

QCoro::Task<> scanAcrossPulls(Fixture& f, int rounds, AcrossPulls& out) {
    QRandomGenerator random(11);
    const auto someCode = [&] { return ean(int(random.bounded(kProducts))); };
    for (int round = 0; round < rounds; ++round) {
        QList<QJsonObject> page;
        QString code;
        qint64 cents = 0;
        if (round % 2 == 0) {
            // A product without a store price, so that the general price is the one shown.
            const int n = 10 * int(random.bounded(kProducts / 10)) + 1;
            cents = 10'000 + round;
            page.append(change("price", uuidOf(2, 2 * n),
                               priceData(uuidOf(2, 2 * n), uuidOf(1, n), kList, cents,
                                         QJsonValue::Null, "2026-01-01T00:00:00.000Z")));
            code = ean(n);
        } else {
            const int n = kProducts + round;  // odd: no store price
            page = productChanges(n);
            cents = 499 + n % 5000;
            code = ean(n);
        }
        auto pulled = f.database.applyPull(page, QStringLiteral("across-%1").arg(round));
        co_await timedScan(f, code, out.pull, cents, &out.stale);
        co_await std::move(pulled);
        // A keystroke: answered from the previous snapshot, it starts the rebuild behind; the
        // scans go on until the rebuild is done (at least 49 of them).
        benchmark::DoNotOptimize(co_await f.catalog.search(QStringLiteral("cerveja")));
        auto building = f.catalog.loadCurrent();
        for (int i = 0; i < 49 || !building.isReady(); ++i) {
            co_await timedScan(f, someCode(), out.pull, std::nullopt, nullptr);
        }
        const auto built = co_await std::move(building);
        out.rebuildsUnderScans += built->version == QStringLiteral("across-%1").arg(round);
        for (int i = 0; i < 50; ++i) {
            co_await timedScan(f, someCode(), out.steady, std::nullopt, nullptr);
        }
    }
}

void BM_ScanAcrossPulls(benchmark::State& state) {
    auto& f = fixture();
    {
        // The first scan of a login: a new catalogue store, nothing read yet, and the
        // snapshot being built behind it as the workspace asks at login.
        CatalogStore fresh{f.database, f.clock, f.logger, [] { return std::optional(kStore); }};
        auto preparing = fresh.prepare();
        QElapsedTimer clock;
        clock.start();
        const auto hit = await(fresh.lookupCode(ean(4'321)));
        state.counters["first_scan_ms"] = clock.nsecsElapsed() / 1e6;
        if (!hit) {
            state.SkipWithError("first scan found nothing");
        }
        await(std::move(preparing), 600'000);
    }
    await(f.catalog.loadCurrent(), 600'000);
    QRandomGenerator random(5);
    for (int i = 0; i < 2'000; ++i) {
        await(f.catalog.lookupCode(ean(int(random.bounded(kProducts)))));
    }
    AcrossPulls out;
    for (auto _ : state) {
        await(scanAcrossPulls(f, 20, out), 600'000);
    }
    state.counters["stale"] = out.stale;
    state.counters["rebuilds"] = out.rebuildsUnderScans;
    reportPercentiles(state, std::move(out.pull), "pull_");
    reportPercentiles(state, std::move(out.steady), "steady_");
}
BENCHMARK(BM_ScanAcrossPulls)->Iterations(1)->Unit(benchmark::kMillisecond);

// The first `length` characters of product names, as typed into the catalogue dialog.
QStringList typedQueries(int length) {
    QRandomGenerator random{quint32(length)};
    QStringList queries;
    for (int i = 0; i < 200; ++i) {
        queries.append(
            storage::searchKey(productName(int(random.bounded(kProducts)))).left(length));
    }
    return queries;
}

void BM_Search(benchmark::State& state) {
    auto& f = fixture();
    const auto snapshot = await(f.catalog.loadCurrent(), 600'000);
    const auto queries = typedQueries(int(state.range(0)));
    timedOperation(state, queries, [&](const QString& query) { return f.catalog.search(query); });
    // The word match alone, then the baseline that sorts every candidate by the collator.
    reportPercentiles(
        state,
        timeSynchronously(
            200, [&](int i) { benchmark::DoNotOptimize(matchWords(*snapshot, queries[i], 30)); }),
        "match_");
    reportPercentiles(state,
                      timeSynchronously(3,
                                        [&](int i) {
                                            benchmark::DoNotOptimize(
                                                matchWordsBySorting(*snapshot, queries[i], 30));
                                        }),
                      "baseline_");
}
BENCHMARK(BM_Search)->DenseRange(1, 20)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
