/*
 * Logs operators in and out and picks the online or offline path. login() loads the device record,
 * checks it and the typed input, then tries the server if the network is online or still being
 * checked. loginOnline() returns nothing when the server proved unavailable, and that sends
 * login() on to loginOffline(). An online success starts the session, refreshes the store data and
 * stores the credential for later offline logins. Awaits on the collaborators go through
 * m_lifetime.guard, whose Cancelled passes the std::exception handlers when the service is gone.
 */
#include "AuthService.h"

#include "core/Logger.h"
#include "domain/DomainValues.h"
#include "identity/ClockGuard.h"
#include "identity/DeviceStore.h"
#include "identity/OfflineCredentialVault.h"
#include "identity/TokenManager.h"
#include "server/ApiError.h"
#include "server/Endpoints.h"
#include "server/NetworkMonitor.h"

namespace trelva::identity {

namespace {

// Store summary for an offline login on a terminal that holds none: the store it was paired with.
const QString kDefaultTimezone = QStringLiteral("America/Sao_Paulo");

// Why a server exchange failed, as the log shows it: the server's error code, or "rede" when the
// server was not what failed. Under "reason", as every log context: the logger blanks keys that
// name a code.
QJsonObject failureReasonContext(std::exception_ptr failure) {
    QString code = QStringLiteral("rede");
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const server::ApiError& error) {
        code = domain::enumName(error.code());
    } catch (...) {
    }
    return QJsonObject{{QStringLiteral("reason"), code}};
}

bool removesOfflineCredential(domain::ErrorCode code) {
    return code == domain::ErrorCode::InvalidCredentials || code == domain::ErrorCode::Forbidden;
}

// Keeps only the detail that belongs to the reason: Locked drops attemptsLeft, Clock and Expired
// drop both, and Invalid without a count reads as 0 attempts.
login::OfflineFailure offlineFailure(const offline::Refused& refused) {
    login::OfflineFailure failure{refused.reason, std::nullopt, std::nullopt};
    if (refused.reason == offline::Reason::Invalid) {
        failure.attemptsLeft = refused.attemptsLeft.value_or(0);
    } else if (refused.reason == offline::Reason::Locked) {
        failure.retryAfterMs = refused.retryAfterMs;
    }
    return failure;
}

}  // namespace

std::optional<login::Field> invalidLoginField(const LoginInput& input) {
    if (!domain::normalizeOperatorCode(input.operatorCode)) {
        return login::Field::OperatorCode;
    }
    if (!domain::isValidPin(input.pin)) {
        return login::Field::Pin;
    }
    return std::nullopt;
}

std::variant<domain::LoginRequest, login::ValidationFailure, login::UnpairedFailure>
checkLoginRequest(const QString& deviceId, const QString& deviceSecret, const LoginInput& input) {
    // The device comes first: a terminal whose record is unusable must be paired again,
    // whatever the operator typed.
    if (!domain::isUuid(deviceId) || deviceSecret.size() < 32 || deviceSecret.size() > 128) {
        // Tighter than the record's own 1 to 256 characters: a 20-character secret passes the
        // record's check but ends here.
        return login::UnpairedFailure{};
    }
    if (const auto field = invalidLoginField(input)) {
        return login::ValidationFailure{*field};
    }
    // The dereference relies on invalidLoginField() having normalized the same code successfully
    // just before.
    return domain::LoginRequest{deviceId, deviceSecret,
                                *domain::normalizeOperatorCode(input.operatorCode), input.pin};
}

AuthService::AuthService(server::Endpoints& endpoints, DeviceStore& devices, TokenManager& tokens,
                         OfflineCredentialVault& offline, ClockGuard& clockGuard,
                         server::NetworkMonitor& network, LoginSettings& settings,
                         core::Logger& logger)
    : m_endpoints(endpoints),
      m_devices(devices),
      m_tokens(tokens),
      m_offline(offline),
      m_clockGuard(clockGuard),
      m_network(network),
      m_settings(settings),
      m_logger(logger) {}

QCoro::Task<LoginResult> AuthService::login(LoginInput input) {
    const auto device = co_await m_lifetime.guard(m_devices.load());
    if (!device) {
        co_return login::UnpairedFailure{};
    }
    auto checked = checkLoginRequest(device->deviceId, device->deviceSecret, input);
    if (const auto* failure = std::get_if<login::ValidationFailure>(&checked)) {
        co_return *failure;
    }
    if (std::holds_alternative<login::UnpairedFailure>(checked)) {
        co_return login::UnpairedFailure{};
    }
    auto request = std::get<domain::LoginRequest>(std::move(checked));
    // Checking is worth a try, since the status is not settled yet; any other status goes straight
    // offline without a login call.
    const auto status = m_network.snapshot().status;
    if (status == server::NetworkStatus::Online || status == server::NetworkStatus::Checking) {
        // request is passed as a copy, because the code and PIN are needed again below if no
        // result comes back. A server refusal is a result, so it does not fall through to the
        // offline credential.
        if (auto result = co_await loginOnline(request)) {
            co_return std::move(*result);
        }
        // The server proved unavailable: let the badge catch up while the operator goes on.
        m_network.checkNow();
    }
    co_return co_await loginOffline(request.operatorCode, request.pin, device->storeId,
                                    device->storeName);
}

QCoro::Task<std::optional<LoginResult>> AuthService::loginOnline(domain::LoginRequest request) {
    // Copied before the request is moved into the call: the code is needed later to remove or
    // store the offline credential, the PIN to store it.
    const QString operatorCode = request.operatorCode;
    const QString pin = request.pin;
    std::optional<domain::LoginAnswer> answer;
    // Carried out of the handler because co_await is not allowed inside a catch block, and
    // removing the credential has to await.
    std::optional<server::ApiError> refusal;
    try {
        answer = co_await m_lifetime.guard(m_endpoints.operatorLogin(std::move(request)));
    } catch (const server::ApiError& error) {
        // Status 500 and above counts as unavailable and leads to the offline path; 499 and below
        // is the server's answer and ends the login.
        if (error.status() >= 500) {
            co_return std::nullopt;
        }
        refusal = error;
    } catch (const server::NetworkError&) {
        co_return std::nullopt;
    }
    if (refusal) {
        if (removesOfflineCredential(refusal->code())) {
            try {
                co_await m_lifetime.guard(m_offline.remove(operatorCode));
            } catch (const std::exception& error) {
                m_logger.error(
                    QStringLiteral(
                        "não foi possível apagar a credencial offline do operador negado"),
                    core::reasonContext(error));
            }
        }
        co_return login::ApiFailure{refusal->code(), refusal->retryAfterMs()};
    }

    SessionOwner owner{operatorCode, answer->operatorInfo.userId};  // no braces in co_await
    // Not caught here: without a session the login cannot count as a success, so a failure leaves
    // through login().
    co_await m_lifetime.guard(m_tokens.begin(answer->tokens, std::move(owner)));
    // Runs before the credential is stored, so ttlHours() below is read after the fresh settings
    // were handed to m_settings.
    co_await refreshStoreData(answer->store);
    try {
        co_await m_lifetime.guard(
            m_offline.store(operatorCode, pin, answer->operatorInfo, m_settings.ttlHours()));
    } catch (const std::exception& error) {
        m_logger.error(QStringLiteral("não foi possível criar a credencial offline"),
                       core::reasonContext(error));
    }
    co_await m_lifetime.guard(m_clockGuard.observe());
    co_return login::Success{LoginMode::Online, answer->operatorInfo, answer->store};
}

// Saves the store from the login answer together with the settings from bootstrap. Neither failure
// stops the login: if bootstrap fails, settings stays empty and the store is still saved, and a
// failed save is logged.
QCoro::Task<> AuthService::refreshStoreData(domain::StoreInfo store) {
    std::optional<domain::StoreSettings> settings;
    std::exception_ptr bootstrapFailure;
    try {
        settings = (co_await m_lifetime.guard(m_endpoints.bootstrap())).settings;
    } catch (const std::exception&) {  // not Cancelled: this service may be gone
        bootstrapFailure = std::current_exception();
    }
    if (bootstrapFailure) {
        m_logger.warn(QStringLiteral("bootstrap indisponível no login; usando o último conhecido"),
                      failureReasonContext(bootstrapFailure));
    }
    try {
        co_await m_lifetime.guard(m_settings.save(std::move(store), std::move(settings)));
    } catch (const std::exception& error) {
        m_logger.error(QStringLiteral("não foi possível guardar loja/configurações"),
                       core::reasonContext(error));
    }
}

// Verifies against the vault and builds the result without the server. A store held in the
// settings wins; otherwise the device record supplies the id and name, and the timezone is the
// default.
QCoro::Task<LoginResult> AuthService::loginOffline(QString operatorCode, QString pin,
                                                   QString deviceStoreId, QString deviceStoreName) {
    auto verification =
        co_await m_lifetime.guard(m_offline.verify(std::move(operatorCode), std::move(pin)));
    if (const auto* refused = std::get_if<offline::Refused>(&verification)) {
        co_return offlineFailure(*refused);
    }
    auto& verified = std::get<offline::Verified>(verification);
    const auto held = m_settings.heldStore();
    domain::StoreInfo store = held
                                  ? *held
                                  : domain::StoreInfo{std::move(deviceStoreId), QString(),
                                                      std::move(deviceStoreName), kDefaultTimezone};
    co_await m_lifetime.guard(m_clockGuard.observe());
    co_return login::Success{LoginMode::Offline, std::move(verified.operatorInfo),
                             std::move(store)};
}

// Tells the server first, while the tokens are still held, and clears them afterwards. A server
// failure is logged and passed over; a failure of clear() reaches the caller. Without an active
// session or a reachable cloud, only the clearing runs.
QCoro::Task<> AuthService::logout() {
    if (m_tokens.state() == TokenState::Active && m_network.snapshot().cloudReachable) {
        std::exception_ptr failure;
        try {
            co_await m_lifetime.guard(m_endpoints.logout());
        } catch (const std::exception&) {  // not Cancelled: this service may be gone
            failure = std::current_exception();
        }
        if (failure) {
            m_logger.warn(
                QStringLiteral("logout no servidor falhou; sessão local encerrada mesmo assim"),
                failureReasonContext(failure));
        }
    }
    co_await m_lifetime.guard(m_tokens.clear());
}

}  // namespace trelva::identity
