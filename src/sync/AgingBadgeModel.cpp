/*
 * Keeps one yes-or-no answer, whether the watched terminal's outbox holds an aging event, and
 * offers it as the badge's text. A new terminal, the poll timer and a changed engine snapshot all
 * lead to requestCheck(). The check reads the outbox in checkOnce() and passes the answer to
 * show(), which emits changed() only when it differs.
 */
#include "sync/AgingBadgeModel.h"

#include "core/Detach.h"

namespace trelva::sync {

AgingBadgeModel::AgingBadgeModel(Services services, QObject* parent)
    : QObject(parent),
      m_services(services),
      m_lastPending(services.engine.snapshot().pending),
      m_lastSyncing(services.engine.snapshot().syncing) {
    connect(&services.engine, &SyncEngine::snapshotChanged, this, &AgingBadgeModel::onSyncStatus,
            Qt::DirectConnection);
}

AgingBadgeModel::~AgingBadgeModel() {
    // The timer's callback captures this, so a pending timer must not outlive the model.
    disarm();
}

void AgingBadgeModel::watch(const QString& deviceId) {
    if (deviceId == m_deviceId) {
        return;
    }
    // Set before anything else, so that a check still reading for the former terminal finds
    // another id and drops its answer.
    m_deviceId = deviceId;
    disarm();
    if (deviceId.isEmpty()) {
        show(false);
        return;
    }
    arm();
    requestCheck();
}

QString AgingBadgeModel::text() const {
    return m_aging ? m_messages.text(QStringLiteral("pdv:status.agingPending")) : QString();
}

void AgingBadgeModel::show(bool aging) {
    if (aging != m_aging) {
        m_aging = aging;
        Q_EMIT changed();
    }
}

QCoro::Task<> AgingBadgeModel::whenIdle() {
    while (m_checks.running()) {
        co_await m_checks.run([] { return QCoro::Task<>(); });
    }
}

void AgingBadgeModel::onSyncStatus() {
    const auto& status = m_services.engine.snapshot();
    if (status.pending == m_lastPending && status.syncing == m_lastSyncing) {
        return;
    }
    m_lastPending = status.pending;
    m_lastSyncing = status.syncing;
    requestCheck();
}

void AgingBadgeModel::requestCheck() {
    if (m_deviceId.isEmpty()) {
        return;
    }
    // A check already reading may have missed the change that asked for this one.
    if (m_checks.running()) {
        m_recheck = true;
    }
    core::detach(m_checks.run([this] { return checkLoop(); }));
}

QCoro::Task<> AgingBadgeModel::checkLoop() {
    do {
        // Cleared before the read: a request made while checkOnce() is suspended sets it again and
        // earns another pass, which clearing it afterwards would lose.
        m_recheck = false;
        co_await checkOnce();
    } while (m_recheck && !m_deviceId.isEmpty());
}

QCoro::Task<> AgingBadgeModel::checkOnce() {
    const QString deviceId = m_deviceId;
    try {
        const bool aging = co_await m_lifetime.guard(m_services.outbox.hasAgingPending(deviceId));
        // An answer about a terminal no longer watched is dropped.
        if (deviceId == m_deviceId) {
            show(aging);
        }
    } catch (const std::exception& error) {
        // The badge keeps its last answer, and the next poll tries again.
        m_services.logger.warn(QStringLiteral("não foi possível verificar registros antigos"),
                               core::reasonContext(error));
    }
}

void AgingBadgeModel::arm() {
    m_timer = m_services.timers.start(kPollIntervalMs, [this] {
        m_timer.reset();
        arm();
        requestCheck();
    });
}

void AgingBadgeModel::disarm() {
    if (m_timer) {
        // The exchange empties m_timer, so a second disarm() does nothing.
        m_services.timers.cancel(*std::exchange(m_timer, std::nullopt));
    }
}

}  // namespace trelva::sync
