// Peak resident memory of a process doing with the 100,000-product catalogue what the till does
// after its first sync: the word-search snapshot built, a pull page applied and the snapshot
// built again behind it, 50 scans (a 50-line sale) and a search typed letter by letter, all on
// the seeded database file of bench_sales. The peak is read from the kernel (VmHWM), reset
// once the seeded file is in place, so that it counts this work and the process around it
// (Qt, ICU, SQLite's page cache), not the seeding. Its own executable: no other benchmark has
// raised the peak before it.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QRandomGenerator>

#include "SeededCatalogue.h"

using namespace trelva;
using namespace trelva::bench;
using trelva::testing::await;

namespace {

// A field of /proc/self/status in megabytes (VmHWM: the peak; VmRSS: now).
double statusMegabytes(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const auto& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':')) {
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return 0;
}

void resetPeak() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly)) {
        clearRefs.write("5");
    }
}

QCoro::Task<> tillWork(Fixture& f) {
    co_await f.catalog.loadCurrent();
    co_await f.database.applyPull(productChanges(kProducts + 1), QStringLiteral("memory-1"));
    co_await f.catalog.search(QStringLiteral("ce"));  // the rebuild starts behind
    QRandomGenerator random(3);
    for (int line = 0; line < 50; ++line) {
        co_await f.catalog.lookupCode(ean(int(random.bounded(kProducts))));
    }
    co_await f.catalog.loadCurrent();
    const QString typed = QStringLiteral("cerveja pilsen serra");
    for (qsizetype length = 1; length <= typed.size(); ++length) {
        co_await f.catalog.search(typed.left(length));
    }
}

void BM_CataloguePeakMemory(benchmark::State& state) {
    auto& f = fixture();
    resetPeak();
    const double before = statusMegabytes("VmRSS");
    for (auto _ : state) {
        await(tillWork(f), 600'000);
    }
    state.counters["peak_rss_MB"] = statusMegabytes("VmHWM");
    state.counters["rss_after_MB"] = statusMegabytes("VmRSS");
    state.counters["rss_before_MB"] = before;
}
BENCHMARK(BM_CataloguePeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
