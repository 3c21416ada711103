/*
 * Destroys a service while callers are suspended in it and checks how each caller's await ends.
 * Every case builds its service and dependencies inside a Teardown, which records one outcome per
 * caller. The test then drops the service, lets timers, sockets and threads finish, and compares
 * the outcomes with those the case allows. The order matters: callers must be waiting before the
 * service goes, and the dependencies must outlive it.
 */
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "core/Lifetime.h"
#include "core/Timestamp.h"
#include "identity/IdentityTestSupport.h"
#include "identity/TokenManager.h"
#include "server/ConnectivityEnvironment.h"
#include "server/HttpTransport.h"
#include "server/NetworkMonitor.h"
#include "storage/LocalDatabase.h"
#include "storage/StorageError.h"
#include "support/Await.h"
#include "support/ScriptedHttpServer.h"
#include "sync/SettingsStore.h"

namespace trelva::testing {
namespace {

using identity::testing::MemorySecureStore;

// How a caller's await ended.
template <typename T>
QCoro::Task<> recordOutcome(QCoro::Task<T> task, std::shared_ptr<QString> outcome) {
    // The specific types come before std::exception, whose handler would otherwise take any that
    // derive from it and record their message in place of the code.
    try {
        // Task and outcome are taken by value, so both live in this coroutine's frame for as long
        // as the caller is suspended.
        co_await std::move(task);
        *outcome = QStringLiteral("value");
    } catch (const core::Cancelled&) {
        *outcome = core::Cancelled::code;
    } catch (const storage::StorageError& error) {
        *outcome = error.code();
    } catch (const std::exception& error) {
        *outcome = QString::fromUtf8(error.what());
    }
}

QCoro::Task<QByteArray> slowDerivation(core::Timers* timers) {
    // Ends only when the fake timers are advanced, which the test does after the service is gone,
    // so the result arrives with nobody left to use it.
    co_await timers->sleep(1'000);
    co_return QByteArray(32, 'x');
}

QCoro::Task<domain::RefreshAnswer> slowRefresh(core::Timers* timers) {
    // Suspends in the same way as slowDerivation, which keeps the refresh in flight while the
    // token manager is destroyed.
    co_await timers->sleep(1'000);
    co_return domain::RefreshAnswer{};
}

// One service destroyed while callers await it; what it depends on lives on until the end.
struct Teardown {
    // Members are destroyed in reverse order, so the clock, which the timers point to, goes last,
    // and the callers go before the service's dependencies.
    core::FakeClock clock;
    core::FakeTimers timers{&clock};
    core::RecordingLogger logger;
    MemorySecureStore secrets;
    core::FakeRandom random;
    QTemporaryDir dir;
    // shared_ptr<void> still runs the destructor of the real type, so parts of different types can
    // share one list.
    std::vector<std::shared_ptr<void>> support;
    // Has to be the last owner by the time the test resets it. The local pointers in the case
    // lambdas are released when start() returns.
    std::shared_ptr<void> service;
    std::vector<std::shared_ptr<QString>> outcomes;
    std::vector<QCoro::Task<>> callers;

    template <typename Service>
    Service& keep(std::shared_ptr<Service> part) {
        support.push_back(part);
        // The reference stays valid after the caller's own pointer is gone, because the list
        // shares ownership.
        return *part;
    }
    template <typename T>
    void await(QCoro::Task<T> task) {
        // The outcome is stored first because a QCoro task starts running at once and may write
        // its result before the call returns.
        outcomes.push_back(std::make_shared<QString>());
        callers.push_back(recordOutcome(std::move(task), outcomes.back()));
    }
    bool settled() const {
        // An empty string marks a caller that is still waiting; recordOutcome fills it however the
        // await ends.
        return std::ranges::none_of(outcomes,
                                    [](const auto& outcome) { return outcome->isEmpty(); });
    }
};

identity::OfflineCredentialVault& vaultOver(Teardown& t, identity::PinDerivation derive) {
    // The guard goes into the support list because the vault is given a reference to it and must
    // not outlive it.
    auto& guard = t.keep(std::make_shared<identity::ClockGuard>(t.secrets, t.clock, t.logger));
    auto vault = std::make_shared<identity::OfflineCredentialVault>(
        t.secrets, guard, t.clock, t.random, t.logger, 1'000, std::move(derive));
    t.service = vault;
    return *vault;
}

struct Case {
    const char* name;
    // Builds the service into t.service and starts callers that suspend in it.
    std::function<void(Teardown& t)> start;
    // The outcomes a caller may end with once the service has gone.
    QStringList allowed;
};

// Each service, destroyed while its callers are suspended, must neither resume into freed
// memory (ASan watches) nor leave a caller hanging; the callers end as the table says.
TEST(ServiceTeardown, CallersOfADestroyedServiceEndCleanly) {
    const QStringList cancelled{QStringLiteral("cancelled")};
    const Case cases[] = {
        {"network monitor probing, a caller joined",
         [](Teardown& t) {
             auto& server = t.keep(std::make_shared<ScriptedHttpServer>());
             // The probe needs a response that does not complete it, or the caller would be
             // finished before the monitor is destroyed.
             server.enqueue(ScriptedResponse::of(ScriptedResponse::Kind::Hold));
             auto& network = t.keep(std::make_shared<QNetworkAccessManager>());
             auto& transport = t.keep(std::make_shared<server::HttpTransport>(
                 network, t.timers, server::ConnectPolicy{server.port()}));
             auto& host = t.keep(std::make_shared<server::ManualConnectivity>());
             host.setOnline(true);
             auto monitor = std::make_shared<server::NetworkMonitor>(
                 transport, t.timers, t.clock, host,
                 server::NetworkMonitorOptions{.apiUrl = [url = server.baseUrl()] { return url; }});
             monitor->start();
             t.await(monitor->checkNow());
             t.service = monitor;
         },
         cancelled},
        {"token manager refreshing, a caller joined (single flight)",
         [](Teardown& t) {
             // Captures a pointer to the timers, which belong to the Teardown and so outlive the
             // token manager that holds this function.
             auto tokens = std::make_shared<identity::TokenManager>(
                 t.secrets, [timers = &t.timers](QString) { return slowRefresh(timers); }, t.clock,
                 t.logger);
             // One hour ahead on the fake clock, so neither token has expired when refresh() is
             // called.
             const QString later = core::toIsoUtc(t.clock.nowMs() + 3'600'000);
             // This is the free await, which waits here until the session exists; t.await below
             // only records a caller and moves on.
             await(tokens->begin({QStringLiteral("access"), later,
                                  QStringLiteral("refresh-token-0123456789"), later},
                                 {QStringLiteral("1234"), QStringLiteral("user-1")}));
             t.await(tokens->refresh());
             // Called while the first refresh is still suspended, so two callers depend on the one
             // service when it goes.
             t.await(tokens->refresh());
             t.service = tokens;
         },
         cancelled},
        {"offline vault deriving, a check queued behind (serial queue)",
         [](Teardown& t) {
             auto& vault = vaultOver(t, [timers = &t.timers](QByteArray, QByteArray, int) {
                 return slowDerivation(timers);
             });
             t.await(vault.verify(QStringLiteral("1234"), QStringLiteral("000000")));
             // The first check is still deriving, so this one waits behind it and has to be ended
             // without its turn coming.
             t.await(vault.verify(QStringLiteral("1234"), QStringLiteral("111111")));
         },
         cancelled},
        {"offline vault deriving on a worker thread",
         [](Teardown& t) {
             // The derivation runs on a real thread, which the fake timers do not control; the
             // polling below gives it time to finish.
             auto& vault = vaultOver(t, identity::backgroundPbkdf2());
             t.await(vault.verify(QStringLiteral("1234"), QStringLiteral("000000")));
         },
         cancelled},
        {"settings store reading the database",
         [](Teardown& t) {
             auto& database = t.keep(std::make_shared<storage::LocalDatabase>(
                 t.timers, storage::LocalDatabaseOptions{.folder = t.dir.path()}));
             auto settings = std::make_shared<sync::SettingsStore>(database);
             t.await(settings->load());
             t.service = settings;
         },
         cancelled},
        {"database with operations queued",
         [](Teardown& t) {
             auto database = std::make_shared<storage::LocalDatabase>(
                 t.timers, storage::LocalDatabaseOptions{.folder = t.dir.path()});
             for (int i = 0; i < 5; ++i) {
                 // Writes and reads alternate, so ten callers are waiting and the stop can fall
                 // between any two operations.
                 t.await(database->kvSet(QStringLiteral("k%1").arg(i), i));
                 t.await(database->kvGet(QStringLiteral("k%1").arg(i)));
             }
             t.service = database;
         },
         // Each operation either ran before the database thread stopped or never runs.
         {QStringLiteral("value"), QStringLiteral("closed")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Teardown t;
        c.start(t);
        // If every caller had already ended, destroying the service would prove nothing.
        ASSERT_FALSE(t.settled());
        t.service.reset();
        // Everything the callers waited for now finishes: timers, sockets, threads.
        const bool settled = eventually([&] {
            // Advanced on every poll because sockets and threads need real time, and a sleep may
            // begin later; 5'000 ms is well past the 1'000 ms of the slow coroutines.
            t.timers.advance(5'000);
            return t.settled();
        });
        EXPECT_TRUE(settled);
        for (const auto& outcome : t.outcomes) {
            // A caller left hanging has an empty outcome, which no case allows, so it fails here
            // by name as well.
            EXPECT_TRUE(c.allowed.contains(*outcome)) << outcome->toStdString();
        }
    }
}

}  // namespace
}  // namespace trelva::testing
