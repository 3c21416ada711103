#include "ClockGuard.h"

#include <cmath>

#include "core/Clock.h"
#include "core/Logger.h"
#include "storage/SecureStore.h"

namespace trelva::identity {

namespace {

// Anything beyond this cannot be a time this terminal has seen, and would not convert exactly.
constexpr double kLargestExactMs = 9'007'199'254'740'991.0;

// The stored mark: decimal milliseconds. Garbage, non-finite or absurd values count as 0.
qint64 parseMaxSeenAt(const std::optional<QString>& text) {
    if (!text) {
        return 0;
    }
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::abs(value) > kLargestExactMs) {
        return 0;
    }
    return static_cast<qint64>(value);
}

}  // namespace

ClockGuard::ClockGuard(storage::SecureStore& secureStore, const core::Clock& clock,
                       core::Logger& logger)
    : m_secureStore(secureStore), m_clock(clock), m_logger(logger) {}

QCoro::Task<qint64> ClockGuard::latestSeen() {
    if (m_latestSeenMs) {
        co_return qint64(*m_latestSeenMs);
    }
    qint64 loaded = 0;
    try {
        loaded =
            parseMaxSeenAt(co_await m_lifetime.guard(m_secureStore.get(QString(kMaxSeenAtKey))));
    } catch (const std::exception& error) {
        // Any failure of the store: the desktop one passes the vault's own errors on as they are.
        m_logger.warn(QStringLiteral("maxSeenAt ilegível; recomeçando"),
                      core::reasonContext(error));
    }
    // Another call may have loaded (and raised) the value while this one waited.
    if (!m_latestSeenMs) {
        m_latestSeenMs = loaded;
    }
    co_return qint64(*m_latestSeenMs);
}

QCoro::Task<bool> ClockGuard::isBehind() {
    const qint64 latest = co_await latestSeen();
    co_return m_clock.nowMs() < latest - kToleranceMs;
}

QCoro::Task<> ClockGuard::observe() {
    return m_observeQueue.run([this] { return observeNow(); });
}

QCoro::Task<> ClockGuard::observeNow() {
    const qint64 latest = co_await latestSeen();
    const qint64 now = m_clock.nowMs();
    if (now <= latest || now - m_lastWriteMs < kWriteSpacingMs) {
        co_return;
    }
    m_latestSeenMs = now;
    m_lastWriteMs = now;
    try {
        co_await m_lifetime.guard(m_secureStore.set(QString(kMaxSeenAtKey), QString::number(now)));
    } catch (const std::exception& error) {
        m_logger.error(QStringLiteral("falha ao gravar maxSeenAt"), core::reasonContext(error));
    }
}

}  // namespace trelva::identity
