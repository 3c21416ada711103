#pragma once

#include <qcorotask.h>

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

#include "server/ApiClient.h"
#include "server/Operations.h"

namespace trelva::server {

// A request body that its operation refused before sending: a fault of the caller.
class InvalidRequestError : public std::invalid_argument {
public:
    explicit InvalidRequestError(ValidationError error);

    const ValidationError& error() const { return m_error; }

private:
    ValidationError m_error;
};

// Method, path, authentication and time-out of one server operation.
struct Operation {
    HttpMethod method;
    QLatin1StringView path;
    AuthMode auth;
    qint64 timeoutMs;
};

namespace operations {
inline constexpr qint64 kDefaultTimeoutMs = 10'000;
inline constexpr qint64 kPushTimeoutMs = 20'000;

inline constexpr Operation pairDevice{HttpMethod::Post, QLatin1StringView("/v1/devices/pair"),
                                      AuthMode::None, kDefaultTimeoutMs};
inline constexpr Operation operatorLogin{HttpMethod::Post,
                                         QLatin1StringView("/v1/pdv/operator-login"),
                                         AuthMode::None, kDefaultTimeoutMs};
inline constexpr Operation bootstrap{HttpMethod::Get, QLatin1StringView("/v1/pdv/bootstrap"),
                                     AuthMode::Bearer, kDefaultTimeoutMs};
inline constexpr Operation refresh{HttpMethod::Post, QLatin1StringView("/v1/auth/refresh"),
                                   AuthMode::None, kDefaultTimeoutMs};
inline constexpr Operation logout{HttpMethod::Post, QLatin1StringView("/v1/auth/logout"),
                                  AuthMode::Bearer, kDefaultTimeoutMs};
inline constexpr Operation syncPush{HttpMethod::Post, QLatin1StringView("/v1/sync/push"),
                                    AuthMode::Bearer, kPushTimeoutMs};
inline constexpr Operation emitNfce{HttpMethod::Post, QLatin1StringView("/v1/fiscal/nfce"),
                                    AuthMode::Bearer, kDefaultTimeoutMs};
inline constexpr Operation fiscalDocuments{HttpMethod::Get,
                                           QLatin1StringView("/v1/fiscal/documents"),
                                           AuthMode::Bearer, kDefaultTimeoutMs};
inline constexpr Operation syncPull{HttpMethod::Get, QLatin1StringView("/v1/sync/pull"),
                                    AuthMode::Bearer, kDefaultTimeoutMs};
}  // namespace operations

// The nine server operations the terminal uses. Each checks and normalises its request body
// (InvalidRequestError, nothing sent) and validates the answer (ApiError 502 on a mismatch).
class Endpoints {
public:
    explicit Endpoints(ApiClient& api) : m_api(api) {}

    QCoro::Task<PairingAnswer> pairDevice(PairingRequest request);
    QCoro::Task<LoginAnswer> operatorLogin(LoginRequest request);
    QCoro::Task<BootstrapAnswer> bootstrap();
    QCoro::Task<RefreshAnswer> refresh(QString refreshToken);
    QCoro::Task<> logout();
    QCoro::Task<PushAnswer> syncPush(QList<WireEvent> events);
    QCoro::Task<FiscalDocument> emitNfce(QString saleId);
    QCoro::Task<DocumentPage> fiscalDocuments(QString saleId);
    QCoro::Task<PullAnswer> syncPull(std::optional<QString> cursor, int limit);

private:
    ApiClient& m_api;
};

}  // namespace trelva::server
