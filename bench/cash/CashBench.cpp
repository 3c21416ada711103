/*
 * Measures how long the cash session service takes to compute the expected amounts and the summary
 * of a busy session beside a long history. BusyTerminal fills a test application's ledger with
 * sales and fiscal records, committed in batches straight to the database, while the measured
 * session itself is opened through the service. reportCalls then times repeated calls and
 * publishes their percentiles as counters. A plain listing of the session's sales is timed as
 * well, to show how much of the cost is reading.
 */
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QUuid>
#include <algorithm>
#include <vector>

#include "app/TestApplication.h"
#include "cash/CashSessionService.h"
#include "core/Timestamp.h"
#include "storage/LedgerRecord.h"

using namespace trelva;
using trelva::testing::await;

namespace {

constexpr int kSessionSales = 1'000;
constexpr int kEarlierSales = 100'000;
constexpr int kEarlierSessions = 100;  // a thousand sales each, like the one measured
// Ten minutes per await, so that a slow machine does not run into a timeout while the ledger is
// being filled.
constexpr int kAwaitMs = 600'000;

QString newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A terminal whose ledger holds 100,000 sales of earlier sessions, each with its fiscal
// record, and an open session of 1,000 sales, on a real database file.
class BusyTerminal {
public:
    // The history goes in first, under session ids that are never opened through the service. The
    // measured session is then opened for real, because its generated id is needed by the sales
    // and movements that follow.
    BusyTerminal() {
        for (int i = 0; i < kEarlierSessions; ++i) {
            writeSession(newUuid(), kEarlierSales / kEarlierSessions);
        }
        m_session = await(m_cash.open(m_deviceId, {newUuid(), QStringLiteral("Ana"), {}}, 10'000),
                          kAwaitMs);
        writeSession(m_session.id, kSessionSales);
        // Twenty supplies of 1,000 cents add 20,000 to the opening 10,000, so the session has cash
        // movements to account for besides its sales. The operator passed along carries the
        // cash:supply permission.
        for (int i = 0; i < 20; ++i) {
            await(m_cash.addMovement(
                {m_deviceId,
                 m_session.id,
                 domain::CashMovementType::Supply,
                 1'000,
                 QStringLiteral("troco"),
                 {newUuid(), QStringLiteral("Ana"), {QStringLiteral("cash:supply")}},
                 {}}));
        }
    }

    cash::CashSessionService& cash() { return m_cash; }
    const QString& deviceId() const { return m_deviceId; }
    const QString& sessionId() const { return m_session.id; }
    storage::LocalDatabase& db() { return m_app.db(); }

private:
    // A sale as the sale service stores it: three items with their receipt lines.
    QJsonObject saleData(const QString& saleId, const QString& sessionId, int number,
                         const QString& at) const {
        QJsonArray items;
        QJsonArray lines;
        for (int i = 0; i < 3; ++i) {
            // The item and its receipt line share this id, which ties the two arrays together; it
            // is new for each item, so products do not repeat between sales.
            const QString productId = newUuid();
            items.append(QJsonObject{{"productId", productId},
                                     {"code", QStringLiteral("789100000%1").arg(i)},
                                     {"quantity", 1},
                                     {"unitPriceCents", 1'000},
                                     {"discountCents", 0},
                                     {"totalCents", 1'000},
                                     {"priceListId", m_priceListId}});
            lines.append(QJsonObject{{"productId", productId},
                                     {"name", QStringLiteral("Cerveja lata 350 ml %1").arg(i)},
                                     {"sku", QStringLiteral("CERV-%1").arg(i)},
                                     {"packFactor", 1}});
        }
        // The amounts are what was handed over, before change: 2,500 in cash less 300 change, plus
        // 800 by card, settles the 3,000 total.
        const QJsonArray payments{
            QJsonObject{{"method", "cash"}, {"amountCents", 2'500}, {"changeCents", 300}},
            QJsonObject{{"method", "debit"}, {"amountCents", 800}, {"changeCents", 0}}};
        const QJsonObject sale{
            {"id", saleId},           {"cashSessionId", sessionId},
            {"items", items},         {"discountCents", number % 7 == 0 ? 100 : 0},
            {"totalCents", 3'000},    {"payments", payments},
            {"fiscalMode", "normal"}, {"operatorUserId", m_operatorId},
            {"completedAt", at}};
        return {{"number", number},
                {"sale", sale},
                {"lines", lines},
                {"operatorName", "Ana"},
                {"storeName", "Loja Centro"},
                {"terminalName", "Caixa 1"}};
    }

    // Stamps the terminal's device id on the record; the session id passed here is what lets a
    // listing pick out one session's records.
    QJsonObject record(const QString& id, QLatin1StringView kind, const QString& sessionId,
                       const QString& at, QJsonObject data) const {
        return storage::LedgerRecord{id, QString(kind), m_deviceId, sessionId, at, std::move(data)}
            .toJson();
    }

    // Writes the sales in commits of up to 500, each sale next to its fiscal record. A session of
    // 1,000 takes two commits of 1,000 records; 1,200 sales would end with a commit of 200 sales.
    void writeSession(const QString& sessionId, int sales) {
        constexpr int kPerCommit = 500;
        for (int done = 0; done < sales; done += kPerCommit) {
            storage::LedgerCommit commit;
            for (int i = done; i < std::min(sales, done + kPerCommit); ++i) {
                // Sale ids are UUIDv7, as the sale service takes them: a session's records
                // sit together in the ledger's id order.
                const QString saleId = m_app.services().idFactory->newId();
                // The counter runs on across sessions and is raised before use, so it adds one
                // more millisecond to the clock's reading for each sale. The next statement uses
                // the same value as the sale number, so the two must stay in this order.
                const QString at = core::toIsoUtc(m_app.clock->nowMs() + ++m_written);
                commit.records.append(record(saleId, storage::ledger_kinds::sale, sessionId, at,
                                             saleData(saleId, sessionId, m_written, at)));
                // The prefix keeps this id apart from the sale's own while still being derivable
                // from it. The index i runs over the whole session, so every tenth sale is
                // pending: 100 of 1,000.
                commit.records.append(record(QStringLiteral("fiscal:") + saleId,
                                             storage::ledger_kinds::fiscal, sessionId, at,
                                             {{"saleId", saleId},
                                              {"mode", "normal"},
                                              {"status", i % 10 == 0 ? "pending" : "authorized"},
                                              {"document", QJsonValue::Null},
                                              {"error", QJsonValue::Null}}));
            }
            // Waiting here finishes one batch before the next is built, so no more than one batch
            // is in flight.
            await(m_app.db().ledgerCommit(std::move(commit)), kAwaitMs);
        }
    }

    // Must stay above m_cash, which is initialised from its database and services; being declared
    // first, it is also destroyed last.
    app::testing::TestApplication m_app;
    cash::CashSessionService m_cash{{.db = m_app.db(),
                                     .outbox = *m_app.services().outbox,
                                     .settings = *m_app.services().settings,
                                     .sync = *m_app.services().sync,
                                     .clock = *m_app.services().clock,
                                     .idFactory = *m_app.services().idFactory,
                                     .logger = *m_app.logger}};
    // These ids are set by their initialisers before the constructor body runs, which matters
    // because writeSession already uses them there.
    const QString m_deviceId = newUuid();
    const QString m_priceListId = newUuid();
    const QString m_operatorId = newUuid();
    cash::CashSession m_session;
    int m_written = 0;
};

// Times each call as a screen awaits it; reports the median and the 95th percentile.
template <typename Call>
void reportCalls(benchmark::State& state, const std::string& name, int calls, Call call) {
    std::vector<double> ms;
    for (int i = 0; i < calls; ++i) {
        QElapsedTimer elapsed;
        elapsed.start();
        call();
        ms.push_back(static_cast<double>(elapsed.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    // The samples are sorted, so a percentile is an index: with 50 calls the median is element 25
    // and the 95th percentile is element 47, as 50 * 95 / 100 truncates 47.5. At least one call is
    // required, since an empty vector has no element 0.
    state.counters[name + "_p50_ms"] = ms[ms.size() / 2];
    state.counters[name + "_p95_ms"] = ms[ms.size() * 95 / 100];
}

// expected and summary of a session of 1,000 sales, beside 100,000 sales of earlier sessions:
// both read the session's own records only, so the history must not show in their time.
void BM_ExpectedAndSummaryOfAThousandSales(benchmark::State& state) {
    constexpr int kCalls = 50;
    for (auto _ : state) {
        // Filling the ledger takes far more work than the calls under test, so it is kept off the
        // clock.
        state.PauseTiming();
        BusyTerminal terminal;
        auto& cash = terminal.cash();
        state.ResumeTiming();
        reportCalls(state, "expected", kCalls, [&] {
            benchmark::DoNotOptimize(
                await(cash.expected(terminal.deviceId(), terminal.sessionId())));
        });
        // The floor: listing the session's sale records alone.
        reportCalls(state, "list_sales", kCalls, [&] {
            benchmark::DoNotOptimize(await(terminal.db().ledgerList(
                terminal.deviceId(), QString(storage::ledger_kinds::sale), terminal.sessionId())));
        });
        // Runs after the other two groups on the same terminal, so all three are measured against
        // the same ledger contents.
        reportCalls(state, "summary", kCalls, [&] {
            benchmark::DoNotOptimize(
                await(cash.summary(terminal.deviceId(), terminal.sessionId())));
        });
    }
}
// One iteration is enough because the samples are the 50 calls in each group; further ones would
// rebuild the whole ledger and overwrite the counters. Wall time is used because an awaited call
// may spend its time waiting, which CPU time would miss.
BENCHMARK(BM_ExpectedAndSummaryOfAThousandSales)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
