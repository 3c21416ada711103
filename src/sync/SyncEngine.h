#pragma once

#include <qcorotask.h>

#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

#include "core/Clock.h"
#include "core/Lifetime.h"
#include "core/Logger.h"
#include "core/Random.h"
#include "core/SingleFlight.h"
#include "core/Timers.h"
#include "domain/EventPayloads.h"
#include "identity/TokenManager.h"
#include "server/NetworkMonitor.h"
#include "sync/Outbox.h"

namespace trelva::server {
class ApiError;
class Endpoints;
}  // namespace trelva::server
namespace trelva::identity {
class ClockGuard;
}
namespace trelva::storage {
class LocalDatabase;
}

namespace trelva::sync {

class SettingsStore;

struct BackoffPolicy {
    qint64 baseMs = 2'000;
    qint64 capMs = 300'000;
    double factor = 2;
    double jitter = 0.5;
};

// The wait before the next attempt after `failures` consecutive failures: the exponential
// step, capped, of which the jitter share is scaled by random (uniform in [0, 1)).
qint64 backoffDelay(int failures, const BackoffPolicy& policy, double random);

// Whether a cycle may talk to the server: while the monitor sees it or is still checking.
bool cloudGateOpen(server::NetworkStatus status);

// The heartbeat's payload: the version cut to what the layout allows, the business events
// waiting capped likewise, and since when the server has been out of reach.
domain::HeartbeatPayload heartbeatPayload(const QString& appVersion, int pendingEvents,
                                          std::optional<QString> offlineSince);

// Whether a refused push speaks about the events it carried (a problem answer whose code is
// about their content or size), so that bisection can find the bad ones. A refusal about the
// session or the device, or an answer without a problem body (a proxy's), is a failure of the
// request: no event is to blame.
bool refusesTheEvents(const server::ApiError& error);
// Whether the server itself failed on the request (5xx) without asking for a pause.
bool isServerFailure(const server::ApiError& error);

// What the engine shows of itself. Replaced as a whole on each change, never modified.
struct SyncStatus {
    int pending = 0;          // business events waiting (the heartbeat not counted)
    int rejected = 0;         // not yet acknowledged
    int earlierPairings = 0;  // pending events of an earlier pairing, kept for support
    std::optional<QString> lastPushAt = {};
    std::optional<QString> lastPullAt = {};
    bool syncing = false;
    std::optional<qint64> retryAt = {};  // ms since the epoch
    identity::TokenState session = identity::TokenState::None;
    // Catalogue changes received since a pull stopped at its page limit with more to come;
    // empty when no such catch-up is under way.
    std::optional<int> catchUpChanges = {};
    // Pending business events the server fails on (5xx) each time it is sent one alone: held
    // back so that the others go, retried alone every cycle, never dropped.
    QList<OutboxEvent> stuck = {};
    // The server asked the terminal to wait (Retry-After) until then, ms since the epoch.
    std::optional<qint64> pausedUntil = {};
    bool operator==(const SyncStatus&) const = default;
};

struct SyncContext {
    QString deviceId;
    identity::SessionOwner owner;
    bool operator==(const SyncContext&) const = default;
};

// Pushes the outbox and pulls the catalogue while an operator is logged in: one cycle at a
// time, requested by the heartbeat every minute, by local writes, by the cloud becoming
// reachable and by the retry timer after a failure. A cycle never raises to its callers: a
// failure is logged, published and retried with exponential back-off.
class SyncEngine : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kHeartbeatIntervalMs = 60'000;
    static constexpr int kPullPageSize = 200;
    static constexpr int kMaxPullPages = 25;
    // A backlog beyond one cycle's pages is taken over further cycles started at once, at most
    // this many in a row (200,000 changes); the rest waits for the next heartbeat.
    static constexpr int kMaxCatchUpCycles = 40;
    // Consecutive pushes the server fails (5xx) before the batch is split to find the event
    // it fails on, while its health check still answers.
    static constexpr int kServerFailuresBeforeSplit = 3;
    // The pause between the requests of a bisection.
    static constexpr qint64 kBisectionPauseMs = 100;
    // The longest wait a server's Retry-After imposes.
    static constexpr qint64 kMaxRetryAfterMs = 3'600'000;

    struct Services {
        server::Endpoints& endpoints;
        Outbox& outbox;
        storage::LocalDatabase& db;
        identity::TokenManager& tokens;
        server::NetworkMonitor& network;
        SettingsStore& settings;
        identity::ClockGuard& clockGuard;
        core::Timers& timers;
        const core::Clock& clock;
        core::Random& random;
        core::Logger& logger;
    };
    struct Options {
        QString appVersion;
        BackoffPolicy backoff = {};
        qint64 heartbeatIntervalMs = kHeartbeatIntervalMs;
    };

    SyncEngine(Services services, Options options, QObject* parent = nullptr);
    ~SyncEngine() override;

    // Stops any previous run, then runs for this terminal and operator: the first heartbeat
    // is written and the first cycle requested at once.
    void start(SyncContext context);
    void start(QString deviceId, identity::SessionOwner owner) {
        start(SyncContext{std::move(deviceId), std::move(owner)});
    }
    // A cycle under way ends at its next check; no timer fires afterwards.
    void stop();

    // Runs a cycle, or asks the one under way to run once more; settles when the cycles end.
    QCoro::Task<> syncNow();
    // Publishes the pending and rejected counts; a database failure reaches the caller.
    QCoro::Task<> refreshCounts();
    // Settles once the first heartbeat, every heartbeat being written and every cycle under
    // way have ended.
    QCoro::Task<> whenIdle();

    const SyncStatus& snapshot() const { return m_status; }
    bool running() const { return m_running; }
    QString deviceId() const { return m_context ? m_context->deviceId : QString(); }
    std::optional<identity::SessionOwner> owner() const {
        return m_context ? std::optional(m_context->owner) : std::nullopt;
    }
    core::Logger& logger() const { return m_services.logger; }

Q_SIGNALS:
    void snapshotChanged();
    // After start and stop.
    void runningChanged();

private:
    // How a batch is being sent: on its own, or as part of a bisection after the server
    // refused the events it carried, or after it kept failing on them.
    enum class Split { None, Refused, ServerFailing };

    QCoro::Task<> cycleLoop();
    QCoro::Task<> runCycle();
    QCoro::Task<> countPending(QString deviceId);
    QCoro::Task<bool> ensureSession(SyncContext context);
    QCoro::Task<bool> flush(QString deviceId, quint64 run);
    QCoro::Task<QList<OutboxEvent>> rejectUnsendable(QList<OutboxEvent> batch);
    QCoro::Task<bool> sendBatch(QList<OutboxEvent> batch, quint64 run, Split split);
    QCoro::Task<bool> isolate(QList<OutboxEvent> batch, server::ApiError refusal, quint64 run,
                              Split split);
    QCoro::Task<bool> pace(quint64 run);
    void hold(const OutboxEvent& event, const server::ApiError& failure);
    void release(const QSet<QString>& ids);
    bool isStuck(const QString& id) const;
    QCoro::Task<bool> pull(quint64 run);
    void continueCatchUp(quint64 run);
    QCoro::Task<> refreshBootstrap();
    void onRequestError(const std::exception& error, quint64 run);
    void fail(quint64 run, qint64 minimumDelayMs = 0, bool serverPause = false);
    void armRetry(quint64 run, qint64 retryAt);
    bool live(quint64 run) const { return m_running && run == m_run; }
    void resetBackoff();
    void cancelRetry();
    QCoro::Task<> heartbeatTick(quint64 run);
    QCoro::Task<> recordHeartbeat(QString deviceId);
    QCoro::Task<> writeHeartbeat(QString deviceId);
    void armHeartbeat(quint64 run);
    void onNetworkChange();
    void onSessionChange();
    void patch(const std::function<void(SyncStatus&)>& change);
    QString now() const;

    Services m_services;
    Options m_options;
    SyncStatus m_status;
    std::optional<SyncContext> m_context;
    bool m_running = false;
    quint64 m_run = 0;  // counts starts, so that work of an earlier run arms nothing
    bool m_rerun = false;
    bool m_wasReachable = false;
    int m_failures = 0;
    int m_serverFailures = 0;  // consecutive pushes failed by the server (5xx)
    int m_catchUpCycles = 0;   // cycles in a row that ended with more changes to pull
    bool m_catchUpDue = false;
    bool m_catchUpPosted = false;  // the next catch-up cycle waits for its turn of the loop
    std::optional<core::Timers::TimerId> m_retryTimer;
    std::optional<core::Timers::TimerId> m_heartbeatTimer;
    QList<QMetaObject::Connection> m_listeners;
    core::SingleFlight<void> m_cycles;
    core::SingleFlight<void> m_firstTick;
    core::SingleFlight<void> m_heartbeatWrites;
    core::LifetimeGuard m_lifetime;
};

// What every local writer runs after committing: count again, then request a cycle without
// waiting for it. Failures are only logged.
QCoro::Task<> nudgeSync(SyncEngine& engine);

}  // namespace trelva::sync
