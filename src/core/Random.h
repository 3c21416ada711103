#pragma once

#include <QByteArray>
#include <deque>

namespace trelva::core {

// Source of randomness: jitter uses uniform(), ids and salts use bytes().
class Random {
public:
    virtual ~Random() = default;
    // A number in [0, 1).
    virtual double uniform() = 0;
    virtual QByteArray bytes(int count) = 0;
};

// The operating system's cryptographically secure generator.
class SystemRandom final : public Random {
public:
    double uniform() override;
    QByteArray bytes(int count) override;
};

// Replays the given numbers (then 0.5); bytes are a counting pattern.
class FakeRandom final : public Random {
public:
    explicit FakeRandom(std::deque<double> values = {}) : m_values(std::move(values)) {}
    double uniform() override;
    QByteArray bytes(int count) override;

private:
    std::deque<double> m_values;
    unsigned char m_nextByte = 0;
};

}  // namespace trelva::core
