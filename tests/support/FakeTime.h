#pragma once

#include <QtGlobal>
#include <functional>
#include <map>
#include <optional>

#include "core/Clock.h"
#include "core/Timers.h"

namespace trelva::core {

// A clock that moves only when a test sets or advances it.
class FakeClock final : public Clock {
public:
    explicit FakeClock(qint64 startMs = 1'765'800'000'000) : m_nowMs(startMs) {}
    qint64 nowMs() const override { return m_nowMs; }
    void set(qint64 ms) { m_nowMs = ms; }
    void advance(qint64 ms) { m_nowMs += ms; }

private:
    qint64 m_nowMs;
};

// Timers that fire only when a test advances them; due callbacks run in deadline order
// (ties in start order). When given a clock, advancing also moves that clock.
class FakeTimers final : public Timers {
public:
    explicit FakeTimers(FakeClock* clock = nullptr) : m_clock(clock) {}
    TimerId start(qint64 delayMs, std::function<void()> callback) override;
    void cancel(TimerId id) override;

    void advance(qint64 ms);
    qint64 nowMs() const { return m_nowMs; }
    std::size_t pending() const { return m_entries.size(); }
    // How long until the earliest timer is due; none when no timer is armed.
    std::optional<qint64> nextDueInMs() const;

private:
    struct Entry {
        qint64 dueMs;
        std::function<void()> callback;
    };
    FakeClock* m_clock;
    qint64 m_nowMs = 0;
    TimerId m_nextId = 1;
    std::map<TimerId, Entry> m_entries;
};

}  // namespace trelva::core
