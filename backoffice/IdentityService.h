#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "ApiFailure.h"
#include "domain/Operations.h"

namespace trelva::core {
class Clock;
class Random;
class IdFactory;
}  // namespace trelva::core

namespace trelva::backoffice {

class StateDatabase;

struct IdentityOptions {
    qint64 accessTtlMs = 15 * 60'000;
    qint64 refreshTtlMs = 12 * 3'600'000;
    qint64 pairingCodeTtlMs = 24 * 3'600'000;
    int maxFailedLogins = 5;
    qint64 lockMs = 15 * 60'000;
    int pinIterations = 100'000;
};

// An operator as the back office keeps him.
struct OperatorAccount {
    QString userId;
    QString code;
    QString name;
    QString roleName;
    QStringList permissions;
    bool storeAccess = true;  // may work in this store
    bool active = true;

    bool may(QStringView permission) const { return permissions.contains(permission); }
    domain::OperatorInfo info() const { return {userId, name, roleName, permissions}; }
};

// Who is calling an authenticated operation.
struct Caller {
    QString sessionId;
    QString deviceId;
    OperatorAccount account;
};

// Devices, operators and sessions: pairing, operator login with lockout, bearer tokens with
// refresh rotation, logout and device revocation.
class IdentityService {
public:
    IdentityService(StateDatabase& database, const core::Clock& clock, core::Random& random,
                    core::IdFactory& ids, IdentityOptions options = {});

    // XXXX-XXXX, valid once, until it expires.
    QString createPairingCode(std::optional<qint64> ttlMs = std::nullopt);
    Outcome<domain::PairingAnswer> pair(const domain::PairingRequest& request);
    bool revokeDevice(const QString& deviceId);

    void addOperator(const OperatorAccount& account, QStringView pin);
    std::optional<OperatorAccount> operatorById(const QString& userId);

    Outcome<domain::LoginAnswer> login(const domain::LoginRequest& request);
    // From the Authorization header's value.
    Outcome<Caller> authenticate(const std::optional<QByteArray>& authorization);
    Outcome<domain::RefreshAnswer> refresh(const domain::RefreshRequest& request);
    void logout(const Caller& caller);

    domain::StoreInfo storeInfo();

private:
    std::optional<OperatorAccount> findOperator(const char* column, const QString& value);
    // The session's device must still be paired and not revoked.
    std::optional<ApiFailure> checkDevice(const QString& deviceId);
    domain::AuthTokens issueTokens(const QString& sessionId, bool fresh, const QString& deviceId,
                                   const QString& userId);
    void revokeSession(const QString& sessionId);

    StateDatabase& m_database;
    const core::Clock& m_clock;
    core::Random& m_random;
    core::IdFactory& m_ids;
    IdentityOptions m_options;
};

}  // namespace trelva::backoffice
