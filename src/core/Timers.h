#pragma once

#include <qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QtGlobal>
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace trelva::core {

class FakeClock;

// One-shot timers. Owners re-arm them; a cancelled or fired id is forgotten.
class Timers {
public:
    using TimerId = quint64;
    virtual ~Timers() = default;
    virtual TimerId start(qint64 delayMs, std::function<void()> callback) = 0;
    virtual void cancel(TimerId id) = 0;

    // Suspends the caller for delayMs on these timers.
    QCoro::Task<> sleep(qint64 delayMs);
};

class QtTimers final : public Timers {
public:
    QtTimers();
    ~QtTimers() override;
    TimerId start(qint64 delayMs, std::function<void()> callback) override;
    void cancel(TimerId id) override;

private:
    TimerId m_nextId = 1;
    std::map<TimerId, std::unique_ptr<QTimer>> m_timers;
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
