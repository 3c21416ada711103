#pragma once

#include <qcorotask.h>

#include <QString>
#include <optional>

#include "core/Lifetime.h"
#include "core/SerialQueue.h"

namespace trelva::core {
class Clock;
}
namespace trelva::storage {
class SecureStore;
}
namespace trelva::core {
class Logger;
}

namespace trelva::identity {

// Secure-store key of the latest wall-clock time the terminal has seen (decimal milliseconds).
inline constexpr QLatin1StringView kMaxSeenAtKey{"max-seen-at"};

// Remembers the latest time the terminal has seen, so that offline checks measured with the
// computer's clock (credential lifetimes, locks) are refused while the clock has been set back.
// The latest time only ever rises.
class ClockGuard {
public:
    static constexpr qint64 kToleranceMs = 300'000;
    static constexpr qint64 kWriteSpacingMs = 60'000;

    ClockGuard(storage::SecureStore& secureStore, const core::Clock& clock, core::Logger& logger);

    // True when the clock is more than five minutes behind the latest time seen. The first
    // call loads the stored value; an unreadable one restarts from 0 (logged).
    QCoro::Task<bool> isBehind();
    // Records the current time as the latest seen when it is later, writing it at most once a
    // minute. Calls run one at a time. A failed write is logged; the value in memory stays.
    QCoro::Task<> observe();

private:
    QCoro::Task<qint64> latestSeen();
    QCoro::Task<> observeNow();

    storage::SecureStore& m_secureStore;
    const core::Clock& m_clock;
    core::Logger& m_logger;
    std::optional<qint64> m_latestSeenMs;
    qint64 m_lastWriteMs = 0;
    core::SerialQueue m_observeQueue;
    core::LifetimeGuard m_lifetime;
};

}  // namespace trelva::identity
