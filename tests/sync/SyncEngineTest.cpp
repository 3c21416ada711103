/*
 * Runs the sync engine of a paired, logged-in terminal against a back office the tests control,
 * and compares what each side holds afterwards. Events are committed to the terminal's ledger, a
 * cycle pushes them from the outbox and then pulls changes, and faults posted beforehand decide
 * how the back office answers. The outcome is read from the back office's database, the outbox
 * summary and the engine's published snapshot. Time is fake and separate on the two sides, so
 * bisection pauses, retries and heartbeats happen only when a test moves it. The helpers of the
 * fixture do that moving while they wait for the engine's real, asynchronous work.
 */
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/OnlineTerminalFixture.h"
#include "app/SupportReport.h"
#include "cash/CashSessionService.h"
#include "core/Detach.h"
#include "core/Timestamp.h"
#include "fiscal/FiscalService.h"
#include "identity/TokenManager.h"
#include "storage/SecureStore.h"
#include "sync/EarlierPairingExport.h"
#include "sync/Outbox.h"
#include "sync/RejectionTexts.h"
#include "sync/RejectionsModel.h"
#include "sync/SettingsStore.h"
#include "sync/SyncEngine.h"
#include "sync/SyncStatusBarModel.h"

using namespace trelva;
using backoffice::testing::kCashier;
using backoffice::testing::kCashierPin;
using trelva::testing::await;

namespace {

// These are compared for equality with the path of each recorded request, and faults are matched
// by them too.
const QString kPushPath = QStringLiteral("/v1/sync/push");
const QString kPullPath = QStringLiteral("/v1/sync/pull");
const QString kBootstrapPath = QStringLiteral("/v1/pdv/bootstrap");
const QString kRefreshPath = QStringLiteral("/v1/auth/refresh");
const QString kNfcePath = QStringLiteral("/v1/fiscal/nfce");
// A pull page that always says more follows and moves nothing.
const QJsonObject kEndlessPage{{"changes", QJsonArray{}}, {"nextCursor", "fim"}, {"hasMore", true}};

TEST(BackoffDelay, LiesBetweenHalfAndTheWholeStepUpToTheCap) {
    const sync::BackoffPolicy policy;
    // The step is 2,000 ms for the first failure, doubles with each further one and stops at
    // 300,000: the eighth gives 256,000, the ninth would give 512,000 and is capped. Zero failures
    // count as one. The last column is reached only by rounding, as the random number stays just
    // below 1.
    const struct {
        int failures;
        qint64 low;
        qint64 high;
    } cases[] = {{0, 1'000, 2'000},     {1, 1'000, 2'000},     {2, 2'000, 4'000},
                 {3, 4'000, 8'000},     {8, 128'000, 256'000}, {9, 150'000, 300'000},
                 {40, 150'000, 300'000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        EXPECT_EQ(sync::backoffDelay(c.failures, policy, 0.0), c.low);
        EXPECT_EQ(sync::backoffDelay(c.failures, policy, 0.999'999), c.high);
    }
    // The delay follows step * (1 - jitter + jitter * random). With jitter 1 and random 0.25 the
    // first step gives 2,000 * 0.25 = 500; with jitter 0 the random number has no effect and the
    // whole 2,000 remains.
    EXPECT_EQ(sync::backoffDelay(1, {.jitter = 7}, 0.25), 500) << "jitter clamped to 1";
    EXPECT_EQ(sync::backoffDelay(1, {.jitter = -1}, 0.25), 2'000) << "jitter clamped to 0";
}

// An unfinished check counts as open, so a cycle need not wait for its result. StoreOnly is closed
// just as Offline is.
TEST(CycleGates, TheCloudGateOpensWhileOnlineOrChecking) {
    using server::NetworkStatus;
    EXPECT_TRUE(sync::cloudGateOpen(NetworkStatus::Online));
    EXPECT_TRUE(sync::cloudGateOpen(NetworkStatus::Checking));
    EXPECT_FALSE(sync::cloudGateOpen(NetworkStatus::StoreOnly));
    EXPECT_FALSE(sync::cloudGateOpen(NetworkStatus::Offline));
}

TEST(HeartbeatPayload, CutsTheVersionAndCapsThePendingCount) {
    const QString kSince = QStringLiteral("2025-12-15T12:00:00.000Z");
    const auto payload = sync::heartbeatPayload(QString(40, QChar(u'7')), 1'500'000, kSince);
    EXPECT_EQ(payload.appVersion, QString(32, QChar('7')));
    EXPECT_EQ(payload.pendingEvents, 1'000'000);
    EXPECT_EQ(payload.offlineSince, kSince);
    // The shortened payload has to parse under the domain's own rules; the cuts above are of use
    // only if what they leave is accepted there.
    EXPECT_TRUE(domain::HeartbeatPayload::fromJson(payload.toJson()).has_value());
}

// One request as the back office received it, with the terminal's state sampled at that moment.
// The retry time has to be taken here: by the time a test looks, the engine may have cleared or
// replaced it.
struct Request {
    QString path;
    qint64 atMs;                    // the terminal's clock
    std::optional<qint64> retryAt;  // the engine's, as the request left
};

// A paired terminal whose cashier has logged in online, every request it makes recorded.
class SyncEngineTest : public app::testing::OnlineTerminalFixture {
protected:
    void beforePairing() override {
        // The watcher is set before pairing, so the requests of pairing and login are in the list
        // too. Tests therefore compare counts with one taken earlier, or allow for the login's
        // push.
        m_backOffice->watchRequests([this](const backoffice::HttpRequest& request) {
            requests.append({request.path, terminal->clock->nowMs(), engine().snapshot().retryAt});
        });
    }
    void SetUp() override {
        OnlineTerminalFixture::SetUp();
        // Connected only after the base set-up has paired and logged in, so the list starts empty
        // and holds just the changes a test causes.
        QObject::connect(&engine(), &sync::SyncEngine::snapshotChanged,
                         [this] { statuses.append(engine().snapshot()); });
    }

    sync::Outbox& outbox() { return *terminal->services().outbox; }
    // This is the terminal's clock, which its timers move along when they advance. Advancing the
    // clock itself leaves the timers where they are; some tests need that difference.
    qint64 now() const { return terminal->clock->nowMs(); }
    // Needs a snapshot that holds a store, as there is after login; both pointers are followed
    // without a check.
    QString storeId() const { return terminal->services().settings->snapshot()->store->id; }

    // Business events the back office will take (each opens a drawer of its own), written in
    // one transaction as a writer would.
    QStringList addCashEvents(int count, const std::function<bool(int)>& invalid = {}) {
        storage::LedgerCommit commit;
        QStringList ids;
        for (int i = 0; i < count; ++i) {
            // An empty predicate is false, so without one every event is good. A bad drawer gets
            // its index padded to twelve digits: 377 becomes 0badbad0-0000-4000-8000-000000000377,
            // which keeps the shape of an id and carries the prefix that the faults look for.
            const bool bad = invalid && invalid(i);
            // A drawer id the fault matrix's back office refuses whole batches for.
            const QString drawer =
                bad ? QStringLiteral("0badbad0-0000-4000-8000-%1").arg(i, 12, 10, QChar('0'))
                    : m_ids.newId();
            auto event = outbox().build(deviceId, QStringLiteral("cash.opened"),
                                        QJsonObject{{"id", drawer},
                                                    {"openingAmountCents", 1'000},
                                                    {"openedAt", core::toIsoUtc(now())}});
            // The returned ids are those of the events, not of the drawers, and are read before
            // the event is moved into the commit.
            ids.append(event.value("id").toString());
            commit.events.append(std::move(event));
        }
        // Once this returns the events are in the ledger, but nothing has been asked of the
        // engine; the tests start the cycle themselves.
        await(terminal->db().ledgerCommit(std::move(commit)));
        return ids;
    }
    int storedAtBackOffice(const QString& type) {
        // Reads the back office's database directly, so looking adds no request to the recorded
        // list. Only rows of the current device id count, and that id changes when a test pairs
        // again.
        SQLite::Statement query(m_backOffice->database().db(),
                                "SELECT count(*) FROM events WHERE device_id = ? AND type = ?");
        query.bind(1, deviceId.toStdString());
        query.bind(2, type.toStdString());
        query.executeStep();
        return query.getColumn(0).getInt();
    }
    int requestsTo(const QString& path) const {
        return static_cast<int>(std::ranges::count(requests, path, &Request::path));
    }
    // Read from the outbox, not from the engine's snapshot. Pending leaves waiting heartbeats out,
    // while sent includes them: after one event has gone, sent is 2 because of the login's
    // heartbeat.
    sync::OutboxSummary summary() { return await(outbox().summary(deviceId)); }
    // A fault without a count serves one request, and faults for the same path are used up in the
    // order they were posted. The 201 shows it was registered; without that check a test could
    // pass against a healthy server.
    void fault(QJsonObject json) { ASSERT_EQ(admin("POST", "/admin/faults", json).status, 201); }
    // A push answered 200 with this body, once.
    void pushAnswer(const QJsonObject& body) {
        fault({{"path", kPushPath}, {"status", 200}, {"body", body}});
    }
    bool logged(const QString& message) {
        // Searches all lines since the terminal started, so a match tells that something was
        // logged, not when.
        return std::ranges::any_of(terminal->logger->lines(),
                                   [&](const QString& line) { return line.contains(message); });
    }
    // A problem-details answer of the back office, as a fault's body.
    static QJsonObject problem(int status, const char* code) {
        // The code is what lets the engine tell a refusal of the batch from one of the request: a
        // 413 with this body leads to a bisection, a bare 413 does not.
        return {{"type", "about:blank"}, {"title", "x"}, {"status", status}, {"code", code}};
    }
    // The back office refuses, as invalid, any batch that carries an event of a bad drawer.
    void refuseBatchesWithBadEvents(int count = 1'000) {
        // The match is on the drawer prefix inside the request body, so a batch without a bad
        // event passes untouched. The count is high enough to outlast a whole bisection, where the
        // bad event is sent again at each level.
        fault({{"path", kPushPath},
               {"count", count},
               {"status", 400},
               {"body", problem(400, "VALIDATION_FAILED")},
               {"bodyContains", "0badbad0"}});
    }
    // Moves both sides' fake time.
    void advance(qint64 ms) {
        // Moving one side alone would let their clocks drift apart. Tests that do so leave the
        // back office's time out of the matter.
        terminal->timers->advance(ms);
        m_clock.advance(ms);
    }
    // Whether the engine waits in the pause between the requests of a bisection.
    bool pausing() const {
        // Judged by the nearest timer alone: due within the length of a bisection pause counts as
        // pausing, a later one or none at all does not.
        const auto due = terminal->timers->nextDueInMs();
        return due && *due <= sync::SyncEngine::kBisectionPauseMs;
    }
    // Awaits the task, moving the terminal's time through each pause of a bisection.
    void awaitPaced(QCoro::Task<> task) {
        bool done = false;
        // The wrapper starts at once and raises the flag when the task ends. The task and the flag
        // are passed as parameters, not captured, because a coroutine keeps its parameters in its
        // own frame while the captures belong to the lambda object.
        auto running = [](QCoro::Task<> inner, bool& finished) -> QCoro::Task<> {
            co_await std::move(inner);
            finished = true;
        }(std::move(task), done);
        while (!done) {
            ASSERT_TRUE(trelva::testing::eventually([&] { return done || pausing(); }, 30'000));
            // The wait ends for either reason, so the flag is looked at again; once the task is
            // done, the next timer is no longer its pause and must not be fired.
            if (!done) {
                terminal->timers->advance(*terminal->timers->nextDueInMs());
            }
        }
    }
    // Set once everything the engine has under way when called has ended: heartbeats being
    // written, cycles, and the catch-up cycle posted to follow one (SyncEngine::whenIdle).
    std::shared_ptr<bool> watchIdle() {
        // The flag is shared because the detached coroutine can outlive the caller that asked for
        // it. Both hold it, so the late write always has somewhere to go.
        auto idle = std::make_shared<bool>(false);
        core::detach([](sync::SyncEngine& watched, std::shared_ptr<bool> flag) -> QCoro::Task<> {
            co_await watched.whenIdle();
            *flag = true;
        }(engine(), idle));
        return idle;
    }
    // Lets the engine work, moving time through its pauses, retries and heartbeats, until
    // `settled` holds (or `steps` moves of time have passed). Time moves only where the engine
    // waits for it: in the pause of a bisection, or once its work has ended by its own account,
    // never while a heartbeat is being written or a cycle counts before it syncs, however slow
    // the machine.
    void driveUntil(const std::function<bool()>& settled, int steps = 400) {
        auto idle = watchIdle();
        for (int step = 0; step < steps; ++step) {
            ASSERT_TRUE(trelva::testing::eventually([&] { return *idle || pausing(); }, 30'000));
            // The engine is still at work and merely pausing. Time moves exactly to the end of
            // that pause and the same watch goes on, since the work it covers has not ended.
            if (!*idle) {
                advance(*terminal->timers->nextDueInMs());
                continue;
            }
            // Looked at only when the engine is idle, so a state that holds for an instant in
            // mid-cycle does not end the drive.
            if (settled()) {
                return;
            }
            const auto retryAt = engine().snapshot().retryAt;
            // With a retry set, time jumps right to it: at 10,000 with a retry at 13,500 it moves
            // 3,500. Without one, or with one already past, it moves a second at a time towards
            // the next heartbeat.
            advance(retryAt && *retryAt > now() ? *retryAt - now() : 1'000);
            // The new watch is taken after time has moved, so that it covers the work which that
            // move set off.
            idle = watchIdle();
        }
        ADD_FAILURE() << "the engine did not settle";
    }
    // How many of these events the back office holds.
    int heldByBackOffice(const QStringList& ids) {
        // Rows are added up, not ids found, so an event stored twice would make the sum too large.
        // There is no filter by device: an event pushed under another terminal's name would be
        // seen as well.
        int held = 0;
        for (const auto& id : ids) {
            SQLite::Statement query(m_backOffice->database().db(),
                                    "SELECT count(*) FROM events WHERE id = ?");
            query.bind(1, id.toStdString());
            query.executeStep();
            held += query.getColumn(0).getInt();
        }
        return held;
    }

    QList<Request> requests;
    QList<sync::SyncStatus> statuses;
};

TEST_F(SyncEngineTest, LoginSendsAHeartbeatAtOnceAndEventsArriveOnce) {
    // The heartbeat is already there when the set-up ends, with no time moved and no cycle asked
    // for by the test.
    EXPECT_EQ(storedAtBackOffice(QString(sync::kHeartbeatType)), 1);
    EXPECT_EQ(engine().snapshot().session, identity::TokenState::Active);
    EXPECT_TRUE(engine().snapshot().lastPushAt);
    EXPECT_TRUE(engine().snapshot().lastPullAt);

    addCashEvents(3);
    // The nudge may return before the cycle it caused has ended, so the test also waits for the
    // engine to become idle before it counts.
    await(sync::nudgeSync(engine()));
    await(engine().whenIdle());
    EXPECT_EQ(storedAtBackOffice(QStringLiteral("cash.opened")), 3);
    EXPECT_EQ(engine().snapshot().pending, 0);
    EXPECT_FALSE(engine().snapshot().syncing);
    EXPECT_FALSE(engine().snapshot().retryAt);

    // The next heartbeat is due a minute after the first was written, and carries its cycle.
    terminal->timers->advance(sync::SyncEngine::kHeartbeatIntervalMs);
    await(engine().whenIdle());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return storedAtBackOffice(QString(sync::kHeartbeatType)) == 2; }));
}

TEST_F(SyncEngineTest, LogoutStopsTheEngineAndTheStatusBarLetsGoOfIt) {
    // The bar stays connected across the logout; its label has to empty itself once the engine
    // stops, instead of keeping the last count on screen.
    sync::SyncStatusBarModel bar(engine());
    EXPECT_EQ(bar.label(), QStringLiteral("Sincronização: 0 pendente de sincronização"));

    await(terminal->machine().logout());
    EXPECT_FALSE(engine().running());
    EXPECT_EQ(bar.label(), QString());
    const auto before = requests.size();
    // Ten intervals pass on both sides, so a heartbeat timer left armed by the logout would fire
    // and show up as a request.
    terminal->timers->advance(10 * sync::SyncEngine::kHeartbeatIntervalMs);
    m_clock.advance(10 * sync::SyncEngine::kHeartbeatIntervalMs);
    await(engine().whenIdle());
    EXPECT_EQ(requests.size(), before) << "no heartbeat, no cycle after logout";

    const auto login = await(terminal->machine().login({kCashier, kCashierPin}));
    ASSERT_TRUE(std::holds_alternative<identity::login::Success>(login));
    await(engine().whenIdle());
    EXPECT_TRUE(engine().running());

    // One beat belongs to the login of the set-up and one to the login just made; the ten
    // intervals in between added none.
    EXPECT_EQ(storedAtBackOffice(QString(sync::kHeartbeatType)), 2) << "each login beats at once";
}

TEST_F(SyncEngineTest, RequestsDuringACycleCauseExactlyOneMoreCycle) {
    const int pulls = requestsTo(kPullPath);
    // None of the four calls is awaited before the next is made, so the last three arrive while
    // the first cycle runs. They share a single follow-up cycle, which gives two pulls and not
    // four.
    auto first = engine().syncNow();
    auto second = engine().syncNow();
    auto third = engine().syncNow();
    auto fourth = engine().syncNow();
    await(std::move(first));
    await(std::move(second));
    await(std::move(third));
    await(std::move(fourth));

    EXPECT_EQ(requestsTo(kPullPath) - pulls, 2);
    EXPECT_EQ(std::ranges::count(statuses, true, &sync::SyncStatus::syncing), 2);
}

TEST_F(SyncEngineTest, PublishesOnlyRealChanges) {
    await(engine().refreshCounts());
    await(engine().refreshCounts());
    // Counting again without a change publishes nothing. After the two events below, the first
    // refresh publishes the new number and the second is silent.
    EXPECT_TRUE(statuses.isEmpty());

    addCashEvents(2);
    await(engine().refreshCounts());
    await(engine().refreshCounts());
    ASSERT_EQ(statuses.size(), 1);
    EXPECT_EQ(statuses.front().pending, 2) << "the pending heartbeat is not counted";
}

TEST_F(SyncEngineTest, AnExpiredSessionOnlyCounts) {
    // The 401 ends the session rather than the cycle alone: the event stays pending, but no retry
    // is armed, as trying again cannot succeed before someone logs in.
    fault({{"path", kPushPath},
           {"status", 401},
           {"body", QJsonObject{{"type", "about:blank"},
                                {"title", "x"},
                                {"status", 401},
                                {"code", "SESSION_REVOKED"}}}});
    addCashEvents(1);
    await(engine().syncNow());
    ASSERT_EQ(terminal->services().tokens->state(), identity::TokenState::Expired);
    EXPECT_EQ(engine().snapshot().session, identity::TokenState::Expired);
    EXPECT_FALSE(engine().snapshot().retryAt) << "no back-off while the session is gone";

    const int before = static_cast<int>(requests.size());
    addCashEvents(1);
    await(engine().syncNow());
    EXPECT_EQ(requests.size(), before) << "nothing asked of the server";
    // Both events are counted: the one whose push was refused and the one written afterwards. The
    // count goes on without a session, with no request made.
    EXPECT_EQ(engine().snapshot().pending, 2);
}

TEST_F(SyncEngineTest, WithoutASessionNothingIsResumedOfflineAndTheReturnResumesAtOnce) {
    // The server session is kept in the vault but not held: as after a restart.
    auto& secureStore = *terminal->services().platform.secureStore;
    // The stored session is read before the tokens are cleared and put back afterwards. What
    // remains is a session in the vault that nobody holds, which the engine has to resume before
    // it can push.
    const auto keepSessionOnlyStored = [&] {
        const auto stored = await(secureStore.get(QString(identity::kSessionKey)));
        ASSERT_TRUE(stored);
        await(terminal->services().tokens->clear());
        await(secureStore.set(QString(identity::kSessionKey), *stored));
    };
    keepSessionOnlyStored();
    addCashEvents(1);
    // The push comes before the pull within a cycle, so a fault on the pull lets the event through
    // and still fails the cycle. That leaves a retry set for the offline part of the test.
    fault({{"path", kPullPath}, {"status", 500}});
    await(engine().syncNow());  // resumes, pushes, then fails on the pull
    ASSERT_EQ(storedAtBackOffice(QStringLiteral("cash.opened")), 1);
    ASSERT_TRUE(engine().snapshot().retryAt);
    keepSessionOnlyStored();

    // Switching the connection off is not enough: the check makes the network status take notice,
    // and the engine goes by that status.
    terminal->connectivity->setOnline(false);
    await(terminal->network().checkNow());
    ASSERT_FALSE(terminal->network().snapshot().cloudReachable);
    addCashEvents(1);
    const int refreshes = requestsTo(kRefreshPath);
    terminal->timers->advance(sync::SyncEngine::kHeartbeatIntervalMs);
    await(engine().whenIdle());
    EXPECT_EQ(requestsTo(kRefreshPath), refreshes) << "no resume while the cloud is out of reach";
    EXPECT_EQ(terminal->services().tokens->state(), identity::TokenState::None);
    // Being offline does not clear the back-off; it ends with the cloud's return below, which also
    // starts a cycle without waiting for the old retry time.
    EXPECT_TRUE(engine().snapshot().retryAt);

    terminal->connectivity->setOnline(true);
    await(terminal->network().checkNow());
    EXPECT_FALSE(engine().snapshot().retryAt) << "the back-off is reset on the cloud's return";
    await(engine().whenIdle());
    EXPECT_EQ(terminal->services().tokens->state(), identity::TokenState::Active);
    EXPECT_EQ(storedAtBackOffice(QStringLiteral("cash.opened")), 2);
}

TEST_F(SyncEngineTest, AnAnswerNamingNoneOfTheBatchIsAFailure) {
    addCashEvents(2);
    // The answer is well formed but accepts an id that was never sent. Without the failure the
    // same batch would go out again and again with no delay.
    pushAnswer({{"accepted", QJsonArray{m_ids.newId()}},
                {"duplicates", QJsonArray{}},
                {"rejected", QJsonArray{}}});
    await(engine().syncNow());

    const auto retryAt = engine().snapshot().retryAt;
    ASSERT_TRUE(retryAt);
    // A first failure waits between 1,000 and 2,000 ms, the same bounds as backoffDelay gives for
    // one failure.
    EXPECT_GE(*retryAt - now(), 1'000);
    EXPECT_LE(*retryAt - now(), 2'000);
    EXPECT_EQ(summary().pending, 2);

    // Until then cycles end at the retry gate; the retry timer then sends them.
    const int before = requestsTo(kPushPath);
    await(engine().syncNow());
    EXPECT_EQ(requestsTo(kPushPath), before);
    // Time moves exactly to the retry, well short of a heartbeat, so it is the retry timer that
    // sends the events.
    terminal->timers->advance(*retryAt - now());
    EXPECT_TRUE(QTest::qWaitFor([&] { return summary().pending == 0; }));
    await(engine().whenIdle());
    EXPECT_EQ(storedAtBackOffice(QStringLiteral("cash.opened")), 2);
    EXPECT_FALSE(engine().snapshot().retryAt);
}

TEST_F(SyncEngineTest, AnIdBothAcceptedAndRejectedStaysSent) {
    const auto ids = addCashEvents(1);
    pushAnswer({{"accepted", QJsonArray{ids.front()}},
                {"duplicates", QJsonArray{}},
                {"rejected", QJsonArray{QJsonObject{
                                 {"id", ids.front()}, {"code", "CONFLICT"}, {"message", "x"}}}}});
    await(engine().syncNow());
    // Accepted wins over rejected, so nothing is counted as refused; the second sent event is the
    // login's heartbeat. The contradiction is still logged with its code.
    EXPECT_EQ(summary(), (sync::OutboxSummary{.sent = 2}));
    EXPECT_TRUE(
        logged(QStringLiteral("servidor rejeitou eventos da outbox {\"reason\":\"CONFLICT\"}")));
}

TEST_F(SyncEngineTest, ARefusedBatchIsBisectedUntilTheBadEventIsAlone) {
    addCashEvents(500, [](int i) { return i == 377; });
    refuseBatchesWithBadEvents();
    const int pushes = requestsTo(kPushPath);
    // A plain await would hang here, since the bisection waits on fake time between its requests.
    awaitPaced(engine().syncNow());

    EXPECT_EQ(storedAtBackOffice(QStringLiteral("cash.opened")), 499);
    const auto rejected = await(outbox().rejected(deviceId));
    ASSERT_EQ(rejected.size(), 1);
    const auto error = rejected.front().value("error").toObject();
    EXPECT_EQ(error.value("code").toString(), QStringLiteral("VALIDATION_FAILED"));
    // The answer carries no detail text, so the message is put together from the code and the HTTP
    // status.
    EXPECT_EQ(error.value("message").toString(), QStringLiteral("VALIDATION_FAILED (HTTP 400)"));
    EXPECT_TRUE(logged(QStringLiteral("evento isolado como inválido e marcado como rejeitado")));
    EXPECT_FALSE(engine().snapshot().retryAt);
    // 500, then both halves of each level down to the lone event: 250, 125, 63, 32, 16, 8, 4,
    // 2, 1 (the good half of each level is sent once the bad one is settled).
    EXPECT_EQ(requestsTo(kPushPath) - pushes, 1 + 2 * 9);
}

TEST_F(SyncEngineTest, AFirstHalfLostOnTheNetworkStopsTheSecond) {
    addCashEvents(10);
    // The whole batch meets the 413 and is split; its first half then meets the drop. A lost
    // request says nothing about the events in it, so the cycle fails there, the second half is
    // not sent and all ten stay pending.
    fault({{"path", kPushPath}, {"status", 413}, {"body", problem(413, "PAYLOAD_TOO_LARGE")}});
    fault({{"path", kPushPath}, {"drop", true}});
    const int pushes = requestsTo(kPushPath);
    awaitPaced(engine().syncNow());

    EXPECT_EQ(requestsTo(kPushPath) - pushes, 1 + 1) << "the batch, its first half once";
    EXPECT_EQ(storedAtBackOffice(QStringLiteral("cash.opened")), 0);
    EXPECT_EQ(summary().pending, 10);
    EXPECT_TRUE(engine().snapshot().retryAt);
}

TEST_F(SyncEngineTest, RetryAfterSetsTheEarliestRetryEvenOnTheFirstFailure) {
    addCashEvents(1);
    fault({{"path", kPushPath}, {"status", 429}, {"retryAfter", 120}});
    await(engine().syncNow());
    ASSERT_TRUE(engine().snapshot().retryAt);
    // Two minutes is far beyond the 2,000 ms that a first failure could wait by itself, so the
    // delay can only come from the server's header.
    EXPECT_GE(*engine().snapshot().retryAt - now(), 120'000);

    // One second short of the retry. Heartbeats fall due in this time and start cycles of their
    // own, which must end without a push.
    terminal->timers->advance(119'000);
    await(engine().whenIdle());
    EXPECT_EQ(summary().pending, 1) << "the heartbeats' cycles stop at the retry gate";
    EXPECT_TRUE(std::ranges::none_of(requests, [&](const Request& r) {
        // The time subtracted is what was just advanced, so the limit is the moment the failed
        // push was over. The strict comparison keeps that push itself out.
        return r.path == kPushPath && r.atMs > now() - 119'000;
    }));
}

TEST_F(SyncEngineTest, ARetryTimerAfterStopStartsNothing) {
    addCashEvents(1);
    fault({{"path", kPushPath}, {"status", 503}});
    await(engine().syncNow());
    ASSERT_TRUE(engine().snapshot().retryAt);
    engine().stop();
    EXPECT_FALSE(engine().snapshot().retryAt);

    const auto before = requests.size();
    // Ten minutes is beyond the longest back-off of five, so a timer that survived the stop would
    // have fired. The events posted by it are then given a chance to run.
    terminal->timers->advance(600'000);
    QCoreApplication::processEvents();
    EXPECT_EQ(requests.size(), before);
}

TEST_F(SyncEngineTest, SentEventsArePrunedADayLater) {
    addCashEvents(2);
    await(engine().syncNow());
    // Two cash events and the login's heartbeat.
    EXPECT_EQ(summary().sent, 3);

    // Only the clocks move, not the timers: no heartbeat falls due here that would add a fresh
    // sent event. The extra millisecond puts the events past the retention time, and the next
    // cycle removes them.
    terminal->clock->advance(sync::kSentRetentionMs + 1);
    m_clock.advance(sync::kSentRetentionMs + 1);
    await(engine().syncNow());
    EXPECT_EQ(summary().sent, 0);
}

TEST_F(SyncEngineTest, PullsCataloguePagesAndRefreshesTheStoreOncePerPull) {
    // Three pages of changes, with the store's settings changed on more than one of them.
    auto& catalog = m_backOffice->catalog();
    const auto settings =
        catalog.find(domain::PullEntity::Settings, storeId()).value_or(QJsonObject{});
    ASSERT_FALSE(settings.isEmpty());
    // At 200 changes a page, 450 brands fill two pages and part of a third. The settings are
    // written again at 10, 210 and 410, so a refresh for each page that names them would give
    // several bootstraps where one is expected.
    for (int i = 0; i < 450; ++i) {
        catalog.upsert(domain::PullEntity::Brand, m_ids.newId(),
                       QJsonObject{{"name", QStringLiteral("Marca %1").arg(i)}},
                       BackOfficeFixture::now());
        if (i % 200 == 10) {
            catalog.upsert(domain::PullEntity::Settings, storeId(), settings,
                           BackOfficeFixture::now());
        }
    }
    const int bootstraps = requestsTo(kBootstrapPath);
    const int pulls = requestsTo(kPullPath);
    await(engine().syncNow());

    EXPECT_EQ(requestsTo(kPullPath) - pulls, 3);
    EXPECT_EQ(requestsTo(kBootstrapPath) - bootstraps, 1);
    EXPECT_GE(await(terminal->db().entitiesList(QStringLiteral("brand"))).size(), 450);
    EXPECT_FALSE(engine().snapshot().catchUpChanges);
}

TEST_F(SyncEngineTest, ABacklogBeyondOneCyclesPagesIsTakenInOneSittingAndCounted) {
    // That is 5,300 brands: the first cycle takes 25 pages of 200, and the 300 left over need two
    // more pages.
    constexpr int kBrands = 25 * 200 + 300;
    const auto brandsBefore = await(terminal->db().entitiesList(QStringLiteral("brand"))).size();
    {
        // One transaction for all the writes; otherwise SQLite would commit each of the thousands
        // of changes separately.
        SQLite::Transaction transaction(m_backOffice->database().db());
        for (int i = 0; i < kBrands; ++i) {
            m_backOffice->catalog().upsert(domain::PullEntity::Brand, m_ids.newId(),
                                           QJsonObject{{"name", QStringLiteral("Marca %1").arg(i)}},
                                           BackOfficeFixture::now());
        }
        transaction.commit();
    }
    const int pulls = requestsTo(kPullPath);
    await(engine().syncNow());
    EXPECT_EQ(requestsTo(kPullPath) - pulls, 25) << "the caller is answered after its cycle";
    await(engine().whenIdle());

    EXPECT_EQ(requestsTo(kPullPath) - pulls, 25 + 2) << "the second cycle went on at once";
    EXPECT_EQ(await(terminal->db().entitiesList(QStringLiteral("brand"))).size(),
              brandsBefore + kBrands);
    QList<int> counted;
    // A status is published for other changes too, so repeats of the same number are skipped. What
    // remains is the count after the first cycle (5,000) and after each page of the second (5,200
    // and 5,300).
    for (const auto& status : statuses) {
        if (status.catchUpChanges &&
            (counted.isEmpty() || counted.back() != *status.catchUpChanges)) {
            counted.append(*status.catchUpChanges);
        }
    }
    EXPECT_EQ(counted, (QList<int>{5'000, 5'200, kBrands}));
    EXPECT_FALSE(engine().snapshot().catchUpChanges) << "over once the pull has caught up";
}

TEST_F(SyncEngineTest, TenMinutesOfflineLeaveOneHeartbeatWithTheOutageStart) {
    stopBackOffice();
    const auto since = terminal->network().snapshot().offlineSince;
    ASSERT_TRUE(since);
    // Time moves a minute at a time, with a wait for the engine in between, so that each heartbeat
    // is written before the next falls due. A single jump of ten minutes would not give them that
    // chance.
    for (int minute = 0; minute < 10; ++minute) {
        terminal->timers->advance(60'000);
        await(engine().whenIdle());
    }
    EXPECT_EQ(requestsTo(kPushPath), 1) << "only the login's";
    const auto pending = await(outbox().nextBatch(deviceId));
    // Each newer heartbeat takes the place of the one still waiting, so ten minutes leave one and
    // not ten. It keeps the start of the outage, which the login's earlier beat could not know.
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.front().value("type").toString(), QString(sync::kHeartbeatType));
    EXPECT_EQ(pending.front().value("payload").toObject().value("offlineSince").toString(), *since);
}

TEST_F(SyncEngineTest, TenThousandEventsReachTheBackOfficeOnceThroughEveryFault) {
    // Positions in the queue, spread so that the bad events fall into different batches and each
    // needs a bisection of its own.
    const QSet<int> invalid{1'234, 6'000, 9'999};
    addCashEvents(10'000, [&](int i) { return invalid.contains(i); });
    // Any batch carrying one of the invalid events is refused whole, as long as it is sent.
    refuseBatchesWithBadEvents(100'000);
    // The other batches meet these in turn.
    fault({{"path", kPushPath}, {"status", 500}});
    fault({{"path", kPushPath}, {"status", 503}});
    fault({{"path", kPushPath}, {"status", 429}, {"retryAfter", 120}});
    fault({{"path", kPushPath}, {"delayMs", 25'000}});  // stored, but answered too late
    fault({{"path", kPushPath}, {"drop", true}});
    fault({{"path", kPushPath}, {"status", 200}, {"body", "{\"accepted\": ["}});
    // The 413 splits its batch instead of failing the cycle, so these seven faults cause six
    // back-off delays.
    fault({{"path", kPushPath}, {"status", 413}, {"body", problem(413, "PAYLOAD_TOO_LARGE")}});

    // Every back-off delay, with the number of consecutive failures it followed.
    QList<std::pair<int, qint64>> delays;
    int failures = 0;
    QObject::connect(&engine(), &sync::SyncEngine::snapshotChanged,
                     [&, last = std::optional<qint64>()]() mutable {
                         const auto retryAt = engine().snapshot().retryAt;
                         // A new retry time means one more failure in a row, and a cleared one
                         // means a cycle got through, which starts the count again. A status that
                         // repeats the same time is not a further failure.
                         if (retryAt != last) {
                             failures = retryAt ? failures + 1 : 0;
                             if (retryAt) {
                                 delays.append({failures, *retryAt - now()});
                             }
                             last = retryAt;
                         }
                     });
    for (int step = 0; step < 2'000 && (summary().pending > 0 || engine().snapshot().syncing);
         ++step) {
        // There are three things to wait for: the cycle has ended, the back office is holding an
        // answer back, or a bisection is pausing. Each needs a different move of time, chosen
        // below.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !engine().snapshot().syncing || m_timers.pending() > 0 || pausing(); },
            60'000));
        if (pausing()) {
            terminal->timers->advance(*terminal->timers->nextDueInMs());
        } else if (m_timers.pending() > 0) {
            // The stalled answer: the terminal gives up at its time-out, the answer comes after.
            advance(20'000);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !engine().snapshot().syncing; }));
            // The back office's own timers release the late answer now, after the terminal has
            // given up. The batch was stored on its first arrival, so sending it again must not
            // store it twice; the final count depends on that.
            m_timers.advance(25'000);
        } else {
            advance(1'000);
        }
    }
    await(engine().whenIdle());

    // 10,000 less the three invalid ones is 9,997. A lost event or one stored twice would change
    // it.
    EXPECT_EQ(storedAtBackOffice(QStringLiteral("cash.opened")), 10'000 - invalid.size());
    const auto totals = summary();
    EXPECT_EQ(totals.pending, 0);
    const auto rejected = await(outbox().rejected(deviceId));
    ASSERT_EQ(rejected.size(), invalid.size());
    for (const auto& event : rejected) {
        EXPECT_TRUE(
            event.value("payload").toObject().value("id").toString().startsWith("0badbad0"));
        EXPECT_EQ(event.value("error").toObject().value("code").toString(),
                  QStringLiteral("VALIDATION_FAILED"));
    }
    for (const auto& request : requests) {
        // The retry time compared is the one in force when the push left. Pushes recorded with no
        // retry set have nothing to be compared with.
        if (request.path == kPushPath && request.retryAt) {
            EXPECT_GE(request.atMs, *request.retryAt) << "a push left before its retry time";
        }
    }
    // 500, 503, 429, the stall, the drop and the malformed answer each failed one cycle.
    ASSERT_EQ(delays.size(), 6);
    const sync::BackoffPolicy policy;
    for (const auto& [failure, delay] : delays) {
        SCOPED_TRACE(failure);
        EXPECT_GE(delay, sync::backoffDelay(failure, policy, 0.0));
        // The 429 is the third failure in a row, where the back-off alone would lie between 4,000
        // and 8,000 ms. The server's 120 seconds are longer and are used exactly.
        if (failure == 3) {
            EXPECT_EQ(delay, 120'000) << "Retry-After wins over the shorter back-off";
        } else {
            EXPECT_LE(delay, sync::backoffDelay(failure, policy, 0.999'999));
        }
    }
    EXPECT_FALSE(engine().snapshot().retryAt);
}

TEST_F(SyncEngineTest, RefusalsOfTheBackOfficeReachTheBadgeAndTheDialog) {
    const QString userId = engine().owner()->userId;
    const QString drawer = m_ids.newId();
    const QString at = core::toIsoUtc(now());
    // A drawer opened with R$ 10,00, a withdrawal of R$ 200,00 from it, and a sale on a drawer
    // the back office never saw.
    const QList<std::pair<QString, QJsonObject>> written = {
        {"cash.opened", backoffice::testing::cashOpened(drawer, 1'000, userId, at)},
        {"cash.movement", backoffice::testing::cashMovement(m_ids.newId(), drawer, "withdrawal",
                                                            20'000, userId, at)},
        {"sale.completed",
         backoffice::testing::saleCompleted(m_ids.newId(), m_ids.newId(), userId, at)},
    };
    storage::LedgerCommit commit;
    // One commit keeps the order: the drawer's opening goes ahead of the withdrawal, which is
    // therefore refused for its amount (20,000 cents against 1,000 in the drawer) and not for an
    // unknown drawer.
    for (const auto& [type, payload] : written) {
        commit.events.append(outbox().build(deviceId, type, payload));
    }
    await(terminal->db().ledgerCommit(std::move(commit)));
    sync::RejectionsModel list{
        {.outbox = outbox(), .engine = engine(), .logger = *terminal->logger}};
    sync::RejectionsDialogModel dialog{
        list, outbox(), engine(), [userId] {
            return std::optional(storage::Acknowledger{userId, QStringLiteral("Caixa Um")});
        }};
    list.watch(deviceId);

    await(sync::nudgeSync(engine()));
    await(engine().whenIdle());
    await(list.load());
    EXPECT_EQ(engine().snapshot().rejected, 2);
    EXPECT_EQ(list.badgeText(),
              QStringLiteral("2 registros recusados pelo servidor · ver detalhes"));
    QStringList lines;
    for (const auto& item : dialog.waiting()) {
        lines.append(item.toMap().value("line").toString());
    }
    EXPECT_EQ(lines,
              (QStringList{"Sangria de R$ 200,00 recusada pelo servidor: maior que o "
                           "dinheiro esperado no caixa",
                           "Venda de R$ 8,98 recusada pelo servidor: caixa não encontrado"}));
    ASSERT_TRUE(dialog.canAcknowledgeAll());

    // Acknowledging deletes nothing: the two items move from the waiting list to the seen one, and
    // the engine's count of rejections falls to zero.
    await(dialog.acknowledgeIds(dialog.waitingIds()));
    EXPECT_EQ(engine().snapshot().rejected, 0);
    EXPECT_EQ(list.badgeText(), QStringLiteral("2 recusas já vistas"));
    EXPECT_EQ(dialog.seen().size(), 2);
    EXPECT_TRUE(dialog.seen().first().toMap().value("note").toString().startsWith(
        QStringLiteral("Ciente: Caixa Um, ")));
    EXPECT_EQ(storedAtBackOffice(QStringLiteral("cash.opened")), 1);
}

// ---- Nothing strands, blocks or stalls the queue

TEST_F(SyncEngineTest, ANeverEndingFeedIsCutAndTheCallerIsAnsweredAfterItsCycle) {
    // The first page brings a new cursor, the second the same cursor with no changes. A feed that
    // says more follows but has not moved is cut there, and the cycle ends as a success with no
    // back-off.
    fault({{"path", kPullPath}, {"count", 100'000}, {"status", 200}, {"body", kEndlessPage}});
    const int pulls = requestsTo(kPullPath);
    await(engine().syncNow(), 10'000);
    await(engine().whenIdle(), 10'000);
    EXPECT_EQ(requestsTo(kPullPath) - pulls, 2) << "a new cursor, then a page that moves nothing";
    EXPECT_TRUE(logged(QStringLiteral("pull interrompido")));
    EXPECT_FALSE(engine().snapshot().retryAt) << "a pull that took what it could";

    // A sale made meanwhile has its note asked for and granted.
    const auto opened = await(services().cash->open(deviceId, cashier, 10'000));
    const auto sale = saleOf(opened.id);
    await(services().sales->finalize(sale));
    const auto note = await(services().fiscal->emitNote(sale.saleId), 10'000);
    // The endless feed is still being served at this point, so a note granted here shows that the
    // pull holds up neither the sale nor its note.
    ASSERT_TRUE(note);
    EXPECT_EQ(note->status, domain::FiscalStatus::Authorized);

    // The next heartbeat's cycle asks the feed again.
    const int before = requestsTo(kPullPath);
    advance(sync::SyncEngine::kHeartbeatIntervalMs);
    await(engine().whenIdle(), 10'000);
    EXPECT_GT(requestsTo(kPullPath), before);
}

TEST_F(SyncEngineTest, ARetryTimerThatFiresAMillisecondEarlyStillRetries) {
    addCashEvents(1);
    fault({{"path", kPushPath}, {"status", 503}});
    await(engine().syncNow());
    const auto retryAt = engine().snapshot().retryAt;
    ASSERT_TRUE(retryAt);

    // The clock runs a millisecond behind the timers, as a real timer may fire early.
    terminal->clock->advance(-1);
    // With the clock set back, the distance to the retry has grown by a millisecond, while the
    // timer is still due after the old one. It fires when the clock reads one less than the retry
    // time, so a plain comparison at the retry gate would turn it away.
    terminal->timers->advance(*retryAt - now());
    EXPECT_TRUE(trelva::testing::eventually([&] { return summary().pending == 0; }))
        << "the retry ran, long before the next heartbeat";
    await(engine().whenIdle());
    EXPECT_FALSE(engine().snapshot().retryAt);
}

TEST_F(SyncEngineTest, EachResultOfAPushAnswerIsReadOnItsOwn) {
    const auto ids = addCashEvents(3);
    // The answer mixes good and bad entries: the first event is accepted, the second is refused
    // with a code the terminal does not know, and the third is not named. The other entries have
    // no usable id. They are passed over without spoiling the rest of the answer.
    pushAnswer({{"accepted", QJsonArray{ids[0], "não é um id"}},
                {"duplicates", QJsonArray{42}},
                {"rejected", QJsonArray{QJsonObject{{"id", ids[1]},
                                                    {"code", "LIMITE_DIARIO"},
                                                    {"message", "limite_diario"}},
                                        QJsonObject{{"id", "x"}, {"code", "CONFLICT"}}}}});
    await(engine().syncNow());

    EXPECT_EQ(summary().pending, 1) << "the event the answer left out waits for the next push";
    const auto rejected = await(outbox().rejected(deviceId));
    ASSERT_EQ(rejected.size(), 1);
    EXPECT_EQ(rejected.front().value("id").toString(), ids[1]);
    EXPECT_EQ(rejected.front().value("error").toObject().value("code").toString(),
              QStringLiteral("LIMITE_DIARIO"))
        << "kept as it came";
    // The code is stored as it came, but the text shown to the cashier falls back to the general
    // reason, because the catalogue has none for it.
    const auto messages = core::MessageCatalog::loadBuiltIn();
    EXPECT_EQ(sync::rejectionReason(rejected.front(), messages),
              messages.text(QStringLiteral("pdv:rejections.reasons.other")));

    await(engine().syncNow());
    EXPECT_EQ(heldByBackOffice({ids[2]}), 1);
}

TEST_F(SyncEngineTest, AStoredEventThatFailsTheRequestCheckIsRejectedHereAndTheOthersGo) {
    auto bad = outbox().build(deviceId, QStringLiteral("cash.opened"),
                              QJsonObject{{"id", m_ids.newId()},
                                          {"openingAmountCents", 1'000},
                                          {"openedAt", core::toIsoUtc(now())}});
    // The date is spoilt after the event has been built, since the builder would put a valid one
    // there. It is committed before the good events, so it stands at the head of the queue they
    // share.
    bad.insert(QStringLiteral("clientTs"), QStringLiteral("ontem"));
    storage::LedgerCommit commit;
    commit.events.append(bad);
    await(terminal->db().ledgerCommit(std::move(commit)));
    const auto good = addCashEvents(2);
    await(sync::nudgeSync(engine()));
    await(engine().whenIdle());

    EXPECT_EQ(heldByBackOffice(good), 2);
    const auto rejected = await(outbox().rejected(deviceId));
    ASSERT_EQ(rejected.size(), 1);
    EXPECT_EQ(rejected.front().value("id"), bad.value("id"));
    // The event gets the same code that the server would have used, though it never left the
    // terminal, so it is listed and counted like other refusals.
    EXPECT_EQ(rejected.front().value("error").toObject().value("code").toString(),
              QStringLiteral("VALIDATION_FAILED"));
    EXPECT_EQ(engine().snapshot().rejected, 1) << "shown with the other refusals";
    EXPECT_FALSE(engine().snapshot().retryAt);
}

TEST_F(SyncEngineTest, OneEventTheServerFailsOnIsHeldBackNamedAndSentOnceItHeals) {
    const auto good = addCashEvents(9);
    const auto odd = addCashEvents(1, [](int) { return true; }).front();
    // A 500 does not say which event is at fault, so the engine has to find out by itself. The
    // count keeps the fault alive through all its attempts until the test removes it.
    fault({{"path", kPushPath}, {"count", 100'000}, {"status", 500}, {"bodyContains", "0badbad0"}});
    await(sync::nudgeSync(engine()));
    driveUntil([&] { return heldByBackOffice(good) == 9; });

    // A held-back event is not a rejected one: it stays pending, because the server has failed on
    // it and not refused it. It is named in the snapshot, in the status bar and in the support
    // report.
    ASSERT_EQ(engine().snapshot().stuck.size(), 1);
    EXPECT_EQ(engine().snapshot().stuck.front().value("id").toString(), odd);
    EXPECT_EQ(summary().pending, 1) << "still pending, never dropped";
    EXPECT_EQ(summary().rejected, 0);
    EXPECT_TRUE(logged(QStringLiteral("evento retido: o servidor falha ao recebê-lo")));
    sync::SyncStatusBarModel bar(engine());
    EXPECT_EQ(bar.stuck(), QStringLiteral("O servidor falha ao receber: Abertura de caixa. Os "
                                          "demais registros seguem."));
    const auto report = await(app::buildSupportReport(app::supportReportSources(services())));
    const auto stuck = report.value("sync").toObject().value("stuck").toArray();
    ASSERT_EQ(stuck.size(), 1);
    EXPECT_EQ(stuck.first().toObject().value("id").toString(), odd);

    // Later events are not held behind it.
    const auto later = addCashEvents(2);
    await(sync::nudgeSync(engine()));
    driveUntil([&] { return heldByBackOffice(later) == 2; });

    ASSERT_EQ(admin("DELETE", "/admin/faults").status, 204);
    // The held event is tried again in later cycles, so the test needs only time: a heartbeat
    // interval, then as many steps as it takes for the list to empty.
    advance(sync::SyncEngine::kHeartbeatIntervalMs);
    driveUntil([&] { return engine().snapshot().stuck.isEmpty(); });
    EXPECT_EQ(heldByBackOffice({odd}), 1);
    EXPECT_EQ(bar.stuck(), QString());
}

TEST_F(SyncEngineTest, ARefusalOfTheRequestBacksOffWithoutBisecting) {
    // Neither answer says anything about the events: one concerns the session, the other has no
    // problem body. Splitting the batch could end with a good event marked as rejected.
    const struct {
        const char* name;
        QJsonObject fault;
    } cases[] = {
        {"a 400 about the session",
         {{"path", kPushPath},
          {"count", 3},
          {"status", 400},
          {"body", problem(400, "SESSION_REVOKED")}}},
        {"a proxy's 413 without a problem body",
         {{"path", kPushPath}, {"count", 3}, {"status", 413}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ids = addCashEvents(4);
        fault(c.fault);
        const int pushes = requestsTo(kPushPath);
        await(engine().syncNow());
        EXPECT_EQ(requestsTo(kPushPath) - pushes, 1) << "no bisection";
        EXPECT_TRUE(engine().snapshot().retryAt);
        EXPECT_EQ(summary().pending, 4);

        // The fault serves three pushes. The first has been used above, so the drive goes through
        // two more failures and their delays before the events get through.
        driveUntil([&] { return summary().pending == 0; });
        EXPECT_EQ(heldByBackOffice(ids), 4);
        EXPECT_EQ(summary().rejected, 0) << "no event blamed for the request";
    }
}

TEST_F(SyncEngineTest, AStopEndsABisectionBetweenItsRequests) {
    addCashEvents(64, [](int i) { return i == 63; });
    refuseBatchesWithBadEvents();
    const int pushes = requestsTo(kPushPath);
    auto cycle = engine().syncNow();
    // The cycle is not awaited, because it cannot end while fake time stands still. The test waits
    // for the pause after the refused batch and stops the engine inside it.
    ASSERT_TRUE(trelva::testing::eventually([&] { return pausing(); }, 10'000));
    engine().stop();
    terminal->timers->advance(sync::SyncEngine::kBisectionPauseMs);
    await(std::move(cycle));

    // Only the whole batch was sent. When the pause ends the engine finds itself stopped and sends
    // neither half, so nothing is stored or blamed.
    EXPECT_EQ(requestsTo(kPushPath) - pushes, 1);
    EXPECT_EQ(summary().rejected, 0);
    EXPECT_EQ(storedAtBackOffice(QStringLiteral("cash.opened")), 0);
}

TEST_F(SyncEngineTest, ARetryAfterOfADayIsCappedAtAnHourLoggedAndShown) {
    addCashEvents(1);
    fault({{"path", kPushPath}, {"status", 503}, {"retryAfter", 86'400}});
    await(engine().syncNow());
    const auto status = engine().snapshot();
    ASSERT_TRUE(status.retryAt);
    // 86,400 seconds are 86,400,000 ms, which is what the log keeps, while the wait itself is cut
    // to kMaxRetryAfterMs. No random part is added, so the distance is exact.
    EXPECT_EQ(*status.retryAt - now(), sync::SyncEngine::kMaxRetryAfterMs);
    EXPECT_EQ(status.pausedUntil, status.retryAt);
    EXPECT_TRUE(logged(QStringLiteral("servidor pediu para aguardar")) &&
                logged(QStringLiteral("\"retryAfterMs\":86400000")));
    sync::SyncStatusBarModel bar(engine());
    EXPECT_TRUE(
        bar.paused().startsWith(QStringLiteral("Sincronização pausada a pedido do servidor até ")))
        << bar.paused().toStdString();

    advance(sync::SyncEngine::kMaxRetryAfterMs);
    EXPECT_TRUE(trelva::testing::eventually([&] { return summary().pending == 0; }, 10'000));
    await(engine().whenIdle());
    EXPECT_FALSE(engine().snapshot().pausedUntil);
    EXPECT_EQ(bar.paused(), QString());
}

TEST_F(SyncEngineTest, EventsOfAnEarlierPairingAreKeptCountedAndShownAfterARepairing) {
    fault({{"path", kPushPath}, {"count", 1'000}, {"status", 503}});
    const auto ids = addCashEvents(2);
    await(engine().syncNow());
    ASSERT_EQ(summary().pending, 2);
    const QString earlier = deviceId;
    // The 503 fault has to go before the device is revoked, or it would hide the answer that tells
    // the terminal of it. Moving to the retry time then makes the engine ask, and the terminal
    // ends up unpaired.
    ASSERT_EQ(admin("DELETE", "/admin/faults").status, 204);
    ASSERT_EQ(admin("POST", "/admin/devices/" + earlier + "/revoke").status, 204);
    advance(*engine().snapshot().retryAt - now());
    ASSERT_TRUE(trelva::testing::eventually(
        [&] { return terminal->machine().snapshot()->name == app::AppPhase::Name::Unpaired; }));

    const QString code =
        admin("POST", "/admin/pairing-codes", QJsonObject{}).json.value("code").toString();
    const auto paired = await(terminal->machine().pair({code, QStringLiteral("Caixa 01"), m_base}));
    ASSERT_TRUE(std::holds_alternative<identity::pairing::Success>(paired));
    // From here on the helpers look at the new pairing: summary, storedAtBackOffice and
    // addCashEvents all use this id. The old one was kept in a variable of its own.
    deviceId = terminal->machine().snapshot()->device->deviceId;
    ASSERT_NE(deviceId, earlier);
    const auto login = await(terminal->machine().login({kCashier, kCashierPin}));
    ASSERT_TRUE(std::holds_alternative<identity::login::Success>(login));
    await(engine().whenIdle());

    EXPECT_EQ(engine().snapshot().earlierPairings, 2);
    QStringList kept;
    for (const auto& event : await(terminal->db().outboxListPending(earlier))) {
        kept.append(event.value("id").toString());
    }
    EXPECT_TRUE(kept.contains(ids[0]) && kept.contains(ids[1])) << "kept, still pending";
    // The search is by event id without regard to device, so it would find the events even if they
    // had been sent under the new terminal's id.
    EXPECT_EQ(heldByBackOffice(ids), 0) << "not pushed under another terminal's name";
    sync::SyncStatusBarModel bar(engine());
    EXPECT_EQ(bar.earlierPairing(),
              QStringLiteral("2 registros de um pareamento anterior deste caixa não foram "
                             "enviados. Chame o suporte (relatório de suporte)."));
    const auto report = await(app::buildSupportReport(app::supportReportSources(services())));
    EXPECT_EQ(report.value("sync").toObject().value("earlierPairings").toInt(), 2);
    const auto listed = report.value("earlierPairingsOutbox").toArray();
    ASSERT_FALSE(listed.isEmpty());
    EXPECT_EQ(listed.first().toObject().value("type").toString(), QStringLiteral("cash.opened"));
    EXPECT_EQ(listed.first().toObject().value("count").toInt(), 2);

    // A support person exports them: kept and pending all the same, no longer warned about.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("anteriores.json"));
    // The device id given is the current one, whose events are not part of the export. The export
    // marks the others as handed over, so the count drops to zero while their rows stay pending in
    // the database.
    EXPECT_EQ(await(sync::exportEarlierPairings(outbox(), deviceId, file, *terminal->clock)), 2);
    await(engine().refreshCounts());
    EXPECT_EQ(engine().snapshot().earlierPairings, 0);
    EXPECT_EQ(bar.earlierPairing(), QString());
    QStringList stillKept;
    for (const auto& event : await(terminal->db().outboxListPending(earlier))) {
        stillKept.append(event.value("id").toString());
    }
    EXPECT_TRUE(stillKept.contains(ids[0]) && stillKept.contains(ids[1]));
    const auto after = await(app::buildSupportReport(app::supportReportSources(services())));
    EXPECT_EQ(after.value("sync").toObject().value("earlierPairings").toInt(), 0);
    for (const auto& group : after.value("earlierPairingsOutbox").toArray()) {
        EXPECT_TRUE(sync::isTelemetryType(group.toObject().value("type").toString()))
            << "only a heartbeat, never counted, may be left unexported";
    }
    const auto exported = after.value("earlierPairingsExported").toArray();
    ASSERT_EQ(exported.size(), 1);
    EXPECT_EQ(exported.first().toObject().value("count").toInt(), 2);
}

TEST_F(SyncEngineTest, ACycleThatSpansAnOperatorSwitchArmsNothingInTheNewRun) {
    addCashEvents(1);
    fault({{"path", kPushPath}, {"status", 503}, {"delayMs", 5'000}});
    auto cycle = engine().syncNow();
    // A pending timer at the back office means that the push has arrived and its answer is being
    // held back, so the stop below falls in the middle of a cycle.
    ASSERT_TRUE(trelva::testing::eventually([&] { return m_timers.pending() > 0; }));
    // Copied before the stop, because the new run is started with the same owner.
    const auto owner = *engine().owner();
    engine().stop();
    engine().start(deviceId, owner);
    m_timers.advance(5'000);  // the back office answers the earlier run's push
    await(std::move(cycle));
    await(engine().whenIdle());

    // The fault was used up by the earlier run's push, so the new run's push gets through. Had the
    // late 503 counted against the new run, a retry time would be set here.
    EXPECT_FALSE(engine().snapshot().retryAt) << "the earlier run's failure arms nothing";
    EXPECT_EQ(summary().pending, 0) << "the new run pushed at once";
}

TEST_F(SyncEngineTest, ADroppedPushIsAFailureTheEngineSees) {
    addCashEvents(2);
    fault({{"path", kPushPath}, {"drop", true}});
    const int pushes = requestsTo(kPushPath);
    await(engine().syncNow());

    // The fault serves a single request. A hidden second attempt by the network layer would have
    // succeeded and left neither a failure nor pending events to see.
    EXPECT_EQ(requestsTo(kPushPath) - pushes, 1) << "not sent again behind the engine's back";
    EXPECT_TRUE(engine().snapshot().retryAt);
    EXPECT_EQ(summary().pending, 2);
}

// Every case: valid events reach the back office exactly once, the odd one stays visible, and
// the fiscal note of a sale made meanwhile is asked for.
enum class Odd {
    EndlessFeed,
    UnknownCode,
    ServerFailsOnOne,
    SessionRefusal,
    DayLongPause,
    EarlierPairing
};

// Each parameter gets a fixture of its own, so the faults of one case do not reach the next.
class FaultMatrixTest : public SyncEngineTest, public ::testing::WithParamInterface<Odd> {};

TEST_P(FaultMatrixTest, ValidEventsArriveOnceTheOddOneStaysVisibleAndTheNoteIsAsked) {
    const auto opened = await(services().cash->open(deviceId, cashier, 10'000));
    await(engine().whenIdle());
    QString odd;
    // Called only by the cases that need an event with a bad drawer; the others leave the id empty
    // or set it themselves.
    const auto oddEvent = [&] { odd = addCashEvents(1, [](int) { return true; }).front(); };
    // The trouble is arranged before the good events are written, so the odd event stands ahead of
    // them in the queue and would block them if the engine let it.
    switch (GetParam()) {
        case Odd::EndlessFeed:
            fault(
                {{"path", kPullPath}, {"count", 100'000}, {"status", 200}, {"body", kEndlessPage}});
            break;
        case Odd::UnknownCode:
            // The event has to exist before the fault is posted, as the answer names its id.
            oddEvent();
            fault({{"path", kPushPath},
                   {"status", 200},
                   {"bodyContains", "0badbad0"},
                   {"body", QJsonObject{{"accepted", QJsonArray{}},
                                        {"duplicates", QJsonArray{}},
                                        {"rejected",
                                         QJsonArray{QJsonObject{{"id", odd},
                                                                {"code", "LIMITE_DIARIO"},
                                                                {"message", "limite_diario"}}}}}}});
            break;
        case Odd::ServerFailsOnOne:
            oddEvent();
            fault({{"path", kPushPath},
                   {"count", 100'000},
                   {"status", 500},
                   {"bodyContains", "0badbad0"}});
            break;
        case Odd::SessionRefusal:
            fault({{"path", kPushPath},
                   {"count", 2},
                   {"status", 400},
                   {"body", problem(400, "SESSION_REVOKED")}});
            break;
        case Odd::DayLongPause:
            fault({{"path", kPushPath}, {"status", 429}, {"retryAfter", 86'400}});
            break;
        case Odd::EarlierPairing: {
            storage::LedgerCommit commit;
            // Built with a new device id that belongs to no current pairing, so the engine treats
            // it as left over from an earlier one.
            auto event = outbox().build(m_ids.newId(), QStringLiteral("cash.opened"),
                                        QJsonObject{{"id", m_ids.newId()},
                                                    {"openingAmountCents", 1'000},
                                                    {"openedAt", core::toIsoUtc(now())}});
            odd = event.value("id").toString();
            commit.events.append(std::move(event));
            await(terminal->db().ledgerCommit(std::move(commit)));
            break;
        }
    }
    const auto good = addCashEvents(20);
    const auto sale = saleOf(opened.id);
    await(services().sales->finalize(sale));
    // The receipt asks for the note at once; it settles within its own cycles.
    const auto note = await(services().fiscal->emitNote(sale.saleId), 10'000);
    ASSERT_TRUE(note);
    // A day-long pause is cut to the engine's maximum and jumped over in one move, so that case
    // too fits into the usual number of steps.
    driveUntil([&] {
        return heldByBackOffice(good) == 20 &&
               storedAtBackOffice(QStringLiteral("sale.completed")) == 1;
    });

    EXPECT_EQ(heldByBackOffice(good), 20);
    // The drawer opened through the cash service and the 20 good events. The odd one is in none of
    // the cases among them.
    EXPECT_EQ(storedAtBackOffice(QStringLiteral("cash.opened")), 21) << "each once";
    EXPECT_GE(requestsTo(kNfcePath), 1) << "the sale's note was asked for";
    const auto status = engine().snapshot();
    switch (GetParam()) {
        case Odd::EndlessFeed:
            EXPECT_TRUE(logged(QStringLiteral("pull interrompido")));
            break;
        case Odd::UnknownCode:
            EXPECT_EQ(status.rejected, 1);
            EXPECT_EQ(
                await(outbox().rejected(deviceId)).value(0).value("error").toObject().value("code"),
                QStringLiteral("LIMITE_DIARIO"));
            break;
        case Odd::ServerFailsOnOne:
            ASSERT_EQ(status.stuck.size(), 1);
            EXPECT_EQ(status.stuck.front().value("id").toString(), odd);
            EXPECT_EQ(summary().pending, 1) << "still pending, never dropped";
            break;
        case Odd::SessionRefusal:
            // The refusal concerned the session, so after its two failed pushes no event may have
            // been marked as rejected.
            EXPECT_EQ(status.rejected, 0);
            break;
        case Odd::DayLongPause:
            EXPECT_TRUE(logged(QStringLiteral("\"retryAfterMs\":86400000")));
            break;
        case Odd::EarlierPairing:
            EXPECT_EQ(status.earlierPairings, 1);
            EXPECT_EQ(heldByBackOffice({odd}), 0);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrixTest,
                         ::testing::Values(Odd::EndlessFeed, Odd::UnknownCode,
                                           Odd::ServerFailsOnOne, Odd::SessionRefusal,
                                           Odd::DayLongPause, Odd::EarlierPairing));

}  // namespace
