// The sale screen at store scale, with 100,000 products in a real database file, on the main
// thread with the database thread running: from the scan field's submit (Enter) to the new row in
// the items model, and from a keystroke in the catalogue dialog to its results on show. Reported
// as p50_us/p99_us/p999_us/max_us.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>
#include <optional>
#include <vector>

#include "Percentiles.h"
#include "SeededCatalogue.h"
#include "catalog/CatalogDialogModel.h"
#include "sales/SaleScreenModel.h"
#include "storage/CatalogKeys.h"

using namespace trelva;
using namespace trelva::bench;

namespace {

void BM_ScanToNewLine(benchmark::State& state) {
    auto& f = fixture();
    await(f.catalog.load(), 600'000);
    catalog::StoreCatalogQueries queries(f.catalog, f.logger);
    sales::SaleScreenModel model(
        queries, f.clock, f.timers, [] { return 10.0; }, f.logger);
    QRandomGenerator random(11);
    // Warm the page cache with other products first.
    for (int i = 0; i < 2'000; ++i)
        await(f.catalog.lookupCode(ean(int(random.bounded(kProducts)))));

    std::vector<double> micros;
    QElapsedTimer clock;
    for (auto _ : state) {
        // A sale holds at most 500 lines: start a new one before that.
        if (model.cart().lines.size() == sales::SaleScreenModel::kMaxLines)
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

// What operators type into the search dialog: a word or two of a name, a brand, a pack, with
// and without accents and capitals; a few find nothing (a drink the store does not sell, a typo).
const QStringList kTypedSearches{
    "cerveja pilsen", "Cerveja Puro Malte", "cachaça ouro", "cachaca ouro", "ÁGUA MINERAL",
    "agua min",       "Energético Limão",   "vinho tinto",  "serra azul",   "Monte Dourado",
    "long neck",      "lata 350ml",         "suco laranja", "Vodka Maçã",   "whisky premium",
    "pils lata",      "gin tônica",         "cervja",       "chopp barril", "espumante sec"};

// Two neighbouring words of a random product's name, typed as named, in capitals, or plain
// lower case without accents.
QString wordsOfAProduct(QRandomGenerator& random) {
    const auto words = productName(int(random.bounded(kProducts))).split(u' ');
    const int first = int(random.bounded(words.size() - 1));
    const QString typed = words[first] + u' ' + words[first + 1];
    switch (random.bounded(3)) {
        case 0:
            return typed;
        case 1:
            return typed.toUpper();
        default:
            return storage::searchKey(typed);
    }
}

// Every text the operator types, letter by letter, into a freshly opened dialog; the first
// keystroke after each opening starts the next text.
struct Keystroke {
    bool opensDialog = false;
    QString query;
};

std::vector<Keystroke> keystrokes(qsizetype count) {
    QRandomGenerator random(18);
    std::vector<Keystroke> typed;
    for (int text = 0; qsizetype(typed.size()) < count; ++text) {
        const QString search = text % 2 == 0 ? kTypedSearches[(text / 2) % kTypedSearches.size()]
                                             : wordsOfAProduct(random);
        for (qsizetype length = 1; length <= search.size(); ++length) {
            typed.push_back({.opensDialog = length == 1, .query = search.left(length)});
        }
    }
    typed.resize(count);
    return typed;
}

void BM_CatalogKeystroke(benchmark::State& state) {
    auto& f = fixture();
    await(f.catalog.load(), 600'000);
    // Warm the database connection and the page cache with other searches first.
    QRandomGenerator random(180);
    for (int i = 0; i < 200; ++i)
        await(f.catalog.search(wordsOfAProduct(random)));
    catalog::StoreCatalogQueries queries(f.catalog, f.logger);
    catalog::CatalogDialogModel model;
    model.setCatalog(&queries);
    model.setMode(QStringLiteral("search"));

    QElapsedTimer clock;
    std::optional<double> appliedMicros;
    bool answered = false;
    // The dialog reads what it shows when the results change: the rows, the detail panel and
    // the message (no result, not synchronised). The time stops once it has them.
    QObject::connect(&model, &catalog::CatalogDialogModel::resultsChanged, [&] {
        benchmark::DoNotOptimize(model.results());
        benchmark::DoNotOptimize(model.detail());
        benchmark::DoNotOptimize(model.message());
        appliedMicros = clock.nsecsElapsed() / 1000.0;
    });
    QObject::connect(&model, &catalog::CatalogDialogModel::answerArrived, [&] { answered = true; });
    // The main thread sleeps in its event loop meanwhile, as in the program: a polling loop
    // would take a core from the database thread.
    const auto awaitAnswer = [&] {
        if (!answered) {
            QEventLoop loop;
            QTimer deadline;
            deadline.setSingleShot(true);
            QObject::connect(&model, &catalog::CatalogDialogModel::answerArrived, &loop,
                             &QEventLoop::quit);
            QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
            deadline.start(30'000);
            loop.exec();
        }
        answered = false;
    };

    const auto typed = keystrokes(state.max_iterations);
    std::vector<double> micros;
    micros.reserve(typed.size());
    size_t next = 0;
    for (auto _ : state) {
        const auto& keystroke = typed[next++];
        if (keystroke.opensDialog) {
            state.PauseTiming();
            model.open();
            awaitAnswer();
            state.ResumeTiming();
        }
        appliedMicros.reset();
        clock.start();
        model.setQuery(keystroke.query);
        awaitAnswer();
        if (!appliedMicros) {
            state.SkipWithError("a keystroke's answer was not applied");
            break;
        }
        micros.push_back(*appliedMicros);
    }
    reportPercentiles(state, std::move(micros));
}
BENCHMARK(BM_CatalogKeystroke)->Iterations(2'000)->Unit(benchmark::kMicrosecond);

}  // namespace
