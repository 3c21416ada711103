/*
 * Pairs terminals, keeps operator accounts and runs login sessions, all in SQLite. pair trades a
 * one-time code for a device id and secret; login checks that secret and the operator's PIN, then
 * opens a session through issueTokens; authenticate turns an access token into a Caller, and
 * refresh exchanges the session's tokens. Device secrets and tokens are stored as digests, so
 * their plain text exists only in the answer that delivers them. Device and operator are looked up
 * again on authenticate and refresh, so revoking either takes effect at the next call.
 */
#include "IdentityService.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "Secrets.h"
#include "StateDatabase.h"
#include "core/Clock.h"
#include "core/Crypto.h"
#include "core/IdFactory.h"
#include "core/Json.h"
#include "core/Random.h"
#include "core/Timestamp.h"
#include "domain/DomainValues.h"

namespace trelva::backoffice {

namespace {

constexpr int kDeviceSecretBytes = 36;  // 48 characters
constexpr int kTokenBytes = 32;         // 43 characters
// Thirty-two characters, leaving out I, L, O and U. Since 256 is a multiple of 32, reducing a
// random byte modulo the size favours no character.
constexpr QStringView kPairingAlphabet = u"0123456789ABCDEFGHJKMNPQRSTVWXYZ";

std::string text(const QString& value) {
    return value.toStdString();
}
QString qtext(const SQLite::Column& column) {
    return QString::fromUtf8(column.getText());
}
// Salts and hashes may contain zero bytes, so the length comes from the column rather than from a
// terminator.
QByteArray blob(const SQLite::Column& column) {
    return QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes());
}

// Pairing codes are kept without their hyphen.
QString compactCode(const QString& code) {
    // Works on a copy because remove edits in place. Letter case is kept, so a code has to be
    // given in the upper case it was issued in.
    return QString(code).remove(u'-');
}

// Rounds up, so that a client that waits this long does not come back early: 1500 ms gives 2
// seconds. The result is at least 1.
qint64 retryAfterSeconds(qint64 remainingMs) {
    return std::max<qint64>(1, (remainingMs + 999) / 1000);
}

}  // namespace

IdentityService::IdentityService(StateDatabase& database, const core::Clock& clock,
                                 core::Random& random, core::IdFactory& ids,
                                 IdentityOptions options)
    : m_database(database), m_clock(clock), m_random(random), m_ids(ids), m_options(options) {}

QString IdentityService::createPairingCode(std::optional<qint64> ttlMs) {
    // One random byte for each of the eight characters.
    const QByteArray bytes = m_random.bytes(8);
    QString code;
    for (const char byte : bytes) {
        code.append(
            kPairingAlphabet.at(static_cast<unsigned char>(byte) % kPairingAlphabet.size()));
    }
    // Should the same code come up again, its row is replaced and is unused once more.
    SQLite::Statement insert(m_database.db(),
                             "INSERT OR REPLACE INTO pairing_codes(code, expires_at, used_at) "
                             "VALUES(?, ?, NULL)");
    insert.bind(1, text(code));
    insert.bind(2,
                static_cast<int64_t>(m_clock.nowMs() + ttlMs.value_or(m_options.pairingCodeTtlMs)));
    insert.exec();
    // The hyphen is for reading only: the stored 7K3QX9AB is returned as 7K3Q-X9AB, and pair
    // strips it again.
    return code.left(4) + u'-' + code.mid(4);
}

Outcome<domain::PairingAnswer> IdentityService::pair(const domain::PairingRequest& request) {
    const qint64 now = m_clock.nowMs();
    // Rolls back when it goes out of scope without a commit, so a failure while adding the device
    // leaves the code unspent.
    SQLite::Transaction transaction(m_database.db());
    // Spending the code and creating the device are one step: a code pairs one terminal.
    SQLite::Statement spend(m_database.db(),
                            "UPDATE pairing_codes SET used_at = ? "
                            "WHERE code = ? AND used_at IS NULL AND expires_at > ?");
    spend.bind(1, static_cast<int64_t>(now));
    spend.bind(2, text(compactCode(request.code)));
    spend.bind(3, static_cast<int64_t>(now));
    // exec returns the number of rows changed. Unknown, spent and expired codes all change none
    // and give the same failure; a code is already expired at the exact moment of expires_at.
    if (spend.exec() != 1) {
        return std::unexpected(ApiFailure::of(ErrorCode::PairingCodeInvalid));
    }
    const QString deviceId = m_ids.newId();
    // The row below gets only the digest, so a terminal that loses this secret has to be paired
    // again.
    const QString secret = randomSecret(m_random, kDeviceSecretBytes);
    SQLite::Statement insert(m_database.db(),
                             "INSERT INTO devices(id, secret_hash, name, kind, platform, "
                             "app_version, paired_at) VALUES(?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, text(deviceId));
    insert.bind(2, secretDigest(secret).toStdString());
    insert.bind(3, text(request.name));
    insert.bind(4, text(domain::enumName(request.kind).toString()));
    insert.bind(5, text(request.platform.value_or(QString())));
    insert.bind(6, text(request.appVersion.value_or(QString())));
    insert.bind(7, static_cast<int64_t>(now));
    insert.exec();
    transaction.commit();

    // Read after the commit: a missing tenant or store document leaves empty fields in the answer
    // but does not undo the pairing.
    const auto tenant = m_database.document(QStringLiteral("tenant")).value_or(QJsonObject{});
    const domain::StoreInfo store = storeInfo();
    return domain::PairingAnswer{
        deviceId, secret,    tenant.value("id").toString(), tenant.value("name").toString(),
        store.id, store.name};
}

// Returns false for an unknown device or one already revoked, whose first revocation time is kept.
// Session rows are not touched; checkDevice is what shuts them out.
bool IdentityService::revokeDevice(const QString& deviceId) {
    SQLite::Statement revoke(
        m_database.db(), "UPDATE devices SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL");
    revoke.bind(1, static_cast<int64_t>(m_clock.nowMs()));
    revoke.bind(2, text(deviceId));
    return revoke.exec() == 1;
}

void IdentityService::addOperator(const OperatorAccount& account, QStringView pin) {
    const PinHash hash = hashPin(pin, m_random, m_options.pinIterations);
    // Replacing drops the old row, and failed_attempts and locked_until are not listed here, so
    // adding an operator again also returns those two to their column defaults.
    SQLite::Statement insert(m_database.db(),
                             "INSERT OR REPLACE INTO operators(user_id, code, name, role_name, "
                             "permissions, store_access, active, pin_salt, pin_hash, "
                             "pin_iterations) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, text(account.userId));
    insert.bind(2, text(account.code));
    insert.bind(3, text(account.name));
    insert.bind(4, text(account.roleName));
    // Stored as a JSON array of strings, which findOperator unpacks.
    insert.bind(5, core::toJsonText(QJsonArray::fromStringList(account.permissions)).toStdString());
    insert.bind(6, account.storeAccess ? 1 : 0);
    insert.bind(7, account.active ? 1 : 0);
    // Bound with an explicit size as blobs, since raw bytes may include zeros.
    insert.bind(8, hash.salt.constData(), static_cast<int>(hash.salt.size()));
    insert.bind(9, hash.hash.constData(), static_cast<int>(hash.hash.size()));
    insert.bind(10, hash.iterations);
    insert.exec();
}

std::optional<OperatorAccount> IdentityService::operatorById(const QString& userId) {
    return findOperator("user_id", userId);
}

// column is pasted into the SQL text, so it must be a fixed column name from the code and never
// input; value goes in as a bound parameter.
std::optional<OperatorAccount> IdentityService::findOperator(const char* column,
                                                             const QString& value) {
    const std::string sql = std::string(
                                "SELECT user_id, code, name, role_name, permissions, "
                                "store_access, active FROM operators WHERE ") +
                            column + " = ?";
    // The statement is held by m_database, not by this method. It is bound without a reset here,
    // which counts on prepared handing it over ready for binding.
    SQLite::Statement& query = m_database.prepared(sql.c_str());
    query.bind(1, text(value));
    if (!query.executeStep()) {
        return std::nullopt;
    }
    QStringList permissions;
    // Text that is not a JSON array yields an empty list, hence an operator without permissions.
    for (const auto& entry :
         QJsonDocument::fromJson(QByteArray(query.getColumn(4).getText())).array()) {
        permissions.append(entry.toString());
    }
    return OperatorAccount{qtext(query.getColumn(0)),
                           qtext(query.getColumn(1)),
                           qtext(query.getColumn(2)),
                           qtext(query.getColumn(3)),
                           permissions,
                           query.getColumn(5).getInt() != 0,
                           query.getColumn(6).getInt() != 0};
}

// An empty result means the device may go on. Unknown and revoked devices get different codes.
std::optional<ApiFailure> IdentityService::checkDevice(const QString& deviceId) {
    SQLite::Statement query(m_database.db(), "SELECT revoked_at FROM devices WHERE id = ?");
    query.bind(1, text(deviceId));
    if (!query.executeStep()) {
        return ApiFailure::of(ErrorCode::DeviceNotRecognized);
    }
    if (!query.getColumn(0).isNull()) {
        return ApiFailure::of(ErrorCode::DeviceRevoked);
    }
    return std::nullopt;
}

Outcome<domain::LoginAnswer> IdentityService::login(const domain::LoginRequest& request) {
    const qint64 now = m_clock.nowMs();
    {
        // An unknown device and a wrong secret give the same failure. The inner scope finishes
        // this statement before the next steps.
        SQLite::Statement device(m_database.db(), "SELECT secret_hash FROM devices WHERE id = ?");
        device.bind(1, text(request.deviceId));
        if (!device.executeStep() || !core::equalBytes(QByteArray(device.getColumn(0).getText()),
                                                       secretDigest(request.deviceSecret))) {
            return std::unexpected(ApiFailure::of(ErrorCode::DeviceNotRecognized));
        }
    }
    // Comes after the secret check, so login reports a revocation only to a terminal that
    // presented the right secret.
    if (auto failure = checkDevice(request.deviceId)) {
        return std::unexpected(*failure);
    }

    SQLite::Statement query(m_database.db(),
                            "SELECT user_id, pin_salt, pin_hash, pin_iterations, failed_attempts, "
                            "locked_until FROM operators WHERE code = ?");
    query.bind(1, text(request.operatorCode));
    if (!query.executeStep()) {
        // The same answer as for a wrong PIN, so it does not tell whether the operator code
        // exists.
        return std::unexpected(ApiFailure::of(ErrorCode::InvalidCredentials));
    }
    const QString userId = qtext(query.getColumn(0));
    const PinHash stored{blob(query.getColumn(1)), blob(query.getColumn(2)),
                         query.getColumn(3).getInt()};
    const int failed = query.getColumn(4).getInt();
    const qint64 lockedUntil = query.getColumn(5).getInt64();
    // The values have been copied out, so the read can end before the UPDATE of the same row
    // below.
    query.reset();

    auto locked = [](qint64 remainingMs) {
        ApiFailure failure = ApiFailure::of(ErrorCode::AccountLocked);
        failure.retryAfterSeconds = retryAfterSeconds(remainingMs);
        return std::unexpected(failure);
    };
    // While the lock lasts the PIN is not even checked: a correct one is refused, and further
    // attempts do not lengthen the lock.
    if (lockedUntil > now) {
        return locked(lockedUntil - now);
    }
    SQLite::Statement record(m_database.db(),
                             "UPDATE operators SET failed_attempts = ?, locked_until = ? "
                             "WHERE user_id = ?");
    // The user is bound once for both outcomes; each branch fills in the counter and the lock
    // time.
    record.bind(3, text(userId));
    if (!verifyPin(request.pin, stored)) {
        // With a limit of 5, the fourth failure in a row stores 4 and the fifth locks. Locking
        // puts the counter back to 0, so the operator has the full number of attempts again
        // afterwards.
        const bool lockNow = failed + 1 >= m_options.maxFailedLogins;
        record.bind(1, lockNow ? 0 : failed + 1);
        record.bind(2, static_cast<int64_t>(lockNow ? now + m_options.lockMs : 0));
        record.exec();
        if (lockNow) {
            return locked(m_options.lockMs);
        }
        return std::unexpected(ApiFailure::of(ErrorCode::InvalidCredentials));
    }
    // A correct PIN clears the failures even if the account is then refused below.
    record.bind(1, 0);
    record.bind(2, static_cast<int64_t>(0));
    record.exec();

    const auto account = operatorById(userId);
    // Checked after the PIN, so the reason for a refusal is given only to someone who knows it.
    // The pdvAccess permission is asked for at login; authenticate and refresh check just the
    // active flag and store access.
    if (!account || !account->active || !account->storeAccess ||
        !account->may(domain::permissions::pdvAccess)) {
        return std::unexpected(
            ApiFailure::of(ErrorCode::Forbidden, QStringLiteral("operator_not_allowed")));
    }
    // Each login opens a session of its own and leaves earlier ones of the same operator or device
    // as they are.
    const QString sessionId = m_ids.newId();
    return domain::LoginAnswer{issueTokens(sessionId, true, request.deviceId, userId),
                               account->info(), storeInfo()};
}

// With fresh set, inserts a session; otherwise overwrites the tokens of the existing one, which
// invalidates the previous access token at once. deviceId and userId are used only for the insert.
// Both lifetimes start again from now, so refreshing in time keeps extending a session.
domain::AuthTokens IdentityService::issueTokens(const QString& sessionId, bool fresh,
                                                const QString& deviceId, const QString& userId) {
    const qint64 now = m_clock.nowMs();
    const QString access = randomSecret(m_random, kTokenBytes);
    const QString refresh = randomSecret(m_random, kTokenBytes);
    const qint64 accessExpires = now + m_options.accessTtlMs;
    const qint64 refreshExpires = now + m_options.refreshTtlMs;
    // Both statements take the same first five parameters in the same order, the session id fifth,
    // so the bindings below serve either one. Changing the order in one means changing it in the
    // other.
    SQLite::Statement write(
        m_database.db(),
        fresh ? "INSERT INTO sessions(access_hash, access_expires_at, refresh_hash, "
                "refresh_expires_at, id, device_id, user_id) VALUES(?, ?, ?, ?, ?, ?, ?)"
              : "UPDATE sessions SET access_hash = ?, access_expires_at = ?, refresh_hash = ?, "
                "refresh_expires_at = ? WHERE id = ?");
    write.bind(1, secretDigest(access).toStdString());
    write.bind(2, static_cast<int64_t>(accessExpires));
    write.bind(3, secretDigest(refresh).toStdString());
    write.bind(4, static_cast<int64_t>(refreshExpires));
    write.bind(5, text(sessionId));
    if (fresh) {
        write.bind(6, text(deviceId));
        write.bind(7, text(userId));
    }
    write.exec();
    return {access, core::toIsoUtc(accessExpires), refresh, core::toIsoUtc(refreshExpires)};
}

Outcome<Caller> IdentityService::authenticate(const std::optional<QByteArray>& authorization) {
    // The scheme is matched with exact case and its trailing space.
    static const QByteArray kScheme = "Bearer ";
    if (!authorization || !authorization->startsWith(kScheme)) {
        return std::unexpected(ApiFailure::of(ErrorCode::Unauthenticated));
    }
    const QString token = QString::fromLatin1(authorization->mid(kScheme.size()).trimmed());
    SQLite::Statement query(m_database.db(),
                            "SELECT id, device_id, user_id, access_expires_at, revoked_at "
                            "FROM sessions WHERE access_hash = ?");
    // Sessions are found by digest, so the token received is hashed the same way as in
    // issueTokens.
    query.bind(1, secretDigest(token).toStdString());
    if (!query.executeStep()) {
        return std::unexpected(ApiFailure::of(ErrorCode::Unauthenticated));
    }
    Caller caller{qtext(query.getColumn(0)), qtext(query.getColumn(1)), {}};
    const QString userId = qtext(query.getColumn(2));
    const qint64 expiresAt = query.getColumn(3).getInt64();
    const bool revoked = !query.getColumn(4).isNull();
    // The order decides which code the client sees: device first, then revocation, then expiry. An
    // expired token of a revoked session therefore reports SessionRevoked, not TokenExpired.
    if (auto failure = checkDevice(caller.deviceId)) {
        return std::unexpected(*failure);
    }
    if (revoked) {
        return std::unexpected(ApiFailure::of(ErrorCode::SessionRevoked));
    }
    if (expiresAt <= m_clock.nowMs()) {
        return std::unexpected(ApiFailure::of(ErrorCode::TokenExpired));
    }
    // Read afresh on each call, so changed permissions or a deactivated operator count even while
    // the token is still valid.
    auto account = operatorById(userId);
    if (!account || !account->active || !account->storeAccess) {
        return std::unexpected(ApiFailure::of(ErrorCode::SessionRevoked));
    }
    caller.account = std::move(*account);
    return caller;
}

Outcome<domain::RefreshAnswer> IdentityService::refresh(const domain::RefreshRequest& request) {
    if (!request.refreshToken) {
        return std::unexpected(ApiFailure::of(ErrorCode::Unauthenticated));
    }
    const std::string digest = secretDigest(*request.refreshToken).toStdString();
    // Covers the lookup, retiring the old token and storing the new pair, so an exchange happens
    // completely or not at all. Returns without a commit roll back.
    SQLite::Transaction transaction(m_database.db());
    SQLite::Statement query(m_database.db(),
                            "SELECT id, device_id, user_id, refresh_expires_at, revoked_at "
                            "FROM sessions WHERE refresh_hash = ?");
    query.bind(1, digest);
    if (!query.executeStep()) {
        // A refresh token that was already exchanged is being replayed: whoever holds it
        // must not keep the session.
        SQLite::Statement retired(m_database.db(),
                                  "SELECT session_id FROM retired_refresh WHERE hash = ?");
        retired.bind(1, digest);
        if (!retired.executeStep()) {
            return std::unexpected(ApiFailure::of(ErrorCode::Unauthenticated));
        }
        revokeSession(qtext(retired.getColumn(0)));
        // Without this commit the return below would roll the revocation back.
        transaction.commit();
        return std::unexpected(ApiFailure::of(ErrorCode::SessionRevoked));
    }
    const QString sessionId = qtext(query.getColumn(0));
    const QString deviceId = qtext(query.getColumn(1));
    const QString userId = qtext(query.getColumn(2));
    const qint64 expiresAt = query.getColumn(3).getInt64();
    const bool revoked = !query.getColumn(4).isNull();
    // Ends the read before the same session row is updated further down.
    query.reset();
    if (auto failure = checkDevice(deviceId)) {
        return std::unexpected(*failure);
    }
    if (revoked) {
        return std::unexpected(ApiFailure::of(ErrorCode::SessionRevoked));
    }
    if (expiresAt <= m_clock.nowMs()) {
        return std::unexpected(ApiFailure::of(ErrorCode::TokenExpired));
    }
    const auto account = operatorById(userId);
    if (!account || !account->active || !account->storeAccess) {
        // Unlike authenticate, which just refuses, this ends the session for good, so reactivating
        // the operator does not revive it. The commit has to come before the failure is returned.
        revokeSession(sessionId);
        transaction.commit();
        return std::unexpected(ApiFailure::of(ErrorCode::SessionRevoked));
    }
    // issueTokens overwrites refresh_hash, after which the sessions table no longer knows the old
    // token. This row is what lets a later replay be traced to its session; without it the token
    // would merely look unknown.
    SQLite::Statement retire(
        m_database.db(), "INSERT OR REPLACE INTO retired_refresh(hash, session_id) VALUES(?, ?)");
    retire.bind(1, digest);
    retire.bind(2, text(sessionId));
    retire.exec();
    domain::RefreshAnswer answer;
    answer.user = {account->userId, account->name, std::nullopt, false};
    // The session keeps its id, so a token retired several exchanges ago still leads to it.
    answer.tokens = issueTokens(sessionId, false, deviceId, userId);
    transaction.commit();
    return answer;
}

// Ends this one session; the device stays paired and other sessions go on.
void IdentityService::logout(const Caller& caller) {
    revokeSession(caller.sessionId);
}

void IdentityService::revokeSession(const QString& sessionId) {
    // The row is kept and marked, so its tokens still resolve and are answered with
    // SessionRevoked. A second call changes nothing and preserves the first revocation time.
    SQLite::Statement revoke(
        m_database.db(), "UPDATE sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL");
    revoke.bind(1, static_cast<int64_t>(m_clock.nowMs()));
    revoke.bind(2, text(sessionId));
    revoke.exec();
}

domain::StoreInfo IdentityService::storeInfo() {
    // A missing store document, or a missing field in it, gives empty strings instead of a
    // failure.
    const auto store = m_database.document(QStringLiteral("store")).value_or(QJsonObject{});
    return {store.value("id").toString(), store.value("code").toString(),
            store.value("name").toString(), store.value("timezone").toString()};
}

}  // namespace trelva::backoffice
