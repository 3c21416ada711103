#pragma once

#include <qcorotask.h>

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "core/Clock.h"
#include "core/Lifetime.h"
#include "core/SingleFlight.h"
#include "core/Timers.h"
#include "server/ConnectivityEnvironment.h"
#include "server/HttpTransport.h"

namespace trelva::server {

enum class NetworkStatus { Checking, Online, StoreOnly, Offline };
// "checking", "online", "store-only", "offline": the names the network badge takes.
QLatin1StringView networkStatusName(NetworkStatus status);

struct NetworkSnapshot {
    NetworkStatus status = NetworkStatus::Checking;
    bool cloudReachable = false;
    // Since when the server has been out of reach; empty while it answers.
    std::optional<QString> offlineSince;
    std::optional<QString> changedAt;

    bool operator==(const NetworkSnapshot&) const = default;
};

struct NetworkMonitorOptions {
    // Read at each probe, so a changed server address is probed from the next check on.
    std::function<QString()> apiUrl{};
    // The store hub, probed only when the server does not answer.
    std::optional<QString> hubUrl{};
    qint64 intervalMs = 15'000;
    qint64 timeoutMs = 4'000;
};

// Whether the back office (or else the store hub) answers its health probe: checked at start,
// then intervalMs after the end of each check, at once when the host's network comes back, and
// on demand. The host's "offline" marks the server unreachable without a probe.
class NetworkMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ statusName NOTIFY snapshotChanged)

public:
    NetworkMonitor(HttpTransport& transport, core::Timers& timers, const core::Clock& clock,
                   ConnectivityEnvironment& environment, NetworkMonitorOptions options,
                   QObject* parent = nullptr);
    ~NetworkMonitor() override;

    const NetworkSnapshot& snapshot() const { return m_snapshot; }
    QString statusName() const { return networkStatusName(m_snapshot.status); }

    // Once; a second start while running does nothing.
    void start();
    // A check under way still publishes its result but arms no further tick.
    void stop();
    // Runs a check, or joins the one under way; the snapshot after it.
    QCoro::Task<NetworkSnapshot> checkNow();

Q_SIGNALS:
    void snapshotChanged();

private:
    QCoro::Task<> tick();
    QCoro::Task<NetworkSnapshot> check();
    QCoro::Task<bool> probe(QString baseUrl);
    void publish(bool server, bool hub);

    HttpTransport& m_transport;
    core::Timers& m_timers;
    const core::Clock& m_clock;
    ConnectivityEnvironment& m_environment;
    NetworkMonitorOptions m_options;
    NetworkSnapshot m_snapshot;
    core::SingleFlight<NetworkSnapshot> m_flight;
    bool m_running = false;
    std::optional<core::Timers::TimerId> m_tickTimer;
    core::LifetimeGuard m_lifetime;
};

}  // namespace trelva::server
