/*
 * Turns a PIN into a stored JSON record and later checks a typed PIN against it. Storing, checking
 * and removing go through one queue, because each reads or changes the same record and failure
 * count. A check asks the clock guard first, then reads and validates the record, then looks at
 * expiry, lock and PIN in that order. Failures of a code with a record are counted in the record
 * itself; those of a code without one are counted in memory and go with the vault. A record that
 * cannot be read is deleted, and its code is then handled as unknown.
 */
#include "OfflineCredentialVault.h"

#include <openssl/crypto.h>

#include <QJsonValue>
#include <expected>
#include <limits>
#include <stdexcept>

#include "core/Background.h"
#include "core/Clock.h"
#include "core/Crypto.h"
#include "core/Json.h"
#include "core/Logger.h"
#include "core/Random.h"
#include "core/Timestamp.h"
#include "identity/ClockGuard.h"
#include "storage/SecureStore.h"

namespace trelva::identity {

namespace wire = domain::wire;

namespace {

constexpr QLatin1StringView kKdfAlgorithm{"PBKDF2-SHA256"};
// Used both as the length asked of the derivation and as the length required of a stored hash. The
// two have to agree, or records written here would be refused on the next read.
constexpr int kDerivedBytes = 32;
constexpr qint64 kHourMs = 3'600'000;

// The only timestamp form this vault writes: UTC with milliseconds and Z.
bool isUtcMillisTimestamp(QStringView text) {
    // Parsing alone would accept other spellings of the same instant. Writing the parsed time out
    // again and comparing the texts leaves one accepted spelling.
    const QString copy = text.toString();
    const auto ms = core::parseIsoUtc(copy);
    return ms && core::toIsoUtc(*ms) == copy;
}

// Standard Base64 with padding, exactly as QByteArray::toBase64 writes it, of `bytes` bytes.
template <int bytes>
bool isBase64Of(QStringView text) {
    // A character outside Latin-1 becomes a question mark here, which is not in the Base64
    // alphabet, so the decoding below fails on it.
    const QByteArray latin = text.toLatin1();
    const auto decoded =
        QByteArray::fromBase64Encoding(latin, QByteArray::AbortOnBase64DecodingErrors);
    // Encoding the bytes again refuses text that decodes but is spelled differently. With padding,
    // 16 bytes take 24 characters and 32 bytes take 44.
    return decoded && decoded.decoded.size() == bytes && decoded.decoded.toBase64() == latin;
}

constexpr wire::CheckedString kTimestamp{isUtcMillisTimestamp, wire::codes::invalidTimestamp};
constexpr wire::CheckedString kSalt{isBase64Of<OfflineCredentialVault::kSaltBytes>,
                                    wire::codes::invalidFormat};
constexpr wire::CheckedString kHash{isBase64Of<kDerivedBytes>, wire::codes::invalidFormat};

struct Kdf {
    QString alg;
    qint64 iterations = 0;
    QString salt;
    QString hash;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("alg", r.alg, wire::exactly(wire::string, QString(kKdfAlgorithm)));
        // The upper bound is what lets verifyNow cast the count to int without loss.
        io("iterations", r.iterations, wire::intRange(1, std::numeric_limits<int>::max()));
        io("salt", r.salt, kSalt);
        io("hash", r.hash, kHash);
    }
};

// Writes a record's members in the order its field list gives them (QJsonObject would sort
// them), nested records included.
class OrderedWriter {
public:
    // Called once per member by a record's field list. For a first member v = 1 the text becomes
    // {"v":1 and the next member starts with a comma; write adds the closing brace.
    template <class Key, class R>
    void operator()(const Key& key, const typename R::Value& value, const R& rule) {
        m_text += m_text.isEmpty() ? "{" : ",";
        m_text += core::toJsonText(QJsonValue(QLatin1StringView(key)));
        m_text += ':';
        // A nested record is written by a fresh writer so that its own members keep their order
        // too; other values go through their rule's write.
        if constexpr (std::is_same_v<R, wire::RecordRule<typename R::Value>>) {
            m_text += write(value);
        } else {
            m_text += core::toJsonText(rule.write(value));
        }
    }

    template <class T>
    static QByteArray write(const T& record) {
        OrderedWriter writer;
        T::fields(writer, record);
        // The opening brace comes with the first member, so a record without members needs both
        // braces here.
        return writer.m_text.isEmpty() ? QByteArray("{}") : writer.m_text + '}';
    }

private:
    QByteArray m_text;
};

QJsonObject reasonOf(const QString& reason) {
    return {{QStringLiteral("reason"), reason}};
}

// Code "123" gives the key "offline-cred:123".
QString keyOf(const QString& operatorCode) {
    return kOfflineCredentialPrefix + operatorCode;
}

offline::Refused plainRefusal(offline::Reason reason) {
    return {.reason = reason,
            .attemptsLeft = std::nullopt,
            .lockedUntil = std::nullopt,
            .retryAfterMs = std::nullopt};
}

// Expects a lock end later than now, which both callers ensure. A lock that has just begun gives
// 900,000 ms to wait.
offline::Refused lockedRefusal(qint64 lockedUntilMs, qint64 now) {
    return {.reason = offline::Reason::Locked,
            .attemptsLeft = std::nullopt,
            .lockedUntil = core::toIsoUtc(lockedUntilMs),
            .retryAfterMs = lockedUntilMs - now};
}

// Reached only while no lock results, so failedCount is 1 to 4 and the attempts left run from 4
// down to 1.
offline::Refused invalidRefusal(qint64 failedCount) {
    return {.reason = offline::Reason::Invalid,
            .attemptsLeft = static_cast<int>(OfflineCredentialVault::kMaxFailures - failedCount),
            .lockedUntil = std::nullopt,
            .retryAfterMs = std::nullopt};
}

// What a failed check leads to once `failedCount` failures are counted: the end of a new lock,
// or 0 while attempts remain.
qint64 lockAfter(qint64 failedCount, qint64 now) {
    // Counts 1 to 4 give 0. The fifth failure at now = 1,000 gives 901,000, and so does any higher
    // count.
    return failedCount >= OfflineCredentialVault::kMaxFailures
               ? now + OfflineCredentialVault::kLockMs
               : 0;
}

}  // namespace

// The record as it is kept in the secure store. The field list sets the order of the written
// members and the rules a stored text must meet, so a change to it decides whether records already
// stored can still be read.
struct OfflineCredentialVault::Credential {
    qint64 v = 1;
    QString operatorCode;
    domain::OperatorInfo operatorInfo;
    Kdf kdf;
    QString createdAt;
    QString expiresAt;
    qint64 failedCount = 0;
    std::optional<QString> lockedUntil;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        // A record with another value here does not decode, and readCredential then discards it.
        io("v", r.v, wire::exactly(wire::integer, qint64{1}));
        io("operatorCode", r.operatorCode, wire::string);
        io("operator", r.operatorInfo, wire::record<domain::OperatorInfo>);
        io("kdf", r.kdf, wire::record<Kdf>);
        io("createdAt", r.createdAt, kTimestamp);
        io("expiresAt", r.expiresAt, kTimestamp);
        io("failedCount", r.failedCount, wire::intRange(0, wire::kMaxSafeInteger));
        io("lockedUntil", r.lockedUntil, wire::orNull(kTimestamp));
    }
};

PinDerivation backgroundPbkdf2() {
    return [](QByteArray pin, QByteArray salt, int iterations) {
        return core::runInBackground([pin = std::move(pin), salt = std::move(salt), iterations] {
            auto derived = core::pbkdf2Sha256(pin, salt, iterations, kDerivedBytes);
            // Pool threads outlive the derivation: release OpenSSL's per-thread state now
            // rather than whenever (or whether) the thread ends.
            OPENSSL_thread_stop();
            return derived;
        });
    };
}

// The services are kept by reference and must outlive the vault. The iteration count goes into new
// records and also decides, through minimumStoredIterations, which stored ones are accepted.
OfflineCredentialVault::OfflineCredentialVault(storage::SecureStore& secureStore,
                                               ClockGuard& clockGuard, const core::Clock& clock,
                                               core::Random& random, core::Logger& logger,
                                               int iterations, PinDerivation derive)
    : m_secureStore(secureStore),
      m_clockGuard(clockGuard),
      m_clock(clock),
      m_random(random),
      m_logger(logger),
      m_iterations(iterations),
      m_derive(std::move(derive)) {}

QCoro::Task<QString> OfflineCredentialVault::store(QString operatorCode, QString pin,
                                                   domain::OperatorInfo operatorInfo,
                                                   qint64 ttlHours) {
    // This is not a coroutine, so the exception leaves the call itself and not the awaited task.
    if (ttlHours <= 0) {
        throw std::invalid_argument("ttlHours deve ser positivo");
    }
    return m_queue.run([this, operatorCode = std::move(operatorCode), pin = std::move(pin),
                        operatorInfo = std::move(operatorInfo),
                        ttlHours] { return storeNow(operatorCode, pin, operatorInfo, ttlHours); });
}

QCoro::Task<OfflineVerification> OfflineCredentialVault::verify(QString operatorCode, QString pin) {
    // Queued because a check reads the failure count, derives for a while and then writes the
    // count back. Two overlapping checks could both read 2 and both write 3, losing a failure.
    return m_queue.run([this, operatorCode = std::move(operatorCode), pin = std::move(pin)] {
        return verifyNow(operatorCode, pin);
    });
}

QCoro::Task<bool> OfflineCredentialVault::has(QString operatorCode) {
    // Reading can delete: an unreadable record is discarded on the way and the answer is false. A
    // locked credential still answers true.
    const auto credential = co_await readCredential(operatorCode);
    co_return credential.has_value();
}

QCoro::Task<> OfflineCredentialVault::remove(QString operatorCode) {
    // Queued like store and verify: a check queued earlier would otherwise write the removed
    // credential back when it records its outcome.
    auto job = [this, operatorCode] { return removeNow(operatorCode); };
    co_await m_queue.run(job);
}

QCoro::Task<> OfflineCredentialVault::removeNow(QString operatorCode) {
    forgetTracker(operatorCode);
    co_await m_lifetime.guard(m_secureStore.remove(keyOf(operatorCode)));
}

QCoro::Task<QString> OfflineCredentialVault::storeNow(QString operatorCode, QString pin,
                                                      domain::OperatorInfo operatorInfo,
                                                      qint64 ttlHours) {
    // Taken before the derivation, so the lifetime runs from the start of the call. With ttlHours
    // = 8 the expiry is 28,800,000 ms after this moment.
    const qint64 now = m_clock.nowMs();
    const QByteArray salt = m_random.bytes(kSaltBytes);
    const QByteArray pinBytes = pin.toUtf8();
    const QByteArray hash = co_await m_lifetime.guard(m_derive(pinBytes, salt, m_iterations));
    // Built from scratch, so storing also clears any failures and lock the previous record held.
    Credential credential{
        .v = 1,
        .operatorCode = operatorCode,
        .operatorInfo = std::move(operatorInfo),
        .kdf = {.alg = QString(kKdfAlgorithm),
                .iterations = m_iterations,
                .salt = QString::fromLatin1(salt.toBase64()),
                .hash = QString::fromLatin1(hash.toBase64())},
        .createdAt = core::toIsoUtc(now),
        .expiresAt = core::toIsoUtc(now + ttlHours * kHourMs),
        .failedCount = 0,
        .lockedUntil = std::nullopt,
    };
    // Copied out now because the next step moves the credential away.
    const QString expiresAt = credential.expiresAt;
    co_await writeCredential(std::move(credential));
    // Done only after the write has succeeded; if it throws, the count kept for the code stays.
    forgetTracker(operatorCode);
    co_return expiresAt;
}

QCoro::Task<OfflineVerification> OfflineCredentialVault::verifyNow(QString operatorCode,
                                                                   QString pin) {
    const qint64 now = m_clock.nowMs();
    // Comes before the expiry and lock checks because both compare stored times with now. This
    // refusal reads no record and counts no failure.
    if (co_await m_lifetime.guard(m_clockGuard.isBehind())) {
        co_return plainRefusal(offline::Reason::Clock);
    }
    auto stored = co_await readCredential(operatorCode);
    if (!stored) {
        co_return co_await verifyUnknown(operatorCode, pin, now);
    }
    Credential credential = std::move(*stored);
    // The dereference relies on readCredential, which lets through only timestamps that parse. An
    // expiry equal to now is already expired, and the PIN is then neither derived nor counted.
    if (*core::parseIsoUtc(credential.expiresAt) <= now) {
        co_return plainRefusal(offline::Reason::Expired);
    }
    // Must be worked out before a finished lock is cleared below; otherwise a correct PIN would
    // see a clean record and leave the old lock in the store.
    const bool hadFailures = credential.failedCount != 0 || credential.lockedUntil.has_value();
    if (credential.lockedUntil) {
        const qint64 lockedUntilMs = *core::parseIsoUtc(*credential.lockedUntil);
        // During a lock even the correct PIN is refused. The attempt is not counted, so it does
        // not lengthen the lock.
        if (lockedUntilMs > now) {
            co_return lockedRefusal(lockedUntilMs, now);
        }
        // The lock has run out: the code starts again from a clean count.
        credential.failedCount = 0;
        credential.lockedUntil.reset();
    }

    const QByteArray salt = QByteArray::fromBase64(credential.kdf.salt.toLatin1());
    const QByteArray expected = QByteArray::fromBase64(credential.kdf.hash.toLatin1());
    const QByteArray pinBytes = pin.toUtf8();
    // Uses the count stored in the record, not the vault's own, since the hash can be reproduced
    // only with the count it was made with.
    const QByteArray derived = co_await m_lifetime.guard(
        m_derive(pinBytes, salt, static_cast<int>(credential.kdf.iterations)));

    if (core::equalBytes(derived, expected)) {
        // Copied before the credential is moved into the write below.
        offline::Verified verified{credential.operatorInfo, credential.expiresAt};
        // A success with nothing to clear writes nothing to the store.
        if (hadFailures) {
            credential.failedCount = 0;
            credential.lockedUntil.reset();
            co_await writeCredential(std::move(credential));
        }
        co_return verified;
    }

    // A stored count of 4 becomes 5 and locks the code. After a lock that has run out the count
    // goes from 0 to 1, which leaves 4 attempts.
    const qint64 failedCount = credential.failedCount + 1;
    const qint64 lockedUntilMs = lockAfter(failedCount, now);
    credential.failedCount = failedCount;
    if (lockedUntilMs != 0) {
        credential.lockedUntil = core::toIsoUtc(lockedUntilMs);
    }
    // The failure is stored before the answer is given. If the write throws, the caller gets the
    // exception and no verdict.
    co_await writeCredential(std::move(credential));
    co_return lockedUntilMs != 0 ? lockedRefusal(lockedUntilMs, now) : invalidRefusal(failedCount);
}

QCoro::Task<OfflineVerification> OfflineCredentialVault::verifyUnknown(QString operatorCode,
                                                                       QString pin, qint64 now) {
    // A copy: changes to it count only once recordFailure puts it back. No path through this
    // method lets the operator in.
    Tracker tracker = trackerOf(operatorCode);
    if (tracker.lockedUntilMs > now) {
        co_return lockedRefusal(tracker.lockedUntilMs, now);
    }
    if (tracker.lockedUntilMs != 0) {
        tracker = {};
    }
    // Same cost as checking a known code, so timing does not tell which codes exist here. A
    // vault made with fewer iterations (tests) spends its own count instead.
    const QByteArray zeroSalt(kSaltBytes, '\0');
    const int iterations = std::min(m_iterations, kDefaultIterations);
    const QByteArray pinBytes = pin.toUtf8();
    co_await m_lifetime.guard(m_derive(pinBytes, zeroSalt, iterations));

    ++tracker.failedCount;
    tracker.lockedUntilMs = lockAfter(tracker.failedCount, now);
    recordFailure(operatorCode, tracker);
    co_return tracker.lockedUntilMs != 0 ? lockedRefusal(tracker.lockedUntilMs, now)
                                         : invalidRefusal(tracker.failedCount);
}

QCoro::Task<std::optional<OfflineCredentialVault::Credential>>
OfflineCredentialVault::readCredential(QString operatorCode) {
    std::optional<QString> text;
    // Carries the failure out of the handler, because C++ does not allow co_await inside a catch
    // block and discard has to be awaited.
    std::optional<QJsonObject> readFailure;
    try {
        text = co_await m_lifetime.guard(m_secureStore.get(keyOf(operatorCode)));
    } catch (const std::exception& error) {
        // Any failure of the store, whether its own or the vault's passed on unchanged.
        readFailure = core::reasonContext(error);
    }
    if (readFailure) {
        co_await discard(operatorCode, *readFailure);
        co_return std::nullopt;
    }
    // No record is the ordinary case of an unknown code, so nothing is deleted or logged.
    if (!text) {
        co_return std::nullopt;
    }
    const auto json = core::parseJson(text->toUtf8());
    if (!json) {
        const QJsonObject reason = reasonOf(QStringLiteral("JSON inválido"));
        co_await discard(operatorCode, reason);
        co_return std::nullopt;
    }
    auto credential = wire::decode<Credential>(*json);
    // The code inside the record must match the one in its key, so a record placed under another
    // operator's key is not accepted. With the default count, a record of 100,000 iterations is
    // refused as well.
    if (!credential || credential->operatorCode != operatorCode ||
        credential->kdf.iterations < minimumStoredIterations()) {
        const QJsonObject reason = reasonOf(QStringLiteral("registro inválido"));
        co_await discard(operatorCode, reason);
        co_return std::nullopt;
    }
    co_return std::move(*credential);
}

QCoro::Task<> OfflineCredentialVault::writeCredential(Credential credential) {
    const QString text = QString::fromUtf8(OrderedWriter::write(credential));
    co_await m_lifetime.guard(m_secureStore.set(keyOf(credential.operatorCode), text));
}

QCoro::Task<> OfflineCredentialVault::discard(QString operatorCode, QJsonObject reason) {
    try {
        co_await m_lifetime.guard(m_secureStore.remove(keyOf(operatorCode)));
    } catch (const std::exception&) {
        // The store refused already when reading; the record stays unusable either way.
    }
    m_logger.warn(QStringLiteral("credencial offline ilegível; descartada"), reason);
}

int OfflineCredentialVault::minimumStoredIterations() const {
    // A vault made with 1,000 iterations accepts 1 and up; one made with 800,000 still accepts
    // 600,000, so raising the count keeps older records usable.
    return m_iterations < kDefaultIterations ? 1 : kDefaultIterations;
}

OfflineCredentialVault::Tracker OfflineCredentialVault::trackerOf(
    const QString& operatorCode) const {
    const auto found = m_trackers.find(operatorCode);
    return found == m_trackers.end() ? Tracker{} : found->second.first;
}

void OfflineCredentialVault::recordFailure(const QString& operatorCode, Tracker tracker) {
    // Takes out the old entry first: emplace would not replace an existing one, and the code has
    // to move to the end of the order.
    forgetTracker(operatorCode);
    m_trackerOrder.push_back(operatorCode);
    // The map keeps the code's place in the list, so it can be removed without a search. List
    // iterators stay valid while other entries come and go.
    m_trackers.emplace(operatorCode, std::pair(tracker, std::prev(m_trackerOrder.end())));
    if (m_trackers.size() > static_cast<size_t>(kUnknownCodeTrackers)) {
        // The 201st code pushes out the one whose last failure is oldest. The map entry goes first
        // because its key is read from the front of the list.
        m_trackers.erase(m_trackerOrder.front());
        m_trackerOrder.pop_front();
    }
}

void OfflineCredentialVault::forgetTracker(const QString& operatorCode) {
    const auto found = m_trackers.find(operatorCode);
    if (found != m_trackers.end()) {
        // The list entry goes first, since its position is held in the map entry erased next.
        m_trackerOrder.erase(found->second.second);
        m_trackers.erase(found);
    }
}

}  // namespace trelva::identity
