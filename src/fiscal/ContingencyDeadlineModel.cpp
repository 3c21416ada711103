/*
 * Keeps the countdown for one watched terminal in step with both its records and the clock. A new
 * terminal or a recordsChanged signal leads to requestRead, whose loop fetches the backlog and
 * hands it to show. From there refresh rebuilds the text and arms a timer that calls it again,
 * without another read, when the text is next due to change.
 */
#include "fiscal/ContingencyDeadlineModel.h"

#include "core/Detach.h"

namespace trelva::fiscal {

ContingencyDeadlineModel::ContingencyDeadlineModel(Services services, QObject* parent)
    : QObject(parent), m_services(services) {
    connect(&services.fiscal, &FiscalService::recordsChanged, this,
            [this](const QString& deviceId) {
                if (deviceId == m_deviceId) {
                    requestRead();
                }
            });
}

ContingencyDeadlineModel::~ContingencyDeadlineModel() {
    // The timer's callback captures this, so it must not outlive the model.
    m_services.timers.disarm(m_tick);
}

void ContingencyDeadlineModel::watch(const QString& deviceId) {
    if (deviceId == m_deviceId) {
        return;
    }
    m_deviceId = deviceId;
    // Clears the previous terminal's countdown at once, before the new terminal's read has
    // answered.
    show({});
    requestRead();
}

QCoro::Task<> ContingencyDeadlineModel::whenIdle() {
    while (m_reads.running()) {
        co_await m_reads.run([] { return QCoro::Task<>(); });
    }
}

void ContingencyDeadlineModel::requestRead() {
    if (m_deviceId.isEmpty()) {
        return;
    }
    // A read under way may have missed the write that asked for this one.
    m_readAgain = m_reads.running();
    core::detach(m_reads.run([this] { return readUntilCurrent(); }));
}

QCoro::Task<> ContingencyDeadlineModel::readUntilCurrent() {
    do {
        // Cleared before the read starts, so that a request arriving during the await sets it
        // again and earns another pass.
        m_readAgain = false;
        // A copy, because watch may change m_deviceId while the read is suspended.
        const QString deviceId = m_deviceId;
        try {
            auto backlog =
                co_await m_lifetime.guard(m_services.fiscal.contingencyBacklog(deviceId));
            // An answer about a terminal no longer watched is dropped.
            if (deviceId == m_deviceId) {
                show(backlog);
            }
        } catch (const std::exception& error) {
            // A failed read leaves the last backlog on display, and its countdown keeps ticking.
            m_services.logger.warn(QStringLiteral("não foi possível ler as notas em contingência"),
                                   core::reasonContext(error));
        }
    } while (m_readAgain && !m_deviceId.isEmpty());
}

void ContingencyDeadlineModel::show(ContingencyBacklog backlog) {
    m_backlog = backlog;
    refresh();
}

void ContingencyDeadlineModel::refresh() {
    // refresh also runs from show while a tick may still be pending; disarming first keeps a
    // single chain of ticks.
    m_services.timers.disarm(m_tick);
    const qint64 now = m_services.clock.nowMs();
    auto state = contingencyBarState(m_backlog, now, m_messages);
    if (m_backlog.count > 0 && m_backlog.oldestIssuedAtMs) {
        const qint64 deadline = *m_backlog.oldestIssuedAtMs + kContingencyWindowMs;
        m_tick = m_services.timers.start(untilNextChange(deadline, now), [this] {
            m_tick = 0;
            refresh();
        });
    }
    if (state != m_state) {
        m_state = std::move(state);
        Q_EMIT changed();
    }
}

}  // namespace trelva::fiscal
