#pragma once

#include <QtGlobal>

namespace trelva::core {

// Milliseconds since the Unix epoch. Every service takes one so that tests can move time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 nowMs() const = 0;
};

class SystemClock final : public Clock {
public:
    qint64 nowMs() const override;
};

class FakeClock final : public Clock {
public:
    explicit FakeClock(qint64 startMs = 1'765'800'000'000) : m_nowMs(startMs) {}
    qint64 nowMs() const override { return m_nowMs; }
    void set(qint64 ms) { m_nowMs = ms; }
    void advance(qint64 ms) { m_nowMs += ms; }

private:
    qint64 m_nowMs;
};

}  // namespace trelva::core
