/*
 * Declares the fixed table of server operations and the class that calls them. Each Endpoints
 * method pairs one table entry with its arguments and returns a task for the decoded answer.
 * Changing a path, an authentication mode or a time-out means editing the table entry; the calling
 * code picks it up unchanged.
 */
#pragma once

#include <qcorotask.h>

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

#include "domain/Operations.h"
#include "server/ApiClient.h"

namespace trelva::server {

// A request body that its operation refused before sending: a fault of the caller.
class InvalidRequestError : public std::invalid_argument {
public:
    explicit InvalidRequestError(domain::ValidationError error);

    // The reference is valid only as long as the exception object; copy the error to keep it after
    // the catch block.
    const domain::ValidationError& error() const { return m_error; }

private:
    domain::ValidationError m_error;
};

// Method, path, authentication and time-out of one server operation.
struct Operation {
    HttpMethod method;
    // A view, not a copy: it must point at text that lives as long as the program, as the string
    // literals below do.
    QLatin1StringView path;
    AuthMode auth;
    qint64 timeoutMs;
};

namespace operations {
inline constexpr qint64 kDefaultTimeoutMs = 10'000;
// Twice the default, and used by syncPush alone, whose body carries a whole list of events.
inline constexpr qint64 kPushTimeoutMs = 20'000;

inline constexpr Operation pairDevice{HttpMethod::Post, QLatin1StringView("/v1/devices/pair"),
                                      AuthMode::None, kDefaultTimeoutMs};
inline constexpr Operation operatorLogin{HttpMethod::Post,
                                         QLatin1StringView("/v1/pdv/operator-login"),
                                         AuthMode::None, kDefaultTimeoutMs};
inline constexpr Operation bootstrap{HttpMethod::Get, QLatin1StringView("/v1/pdv/bootstrap"),
                                     AuthMode::Bearer, kDefaultTimeoutMs};
// Marked None, unlike logout: the refresh token itself travels in the request body.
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
    // Keeps a reference and takes no ownership, so the ApiClient must outlive this object.
    explicit Endpoints(ApiClient& api) : m_api(api) {}

    // Arguments are taken by value throughout: a coroutine keeps its parameters in its own frame,
    // whereas a reference could dangle once the call is suspended.
    QCoro::Task<domain::PairingAnswer> pairDevice(domain::PairingRequest request);
    QCoro::Task<domain::LoginAnswer> operatorLogin(domain::LoginRequest request);
    QCoro::Task<domain::BootstrapAnswer> bootstrap();
    QCoro::Task<domain::RefreshAnswer> refresh(QString refreshToken);
    QCoro::Task<> logout();
    QCoro::Task<domain::PushAnswer> syncPush(QList<domain::WireEvent> events);
    QCoro::Task<domain::FiscalDocument> emitNfce(QString saleId);
    QCoro::Task<domain::DocumentPage> fiscalDocuments(QString saleId);
    // An empty cursor is a legal argument, and is passed on to the query as an empty optional.
    QCoro::Task<domain::PullAnswer> syncPull(std::optional<QString> cursor, int limit);

private:
    ApiClient& m_api;
};

}  // namespace trelva::server
