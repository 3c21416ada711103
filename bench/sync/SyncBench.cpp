#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "BackOffice.h"
#include "BackOfficeServer.h"
#include "StarterData.h"
#include "app/TestApplication.h"
#include "core/IdFactory.h"
#include "core/Timestamp.h"
#include "sync/Outbox.h"
#include "sync/SyncEngine.h"

using namespace trelva;
using trelva::testing::await;

namespace {

constexpr int kAwaitMs = 600'000;

// The longest the main thread went without turning its event loop while it was watched: what
// the screen would have waited for a frame.
class StallWatch {
public:
    StallWatch() {
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout,
                         [this] { m_longestMs = std::max(m_longestMs, m_sinceTurn.restart()); });
    }
    void start() {
        m_longestMs = 0;
        m_sinceTurn.start();
        m_ticker.start();
    }
    qint64 stop() {
        m_ticker.stop();
        return m_longestMs;
    }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTurn;
    qint64 m_longestMs = 0;
};

// The development back office on loopback, on a thread of its own (so that the terminal's
// main thread carries only the terminal's work), and a paired terminal beside it. Both
// clocks show the same instant and stand still: the engine's timers never fire, only the
// work is timed.
class Loopback {
public:
    Loopback() {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        quint16 port = 0;
        onServerThread([&] {
            backoffice::BackOfficeOptions options;
            options.adminToken = QStringLiteral("bench");
            m_backOffice =
                std::make_unique<backoffice::BackOffice>(options, m_clock, m_random, m_ids);
            backoffice::Seed::write(*m_backOffice);
            m_serverTimers = std::make_unique<core::FakeTimers>();
            m_server =
                std::make_unique<backoffice::BackOfficeServer>(*m_backOffice, *m_serverTimers);
            port = m_server->listen(QHostAddress::LocalHost, 0);
        });
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        m_terminal = std::make_unique<app::testing::TestApplication>(
            app::testing::TestApplication::Options::onlineAt(base));
        QString code;
        onServerThread([&] { code = m_backOffice->identity().createPairingCode(); });
        const auto paired =
            await(m_terminal->machine().pair({code, QStringLiteral("Caixa bench"), base}));
        if (!std::holds_alternative<identity::pairing::Success>(paired)) {
            throw std::runtime_error("pairing failed");
        }
        await(m_terminal->network().checkNow());
    }
    ~Loopback() {
        m_terminal.reset();
        onServerThread([&] {
            m_server.reset();
            m_serverTimers.reset();
            m_backOffice.reset();
        });
        m_thread.quit();
        m_thread.wait();
    }
    Loopback(const Loopback&) = delete;
    Loopback& operator=(const Loopback&) = delete;

    // Runs work with the back office, on its thread, and waits for it.
    template <typename Work>
    void onServerThread(Work work) {
        QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
    }

    void login() {
        const auto result =
            await(m_terminal->machine().login({QStringLiteral("201"), QStringLiteral("736204")}),
                  kAwaitMs);
        if (!std::holds_alternative<identity::login::Success>(result)) {
            throw std::runtime_error("login failed");
        }
    }
    sync::SyncEngine& engine() { return *m_terminal->services().sync; }
    QString deviceId() { return m_terminal->machine().snapshot()->device->deviceId; }
    app::testing::TestApplication& terminal() { return *m_terminal; }
    backoffice::BackOffice& backOffice() { return *m_backOffice; }
    QString newId() { return m_terminalIds.newId(); }
    QString now() const { return core::toIsoUtc(m_clock.nowMs()); }

private:
    QThread m_thread;
    QObject m_context;
    core::FakeClock m_clock;  // the terminal's own starts at the same instant
    core::SystemRandom m_random;
    core::UuidV7Factory m_ids{m_clock, m_random};
    core::UuidV7Factory m_terminalIds{m_clock, m_random};
    std::unique_ptr<core::FakeTimers> m_serverTimers;
    std::unique_ptr<backoffice::BackOffice> m_backOffice;
    std::unique_ptr<backoffice::BackOfficeServer> m_server;
    std::unique_ptr<app::testing::TestApplication> m_terminal;
};

// Times work as the benchmark's iteration and reports it per unit (batch, page), with the
// longest stall of the main thread meanwhile. Called and returns with the timing paused.
template <typename Work>
void timeIteration(benchmark::State& state, const std::string& unit, const std::string& units,
                   int count, Work work) {
    StallWatch watch;
    QElapsedTimer elapsed;
    watch.start();
    elapsed.start();
    state.ResumeTiming();
    work();
    state.PauseTiming();
    state.counters[units] = count;
    state.counters["ms_per_" + unit] = static_cast<double>(elapsed.elapsed()) / count;
    state.counters["longest_stall_ms"] = static_cast<double>(watch.stop());
}

// 10,000 business events waiting, as a day of sales offline leaves them, pushed by one sync.
void BM_DrainTenThousandEvents(benchmark::State& state) {
    constexpr int kEvents = 10'000;
    constexpr int kBatches = kEvents / sync::kMaxBatchSize;
    for (auto _ : state) {
        state.PauseTiming();
        Loopback loopback;
        loopback.login();
        await(loopback.engine().whenIdle(), kAwaitMs);
        storage::LedgerCommit commit;
        auto& outbox = *loopback.terminal().services().outbox;
        for (int i = 0; i < kEvents; ++i) {
            commit.events.append(outbox.build(loopback.deviceId(), QStringLiteral("cash.opened"),
                                              QJsonObject{{"id", loopback.newId()},
                                                          {"openingAmountCents", 1'000},
                                                          {"openedAt", loopback.now()}}));
        }
        await(loopback.terminal().db().ledgerCommit(std::move(commit)), kAwaitMs);
        timeIteration(state, "batch", "batches", kBatches,
                      [&] { await(loopback.engine().syncNow(), kAwaitMs); });
        const auto summary = await(outbox.summary(loopback.deviceId()));
        if (summary.pending != 0 || loopback.engine().snapshot().retryAt) {
            state.SkipWithError("events left pending");
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DrainTenThousandEvents)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// An empty terminal logging in to a store whose catalogue holds 100,000 products: from the
// login to the last page applied.
void BM_FirstSyncOfAHundredThousandProducts(benchmark::State& state) {
    constexpr int kProducts = 100'000;
    // The seeded catalogue's own records come on top, on a last page of their own at most.
    constexpr int kPages = kProducts / sync::SyncEngine::kPullPageSize + 1;
    for (auto _ : state) {
        state.PauseTiming();
        Loopback loopback;
        loopback.onServerThread([&] {
            auto& catalog = loopback.backOffice().catalog();
            const auto model = catalog
                                   .find(domain::PullEntity::Product,
                                         backoffice::seed::id(backoffice::seed::kProduct, 0))
                                   .value_or(QJsonObject{});
            SQLite::Transaction transaction(loopback.backOffice().database().db());
            for (int i = 0; i < kProducts; ++i) {
                auto product = model;
                const QString id = backoffice::seed::id(99, i);
                product.insert("id", id);
                product.insert("sku", QStringLiteral("B%1").arg(i));
                product.insert("name", QStringLiteral("Produto de teste %1").arg(i));
                catalog.upsert(domain::PullEntity::Product, id, product, loopback.now());
            }
            transaction.commit();
        });
        timeIteration(state, "page", "pages", kPages, [&] {
            loopback.login();
            await(loopback.engine().whenIdle(), kAwaitMs);
        });
        const auto products =
            await(loopback.terminal().db().entitiesList(QStringLiteral("product")), kAwaitMs);
        if (products.size() < kProducts) {
            state.SkipWithError("catalogue incomplete");
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstSyncOfAHundredThousandProducts)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
