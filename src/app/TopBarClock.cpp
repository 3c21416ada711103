/*
 * Keeps the clock's text current: both constructors draw it once and arm a timer, and each firing
 * redraws and arms the next.
 */
#include "TopBarClock.h"

#include <QDateTime>

#include "core/Timestamp.h"

namespace trelva::app {

TopBarClock::TopBarClock(QObject* parent)
    : QObject(parent),
      m_ownClock(std::make_unique<core::SystemClock>()),
      m_ownTimers(std::make_unique<core::QtTimers>()),
      m_clock(*m_ownClock),
      m_timers(*m_ownTimers) {
    redraw();
    schedule();
}

TopBarClock::TopBarClock(const core::Clock& clock, core::Timers& timers, QObject* parent)
    : QObject(parent), m_clock(clock), m_timers(timers) {
    redraw();
    schedule();
}

TopBarClock::~TopBarClock() {
    // The pending callback holds a bare this, so it must not fire after destruction.
    m_timers.cancel(m_timer);
}

void TopBarClock::setTimeZone(const QString& zone) {
    if (zone == m_timeZone) {
        return;
    }
    m_timeZone = zone;
    Q_EMIT timeZoneChanged();
    redraw();
}

void TopBarClock::redraw() {
    const QString next = core::formatStoreTime(m_clock.nowMs(), m_timeZone);
    // Unchanged text emits nothing, which spares the bindings.
    if (next != m_text) {
        m_text = next;
        Q_EMIT textChanged();
    }
}

void TopBarClock::schedule() {
    // The new id replaces the fired one, so the destructor cancels the timer now pending.
    m_timer = m_timers.start(kRedrawMs, [this] {
        redraw();
        schedule();
    });
}

}  // namespace trelva::app
