#pragma once

#include <QByteArray>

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

}  // namespace trelva::core
