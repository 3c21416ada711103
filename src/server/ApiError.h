#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <stdexcept>

#include "domain/Enumerations.h"
#include "domain/ValidationError.h"
#include "domain/Wire.h"

namespace trelva::server {

// The server refused a call, or its answer was unusable. what() is "CODE (HTTP n)".
class ApiError : public std::runtime_error {
public:
    ApiError(int status, domain::ErrorCode code, std::optional<QString> detail = {},
             std::optional<qint64> retryAfterMs = {}, bool fromProblemBody = false);

    int status() const { return m_status; }
    domain::ErrorCode code() const { return m_code; }
    const std::optional<QString>& detail() const { return m_detail; }
    std::optional<qint64> retryAfterMs() const { return m_retryAfterMs; }
    // Whether the server named the code in a problem-details body; false for a bare status
    // (a proxy's answer, or the client's own error).
    bool fromProblemBody() const { return m_fromProblemBody; }

private:
    int m_status;
    domain::ErrorCode m_code;
    std::optional<QString> m_detail;
    std::optional<qint64> m_retryAfterMs;
    bool m_fromProblemBody;
};

// The server could not be reached, the exchange failed or timed out, or the body could not be
// read. what() is "network_error"; cause() says what happened underneath.
class NetworkError : public std::runtime_error {
public:
    explicit NetworkError(QString cause);

    const QString& cause() const { return m_cause; }

private:
    QString m_cause;
};

// Details the client puts in its own errors.
namespace details {
inline constexpr QLatin1StringView noSession{"no_session"};
inline constexpr QLatin1StringView invalidResponse{"invalid_response"};
}  // namespace details

// UNAUTHENTICATED, TOKEN_EXPIRED, SESSION_REVOKED: the operator's server session is gone.
bool isSessionOver(domain::ErrorCode code);

// The code of an error answer whose body does not name one.
domain::ErrorCode errorCodeForStatus(int status);

// Retry-After (seconds, or an HTTP date measured against nowMs) in milliseconds.
std::optional<qint64> parseRetryAfterMs(const std::optional<QByteArray>& header, qint64 nowMs);

// The problem-details body of an error answer. Only a body with all four required members of
// the right type counts; unknown members are ignored.
struct ErrorBodyIssue {
    QString path;
    QString message;

    static constexpr domain::wire::Members members = domain::wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("path", r.path, domain::wire::string);
        io("message", r.message, domain::wire::string);
    }
    bool operator==(const ErrorBodyIssue&) const = default;
};

struct ErrorBody {
    QString type;
    QString title;
    qint64 status = 0;
    domain::ErrorCode code = domain::ErrorCode::Internal;
    std::optional<QString> detail;
    std::optional<QString> traceId;
    std::optional<QList<ErrorBodyIssue>> errors;

    static constexpr domain::wire::Members members = domain::wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("type", r.type, domain::wire::string);
        io("title", r.title, domain::wire::string);
        io("status", r.status, domain::wire::integer);
        io("code", r.code, domain::wire::oneOf<domain::ErrorCode>);
        io("detail", r.detail, domain::wire::optional(domain::wire::string));
        io("traceId", r.traceId, domain::wire::optional(domain::wire::string));
        io("errors", r.errors,
           domain::wire::optional(domain::wire::arrayOf(domain::wire::record<ErrorBodyIssue>)));
    }
    static std::expected<ErrorBody, domain::ValidationError> fromJson(const QJsonValue& json) {
        return domain::wire::decode<ErrorBody>(json);
    }
    bool operator==(const ErrorBody&) const = default;
};

// The ApiError for an error answer: code and detail from a valid ErrorBody, else by status.
ApiError apiErrorFromAnswer(int status, const std::optional<QJsonValue>& body,
                            std::optional<qint64> retryAfterMs);

}  // namespace trelva::server
