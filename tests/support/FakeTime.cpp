/*
 * Runs timers on simulated time. start() stores a callback under a rising id with its absolute due
 * time, and advance() steps from deadline to deadline, moving the optional clock along before each
 * callback.
 */
#include "support/FakeTime.h"

namespace trelva::core {

Timers::TimerId FakeTimers::start(qint64 delayMs, std::function<void()> callback) {
    const TimerId id = m_nextId++;
    m_entries.emplace(id, Entry{m_nowMs + std::max<qint64>(delayMs, 0), std::move(callback)});
    return id;
}

void FakeTimers::cancel(TimerId id) {
    m_entries.erase(id);
}

std::optional<qint64> FakeTimers::nextDueInMs() const {
    std::optional<qint64> earliest;
    for (const auto& [id, entry] : m_entries) {
        if (!earliest || entry.dueMs < *earliest) {
            earliest = entry.dueMs;
        }
    }
    return earliest ? std::optional(*earliest - m_nowMs) : std::nullopt;
}

void FakeTimers::advance(qint64 ms) {
    const qint64 target = m_nowMs + ms;
    // Searches afresh each round because callbacks may start or cancel timers: in advance(100)
    // from 0, one firing at 30 that starts a 50 ms timer sees it fire at 80.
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
        // Erased before the call, so the callback no longer finds itself pending.
        m_entries.erase(due);
        callback();
    }
    if (m_clock != nullptr) {
        m_clock->advance(target - m_nowMs);
    }
    m_nowMs = target;
}

}  // namespace trelva::core
