#include "AuthService.h"

#include "app/Logger.h"
#include "identity/ClockGuard.h"
#include "identity/DeviceStore.h"
#include "identity/OfflineCredentialVault.h"
#include "identity/TokenManager.h"
#include "server/ApiError.h"
#include "server/DomainValues.h"
#include "server/Endpoints.h"
#include "server/NetworkMonitor.h"
#include "sync/SettingsStore.h"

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
        code = server::enumName(error.code());
    } catch (...) {
    }
    return QJsonObject{{QStringLiteral("reason"), code}};
}

bool removesOfflineCredential(server::ErrorCode code) {
    return code == server::ErrorCode::InvalidCredentials || code == server::ErrorCode::Forbidden;
}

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
    if (!server::normalizeOperatorCode(input.operatorCode)) {
        return login::Field::OperatorCode;
    }
    if (!server::isValidPin(input.pin)) {
        return login::Field::Pin;
    }
    return std::nullopt;
}

std::variant<server::LoginRequest, login::ValidationFailure, login::UnpairedFailure>
checkLoginRequest(const QString& deviceId, const QString& deviceSecret, const LoginInput& input) {
    // The device comes first: a terminal whose record is unusable must be paired again,
    // whatever the operator typed.
    if (!server::isUuid(deviceId) || deviceSecret.size() < 32 || deviceSecret.size() > 128) {
        return login::UnpairedFailure{};
    }
    if (const auto field = invalidLoginField(input)) {
        return login::ValidationFailure{*field};
    }
    return server::LoginRequest{deviceId, deviceSecret,
                                *server::normalizeOperatorCode(input.operatorCode), input.pin};
}

AuthService::AuthService(server::Endpoints& endpoints, DeviceStore& devices, TokenManager& tokens,
                         OfflineCredentialVault& offline, ClockGuard& clockGuard,
                         server::NetworkMonitor& network, sync::SettingsStore& settings,
                         app::Logger& logger)
    : m_endpoints(endpoints),
      m_devices(devices),
      m_tokens(tokens),
      m_offline(offline),
      m_clockGuard(clockGuard),
      m_network(network),
      m_settings(settings),
      m_logger(logger) {}

QCoro::Task<LoginResult> AuthService::login(LoginInput input) {
    const auto device = co_await m_devices.load();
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
    auto request = std::get<server::LoginRequest>(std::move(checked));
    const auto status = m_network.snapshot().status;
    if (status == server::NetworkStatus::Online || status == server::NetworkStatus::Checking) {
        // Every task is named before it is awaited: GCC 12 may destroy the argument copies of
        // a call written inside a co_await expression twice.
        auto online = loginOnline(request);
        if (auto result = co_await online) {
            co_return std::move(*result);
        }
        // The server proved unavailable: let the badge catch up while the operator goes on.
        m_network.checkNow();
    }
    auto offline =
        loginOffline(request.operatorCode, request.pin, device->storeId, device->storeName);
    co_return co_await offline;
}

QCoro::Task<std::optional<LoginResult>> AuthService::loginOnline(server::LoginRequest request) {
    const QString operatorCode = request.operatorCode;
    const QString pin = request.pin;
    std::optional<server::LoginAnswer> answer;
    std::optional<server::ApiError> refusal;
    try {
        answer = co_await m_endpoints.operatorLogin(std::move(request));
    } catch (const server::ApiError& error) {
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
                auto removal = m_offline.remove(operatorCode);
                co_await removal;
            } catch (const std::exception& error) {
                m_logger.error(
                    QStringLiteral(
                        "não foi possível apagar a credencial offline do operador negado"),
                    app::reasonContext(error));
            }
        }
        co_return login::ApiFailure{refusal->code(), refusal->retryAfterMs()};
    }

    auto session =
        m_tokens.begin(answer->tokens, SessionOwner{operatorCode, answer->operatorInfo.userId});
    co_await session;
    auto storeData = refreshStoreData(answer->store);
    co_await storeData;
    try {
        auto credential =
            m_offline.store(operatorCode, pin, answer->operatorInfo, m_settings.ttlHours());
        co_await credential;
    } catch (const std::exception& error) {
        m_logger.error(QStringLiteral("não foi possível criar a credencial offline"),
                       app::reasonContext(error));
    }
    co_await m_clockGuard.observe();
    co_return login::Success{LoginMode::Online, answer->operatorInfo, answer->store};
}

QCoro::Task<> AuthService::refreshStoreData(server::StoreInfo store) {
    std::optional<server::StoreSettings> settings;
    std::exception_ptr bootstrapFailure;
    try {
        settings = (co_await m_endpoints.bootstrap()).settings;
    } catch (...) {
        bootstrapFailure = std::current_exception();
    }
    if (bootstrapFailure) {
        m_logger.warn(QStringLiteral("bootstrap indisponível no login; usando o último conhecido"),
                      failureReasonContext(bootstrapFailure));
    }
    try {
        co_await m_settings.save(std::move(store), std::move(settings));
    } catch (const std::exception& error) {
        m_logger.error(QStringLiteral("não foi possível guardar loja/configurações"),
                       app::reasonContext(error));
    }
}

QCoro::Task<LoginResult> AuthService::loginOffline(QString operatorCode, QString pin,
                                                   QString deviceStoreId, QString deviceStoreName) {
    auto verification = co_await m_offline.verify(std::move(operatorCode), std::move(pin));
    if (const auto* refused = std::get_if<offline::Refused>(&verification)) {
        co_return offlineFailure(*refused);
    }
    auto& verified = std::get<offline::Verified>(verification);
    const auto held = m_settings.snapshot();
    server::StoreInfo store = held->store
                                  ? *held->store
                                  : server::StoreInfo{std::move(deviceStoreId), QString(),
                                                      std::move(deviceStoreName), kDefaultTimezone};
    co_await m_clockGuard.observe();
    co_return login::Success{LoginMode::Offline, std::move(verified.operatorInfo),
                             std::move(store)};
}

QCoro::Task<> AuthService::logout() {
    if (m_tokens.state() == TokenState::Active && m_network.snapshot().cloudReachable) {
        std::exception_ptr failure;
        try {
            co_await m_endpoints.logout();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            m_logger.warn(
                QStringLiteral("logout no servidor falhou; sessão local encerrada mesmo assim"),
                failureReasonContext(failure));
        }
    }
    co_await m_tokens.clear();
}

}  // namespace trelva::identity
