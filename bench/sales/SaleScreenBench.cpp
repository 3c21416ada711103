// The sale screen's scan at store scale: from the scan field's submit (Enter) to the new row in
// the items model, with 100,000 products in a real database file, on the main thread with the
// database thread running. Reported as p50_us/p99_us/p999_us/max_us.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <vector>

#include "Percentiles.h"
#include "SeededCatalogue.h"
#include "sales/CatalogDialogModel.h"
#include "sales/SaleScreenModel.h"

using namespace trelva;
using namespace trelva::bench;

namespace {

void BM_ScanToNewLine(benchmark::State& state) {
    auto& f = fixture();
    await(f.catalog.load(), 600'000);
    StoreCatalogQueries queries(f.catalog);
    SaleScreenModel model(queries, f.clock, f.timers, [] { return 10.0; });
    QRandomGenerator random(11);
    // Warm the page cache with other products first.
    for (int i = 0; i < 2'000; ++i)
        await(f.catalog.lookupCode(ean(int(random.bounded(kProducts)))));

    std::vector<double> micros;
    QElapsedTimer clock;
    for (auto _ : state) {
        // A sale holds at most 500 lines: start a new one before that.
        if (model.cart().lines.size() == SaleScreenModel::kMaxLines)
            model.setCart({});
        const int before = model.items()->rowCount();
        model.editScan(ean(int(random.bounded(kProducts))));
        clock.start();
        model.submitScan();
        trelva::testing::eventually([&] { return model.items()->rowCount() != before; });
        micros.push_back(clock.nsecsElapsed() / 1000.0);
    }
    reportPercentiles(state, std::move(micros));
}
BENCHMARK(BM_ScanToNewLine)->Iterations(2'000)->Unit(benchmark::kMicrosecond);

}  // namespace
