/*
 * Runs one-shot timers on QTimer and lets coroutines wait on them. Each timer sits in a map under
 * a rising id until it fires or is cancelled. sleep() goes through the same start(), with a
 * callback that resumes the suspended coroutine.
 */
#include "Timers.h"

#include <QTimer>
#include <coroutine>

namespace trelva::core {

namespace {

struct TimerAwaiter {
    Timers& timers;
    qint64 delayMs;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        timers.start(delayMs, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

}  // namespace

void Timers::disarm(TimerId& id) {
    if (id != 0) {
        cancel(id);
        id = 0;
    }
}

QCoro::Task<> Timers::sleep(qint64 delayMs) {
    co_await TimerAwaiter{*this, delayMs};
}

QtTimers::QtTimers() = default;
QtTimers::~QtTimers() = default;

Timers::TimerId QtTimers::start(qint64 delayMs, std::function<void()> callback) {
    const TimerId id = m_nextId++;
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, [this, id, cb = std::move(callback)] {
        // Forget the timer before running the callback, which may start new ones.
        auto node = m_timers.extract(id);
        if (node.empty()) {
            return;
        }
        // The timer is still emitting the signal that runs this lambda, so the event loop frees it
        // later; deleting it here would destroy the callback in use.
        node.mapped().release()->deleteLater();
        cb();
    });
    // A negative delay fires as 0; one beyond int is cut to about 24.8 days.
    timer->start(static_cast<int>(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max())));
    m_timers.emplace(id, std::move(timer));
    return id;
}

void QtTimers::cancel(TimerId id) {
    m_timers.erase(id);
}

}  // namespace trelva::core
