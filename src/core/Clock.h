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

}  // namespace trelva::core
