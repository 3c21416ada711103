#pragma once

#include <qcorotask.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <variant>

#include "core/Lifetime.h"
#include "core/SerialQueue.h"
#include "domain/SessionRecords.h"

namespace trelva::core {
class Clock;
class Random;
}  // namespace trelva::core
namespace trelva::storage {
class SecureStore;
}
namespace trelva::core {
class Logger;
}

namespace trelva::identity {

class ClockGuard;

// Secure-store key prefix of an operator's offline credential; the operator code follows.
inline constexpr QLatin1StringView kOfflineCredentialPrefix{"offline-cred:"};

namespace offline {

// Why an offline check did not let the operator in.
enum class Reason { Clock, Expired, Locked, Invalid };

struct Verified {
    domain::OperatorInfo operatorInfo;
    QString expiresAt;
};

struct Refused {
    Reason reason;
    // Only for Invalid.
    std::optional<int> attemptsLeft;
    // Only for Locked: the end of the lock (ISO timestamp) and the time left.
    std::optional<QString> lockedUntil;
    std::optional<qint64> retryAfterMs;
    bool operator==(const Refused&) const = default;
};

}  // namespace offline

using OfflineVerification = std::variant<offline::Verified, offline::Refused>;

// PBKDF2-HMAC-SHA256 of the PIN: (pin UTF-8, salt, iterations) → 32 bytes. Runs off the main
// thread; the awaiting coroutine resumes on the caller's thread.
using PinDerivation = std::function<QCoro::Task<QByteArray>(QByteArray, QByteArray, int)>;
PinDerivation backgroundPbkdf2();

// Offline credentials: for each operator who logged in online here, a slow salted verifier of
// the PIN with the operator's name and permissions, valid for the store's lifetime. Counts
// failed checks per operator code (logins and approvals together) and locks a code for 15
// minutes after 5 failures; unknown codes are counted and cost the same as known ones.
class OfflineCredentialVault {
public:
    static constexpr int kDefaultIterations = 600'000;
    static constexpr int kSaltBytes = 16;
    static constexpr int kMaxFailures = 5;
    static constexpr qint64 kLockMs = 900'000;
    static constexpr int kUnknownCodeTrackers = 200;

    // iterations below the default (tests only) also accept stored records of any positive
    // count; otherwise a record needs at least the default.
    OfflineCredentialVault(storage::SecureStore& secureStore, ClockGuard& clockGuard,
                           const core::Clock& clock, core::Random& random, core::Logger& logger,
                           int iterations = kDefaultIterations,
                           PinDerivation derive = backgroundPbkdf2());

    // Replaces the code's credential; the expiry as an ISO timestamp. ttlHours ≤ 0 throws
    // std::invalid_argument ("ttlHours deve ser positivo") before anything is queued.
    QCoro::Task<QString> store(QString operatorCode, QString pin, domain::OperatorInfo operatorInfo,
                               qint64 ttlHours);
    QCoro::Task<OfflineVerification> verify(QString operatorCode, QString pin);
    // Whether a readable credential is stored for the code (expired or not: an expired one is
    // answered as such by verify). Not queued.
    QCoro::Task<bool> has(QString operatorCode);
    // Deletes the credential and the code's tracker, after the calls queued before it.
    QCoro::Task<> remove(QString operatorCode);

private:
    struct Tracker {
        int failedCount = 0;
        qint64 lockedUntilMs = 0;
    };
    struct Credential;

    QCoro::Task<QString> storeNow(QString operatorCode, QString pin,
                                  domain::OperatorInfo operatorInfo, qint64 ttlHours);
    QCoro::Task<OfflineVerification> verifyNow(QString operatorCode, QString pin);
    QCoro::Task<> removeNow(QString operatorCode);
    QCoro::Task<OfflineVerification> verifyUnknown(QString operatorCode, QString pin, qint64 now);
    // The code's credential, or nothing; an unreadable one is deleted and logged.
    QCoro::Task<std::optional<Credential>> readCredential(QString operatorCode);
    QCoro::Task<> writeCredential(Credential credential);
    QCoro::Task<> discard(QString operatorCode, QJsonObject reason);
    int minimumStoredIterations() const;
    Tracker trackerOf(const QString& operatorCode) const;
    void recordFailure(const QString& operatorCode, Tracker tracker);
    void forgetTracker(const QString& operatorCode);

    storage::SecureStore& m_secureStore;
    ClockGuard& m_clockGuard;
    const core::Clock& m_clock;
    core::Random& m_random;
    core::Logger& m_logger;
    int m_iterations;
    PinDerivation m_derive;
    core::SerialQueue m_queue;
    // Most recently failed last.
    std::list<QString> m_trackerOrder;
    std::unordered_map<QString, std::pair<Tracker, std::list<QString>::iterator>> m_trackers;
    core::LifetimeGuard m_lifetime;
};

}  // namespace trelva::identity
