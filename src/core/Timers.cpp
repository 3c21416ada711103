#include "Timers.h"

#include <QTimer>
#include <coroutine>

#include "Clock.h"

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
        node.mapped().release()->deleteLater();
        cb();
    });
    timer->start(static_cast<int>(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max())));
    m_timers.emplace(id, std::move(timer));
    return id;
}

void QtTimers::cancel(TimerId id) {
    m_timers.erase(id);
}

Timers::TimerId FakeTimers::start(qint64 delayMs, std::function<void()> callback) {
    const TimerId id = m_nextId++;
    m_entries.emplace(id, Entry{m_nowMs + std::max<qint64>(delayMs, 0), std::move(callback)});
    return id;
}

void FakeTimers::cancel(TimerId id) {
    m_entries.erase(id);
}

void FakeTimers::advance(qint64 ms) {
    const qint64 target = m_nowMs + ms;
    for (;;) {
        auto due = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->second.dueMs <= target &&
                (due == m_entries.end() || it->second.dueMs < due->second.dueMs)) {
                due = it;
            }
        }
        if (due == m_entries.end()) {
            break;
        }
        const qint64 step = due->second.dueMs - m_nowMs;
        m_nowMs = due->second.dueMs;
        if (m_clock != nullptr) {
            m_clock->advance(step);
        }
        auto callback = std::move(due->second.callback);
        m_entries.erase(due);
        callback();
    }
    if (m_clock != nullptr) {
        m_clock->advance(target - m_nowMs);
    }
    m_nowMs = target;
}

}  // namespace trelva::core
