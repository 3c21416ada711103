#pragma once

#include <qcorotask.h>

#include "core/Lifetime.h"
#include "domain/Operations.h"
#include "identity/LoginResult.h"
#include "identity/LoginSettings.h"

namespace trelva::server {
class Endpoints;
class NetworkMonitor;
}  // namespace trelva::server
namespace trelva::core {
class Logger;
}

namespace trelva::identity {

class DeviceStore;
class TokenManager;
class OfflineCredentialVault;
class ClockGuard;

// The first field the operator must correct, if any: the code (3 to 6 digits once trimmed),
// then the PIN (exactly 6 digits).
std::optional<login::Field> invalidLoginField(const LoginInput& input);

// The login request built from the device record and the typed input, or why it cannot be:
// a field the operator must correct, or a device record that is not usable (unpaired).
std::variant<domain::LoginRequest, login::ValidationFailure, login::UnpairedFailure>
checkLoginRequest(const QString& deviceId, const QString& deviceSecret, const LoginInput& input);

// Logs operators in and out: online against the server when it is reachable, else against the
// offline credential kept from an earlier online login on this terminal.
class AuthService {
public:
    AuthService(server::Endpoints& endpoints, DeviceStore& devices, TokenManager& tokens,
                OfflineCredentialVault& offline, ClockGuard& clockGuard,
                server::NetworkMonitor& network, LoginSettings& settings, core::Logger& logger);

    // Failures the login screen shows are results; storage and session failures outside them
    // are thrown.
    QCoro::Task<LoginResult> login(LoginInput input);
    // Ends the operator's session here; the server is told when reachable. Never fails
    // because of the server.
    QCoro::Task<> logout();

private:
    // Nothing when the server proved unavailable (unreachable, 5xx or an invalid answer).
    QCoro::Task<std::optional<LoginResult>> loginOnline(domain::LoginRequest request);
    QCoro::Task<LoginResult> loginOffline(QString operatorCode, QString pin, QString deviceStoreId,
                                          QString deviceStoreName);
    QCoro::Task<> refreshStoreData(domain::StoreInfo store);

    server::Endpoints& m_endpoints;
    DeviceStore& m_devices;
    TokenManager& m_tokens;
    OfflineCredentialVault& m_offline;
    ClockGuard& m_clockGuard;
    server::NetworkMonitor& m_network;
    LoginSettings& m_settings;
    core::Logger& m_logger;
    core::LifetimeGuard m_lifetime;
};

}  // namespace trelva::identity
