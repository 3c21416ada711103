/*
 * Drives a network monitor against a loopback HTTP stub and checks which state it settles on:
 * Online, StoreOnly or Offline. A test scripts the stub's answers, runs a check or lets the fake
 * timers fire a tick, then reads the snapshot, the signals sent and the requests the stub
 * recorded. Requests travel over the real network stack, while time-outs and ticks are driven by
 * hand through timers.advance(). The hub shares the stub with the server, and the two are told
 * apart by request path.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

#include "core/Timestamp.h"
#include "server/NetworkMonitor.h"
#include "server/ServerLinkTestSupport.h"

namespace trelva::server {
// Readable failures.
void PrintTo(const NetworkSnapshot& s, std::ostream* out) {
    *out << networkStatusName(s.status).data() << " cloud=" << s.cloudReachable
         << " since=" << s.offlineSince.value_or(QStringLiteral("-")).toStdString()
         << " changed=" << s.changedAt.value_or(QStringLiteral("-")).toStdString();
}
}  // namespace trelva::server

namespace trelva::server::testing {
namespace {

using trelva::testing::await;

const QByteArray kHealthy = R"({"status":"ok","version":"1.2"})";

class NetworkMonitorTest : public ServerLinkFixture {
protected:
    ManualConnectivity host;
    // Declared after host because makeMonitor() hands host to the constructor: members are
    // initialised in declaration order and destroyed in reverse, so the monitor goes before it.
    std::unique_ptr<NetworkMonitor> monitor = makeMonitor(std::nullopt);
    // Health answers by address; the hub is the same stub below /hub.
    ScriptedResponse serverAnswer = ScriptedResponse::json(503, {});
    ScriptedResponse hubAnswer = ScriptedResponse::json(503, {});
    int hubProbes = 0;

    std::unique_ptr<NetworkMonitor> makeMonitor(std::optional<QString> hubUrl) {
        // apiUrl is a callback that reads baseUrl when called, so a test can move the server under
        // a running monitor. hubUrl is a plain value given at construction, which is why withHub()
        // has to build a new monitor.
        return std::make_unique<NetworkMonitor>(
            transport, timers, clock, host,
            NetworkMonitorOptions{.apiUrl = [this] { return baseUrl; }, .hubUrl = hubUrl});
    }
    // Replaces the monitor, so call it before attaching a spy or starting anything. The responder
    // reads serverAnswer and hubAnswer at each request, so tests may reassign them between checks.
    void withHub() {
        monitor = makeMonitor(server.baseUrl() + QStringLiteral("/hub"));
        server.setResponder([this](const RecordedRequest& request) {
            if (request.target.startsWith("/hub/")) {
                ++hubProbes;
                return hubAnswer;
            }
            return serverAnswer;
        });
    }
    NetworkSnapshot check() { return await(monitor->checkNow()); }
    bool isOnline() const { return monitor->snapshot().status == NetworkStatus::Online; }
};

const ScriptedResponse kUp = ScriptedResponse::json(200, kHealthy);

// Both halves are required: a 2xx status and a body whose status is "ok". 201 with that body
// passes, 503 with the same body does not, and neither does 200 with an empty or "degraded" body.
TEST_F(NetworkMonitorTest, ReachableOnlyOn2xxWithStatusOk) {
    const std::pair<ScriptedResponse, NetworkStatus> cases[] = {
        {ScriptedResponse::json(200, kHealthy), NetworkStatus::Online},
        {ScriptedResponse::json(200, R"({"status":"degraded"})"), NetworkStatus::Offline},
        {ScriptedResponse::json(200, {}), NetworkStatus::Offline},
        {ScriptedResponse::json(201, R"({"status":"ok"})"), NetworkStatus::Online},
        {ScriptedResponse::json(503, R"({"status":"ok"})"), NetworkStatus::Offline},
        {ScriptedResponse::of(ScriptedResponse::Kind::Drop), NetworkStatus::Offline},
    };
    for (const auto& [response, status] : cases) {
        server.enqueue(response);
        EXPECT_EQ(check().status, status) << response.status << response.body.data();
    }
    const auto& probe = server.requests().first();
    EXPECT_EQ(probe.method, "GET");
    EXPECT_EQ(probe.target, "/health");
    EXPECT_EQ(probe.header("accept"), "application/json");
}

TEST_F(NetworkMonitorTest, AServerSlowerThanTheProbeTimeOutIsUnreachable) {
    server.enqueue(ScriptedResponse::of(ScriptedResponse::Kind::Hold));
    auto task = monitor->checkNow();
    // Advances 3,999 ms, expects the task to be still pending, then adds the last millisecond,
    // which pins the limit at exactly 4,000 ms.
    expireAfterRequest(task, 4'000);
    const auto snapshot = await(std::move(task));
    EXPECT_EQ(snapshot.status, NetworkStatus::Offline);
    EXPECT_FALSE(snapshot.cloudReachable);
    EXPECT_EQ(snapshot.offlineSince, core::toIsoUtc(clock.nowMs()));
}

TEST_F(NetworkMonitorTest, TwoChecksDuringOneShareItsProbe) {
    // The delayed answer keeps the probe open while both checks wait on it. The second is awaited
    // first, to show that a check which joined gets the result by itself.
    server.enqueue(ScriptedResponse{.body = kHealthy, .delayMs = 30});
    auto first = monitor->checkNow();
    auto second = monitor->checkNow();
    EXPECT_EQ(await(std::move(second)).status, NetworkStatus::Online);
    EXPECT_EQ(await(std::move(first)).status, NetworkStatus::Online);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(NetworkMonitorTest, HubAnswersOnlyWhenTheServerDoesNot) {
    EXPECT_EQ(check().status, NetworkStatus::Offline);  // no hub: never store-only

    withHub();
    hubAnswer = kUp;
    auto snapshot = check();
    EXPECT_EQ(snapshot.status, NetworkStatus::StoreOnly);
    EXPECT_FALSE(snapshot.cloudReachable);
    EXPECT_TRUE(snapshot.offlineSince);

    serverAnswer = kUp;
    EXPECT_EQ(check().status, NetworkStatus::Online);
    // Still 1 from the first check: once the server answers, the hub is not asked.
    EXPECT_EQ(hubProbes, 1);
}

TEST_F(NetworkMonitorTest, OfflineSinceKeepsTheFirstMissAndNothingRepeatsANotification) {
    withHub();
    QSignalSpy changes(monitor.get(), &NetworkMonitor::snapshotChanged);
    const auto firstMiss = check();
    EXPECT_EQ(firstMiss.status, NetworkStatus::Offline);

    clock.advance(60'000);
    // Compares whole snapshots, so a changedAt moved by the 60 s that passed would fail here.
    EXPECT_EQ(check(), firstMiss);  // same result: changedAt kept, nobody told
    EXPECT_EQ(changes.count(), 1);

    clock.advance(60'000);
    hubAnswer = kUp;
    const auto storeOnly = check();
    EXPECT_EQ(storeOnly.status, NetworkStatus::StoreOnly);
    // The server has been out of reach since the first miss, so gaining the hub moves changedAt
    // but not offlineSince.
    EXPECT_EQ(storeOnly.offlineSince, firstMiss.offlineSince);
    EXPECT_EQ(storeOnly.changedAt, core::toIsoUtc(clock.nowMs()));

    serverAnswer = kUp;
    EXPECT_EQ(check().offlineSince, std::nullopt);
    // One signal each for the first Offline, StoreOnly and Online; the repeated Offline check
    // added none.
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(NetworkMonitorTest, TicksFromTheEndOfEachCheckUntilStopped) {
    server.setResponder([](const RecordedRequest& request) {
        return request.path() == "/health" ? kUp : ScriptedResponse::json(503, {});
    });
    monitor->start();
    // A second start() must neither send another probe nor arm another tick, hence one pending
    // timer and one request below.
    monitor->start();
    // Waits for both conditions, as a probe in flight may hold a timer of its own for its
    // time-out.
    ASSERT_TRUE(eventually([&] { return timers.pending() == 1 && isOnline(); }));
    EXPECT_EQ(server.requests().size(), 1);

    // The responder knows only /health, so the moved path gets 503 and the monitor goes offline.
    // The trailing slash must not double up in the target.
    baseUrl = server.baseUrl() + QStringLiteral("/moved/");
    timers.advance(15'000);
    ASSERT_TRUE(server.waitForRequests(2));
    EXPECT_EQ(server.requests().at(1).target, "/moved/health");
    // Re-armed once the check has ended.
    ASSERT_TRUE(eventually([&] { return timers.pending() == 1 && !isOnline(); }));
    monitor->stop();
    EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(NetworkMonitorTest, FollowsTheHostsOfflineAndOnlineEventsAtOnce) {
    server.setResponder([](const auto&) { return kUp; });
    monitor->start();
    ASSERT_TRUE(eventually([&] { return isOnline(); }));

    host.setOnline(false);
    EXPECT_EQ(monitor->snapshot().status, NetworkStatus::Offline);  // no probe, no waiting
    // While the host reports offline, a check answers without a probe, so the request count stays
    // at 1.
    EXPECT_EQ(check().status, NetworkStatus::Offline);
    EXPECT_EQ(server.requests().size(), 1);

    // The timers are not advanced here, so the second request comes from the host's event and not
    // from a tick.
    host.setOnline(true);
    ASSERT_TRUE(server.waitForRequests(2));
    EXPECT_TRUE(eventually([&] { return isOnline(); }));
    monitor->stop();
}

}  // namespace
}  // namespace trelva::server::testing
