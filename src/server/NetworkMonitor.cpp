/*
 * Works out whether the server, only the store's hub, or neither can be reached, and publishes
 * each change as a snapshot. start() runs a check at once, and every finished check schedules the
 * next until stop(). The host's own events cut in between: coming online triggers a check, going
 * offline publishes without probing. All paths end in publish(), which alone writes the snapshot.
 */
#include "server/NetworkMonitor.h"

#include "core/Json.h"
#include "core/Timestamp.h"

namespace trelva::server {

QLatin1StringView networkStatusName(NetworkStatus status) {
    switch (status) {
        case NetworkStatus::Online:
            return QLatin1StringView("online");
        case NetworkStatus::StoreOnly:
            return QLatin1StringView("store-only");
        case NetworkStatus::Offline:
            return QLatin1StringView("offline");
        case NetworkStatus::Checking:
            break;
    }
    return QLatin1StringView("checking");
}

NetworkMonitor::NetworkMonitor(HttpTransport& transport, core::Timers& timers,
                               const core::Clock& clock, ConnectivityEnvironment& environment,
                               NetworkMonitorOptions options, QObject* parent)
    : QObject(parent),
      m_transport(transport),
      m_timers(timers),
      m_clock(clock),
      m_environment(environment),
      m_options(std::move(options)) {}

// A check under way ends with Cancelled once its probe answers (see core::LifetimeGuard).
NetworkMonitor::~NetworkMonitor() {
    // Cancels the pending timer, whose callback captures this object.
    stop();
}

void NetworkMonitor::start() {
    if (m_running) {
        return;
    }
    m_running = true;
    connect(&m_environment, &ConnectivityEnvironment::online, this, [this] { checkNow(); });
    connect(&m_environment, &ConnectivityEnvironment::offline, this,
            [this] { publish(false, false); });
    tick();
}

void NetworkMonitor::stop() {
    m_running = false;
    disconnect(&m_environment, nullptr, this, nullptr);
    if (m_tickTimer) {
        m_timers.cancel(*m_tickTimer);
        m_tickTimer.reset();
    }
}

QCoro::Task<NetworkSnapshot> NetworkMonitor::checkNow() {
    return m_flight.run([this] { return check(); });
}

QCoro::Task<> NetworkMonitor::tick() {
    co_await checkNow();
    // stop() may have been called while the check was suspended; without this test a new timer
    // would start after it.
    if (!m_running) {
        co_return;
    }
    // A stop() and start() during one check leave two ticks waiting on it. The later one replaces
    // the earlier one's timer, so only one chain goes on.
    if (m_tickTimer) {
        m_timers.cancel(*m_tickTimer);
    }
    // The interval counts from the end of a check, so a slow probe delays the next round instead
    // of overlapping it.
    m_tickTimer = m_timers.start(m_options.intervalMs, [this] {
        m_tickTimer.reset();
        tick();
    });
}

// GCC 12 moves from a member named in co_return; the snapshot is copied out explicitly.
QCoro::Task<NetworkSnapshot> NetworkMonitor::check() {
    if (!m_environment.isOnline()) {
        publish(false, false);
        co_return NetworkSnapshot(m_snapshot);
    }
    QString apiUrl = m_options.apiUrl();  // named: see HttpTransport::exchange
    const bool server = co_await probe(std::move(apiUrl));
    bool hub = false;
    // The hub is asked only after the server failed, so a check can last two time-outs in a row.
    if (!server && m_options.hubUrl) {
        QString hubUrl = *m_options.hubUrl;
        hub = co_await probe(std::move(hubUrl));
    }
    publish(server, hub);
    co_return NetworkSnapshot(m_snapshot);
}

namespace {

// The health address below a base address.
QUrl healthUrl(const QString& baseUrl) {
    return QUrl(joinUrl(baseUrl, QStringLiteral("/health")));
}

}  // namespace

QCoro::Task<bool> NetworkMonitor::probe(QString baseUrl) {
    HttpCall call{.method = HttpMethod::Get,
                  .url = healthUrl(baseUrl),
                  .headers = {{"accept", "application/json"}},
                  .body = std::nullopt,
                  .timeoutMs = m_options.timeoutMs};
    const auto answer = co_await m_lifetime.guard(m_transport.exchange(std::move(call)));
    if (!answer || answer->status < 200 || answer->status >= 300) {
        co_return false;
    }
    // A 2xx status is not enough: a login page answering 200 with HTML must not count as the
    // server.
    const auto body = core::parseJsonObject(answer->body);
    co_return body && body->value(u"status") == QLatin1StringView("ok");
}

void NetworkMonitor::publish(bool server, bool hub) {
    const NetworkStatus status = server ? NetworkStatus::Online
                                 : hub  ? NetworkStatus::StoreOnly
                                        : NetworkStatus::Offline;
    const qint64 now = m_clock.nowMs();
    std::optional<QString> offlineSince;
    if (!server) {
        // Keeps the start of the outage: failures at 10:00 and 10:01 both carry 10:00, store-only
        // periods included. Reaching the server clears it.
        offlineSince = m_snapshot.offlineSince.value_or(core::toIsoUtc(now));
    }
    // The check time is left out of the comparison, so a steady state emits nothing and the stored
    // time is that of the last change.
    if (status == m_snapshot.status && server == m_snapshot.cloudReachable &&
        offlineSince == m_snapshot.offlineSince) {
        return;
    }
    m_snapshot = NetworkSnapshot{status, server, std::move(offlineSince), core::toIsoUtc(now)};
    Q_EMIT snapshotChanged();
}

}  // namespace trelva::server
