#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <expected>
#include <optional>

#include "HttpMessage.h"
#include "domain/Enumerations.h"
#include "domain/ValidationError.h"

namespace trelva::backoffice {

using domain::ErrorCode;

// A refusal of a whole request: the error code decides the HTTP status.
struct ApiFailure {
    ErrorCode code = ErrorCode::Internal;
    QString detail;
    std::optional<qint64> retryAfterSeconds;
    QJsonArray errors;  // [{path, message}] for validation failures

    static ApiFailure of(ErrorCode code, QString detail = {}) {
        return {code, std::move(detail), {}, {}};
    }
    // A body that broke the request's layout, with each issue as {path, message}.
    static ApiFailure invalid(const domain::ValidationError& error);
};

template <class T>
using Outcome = std::expected<T, ApiFailure>;

// Chaining of outcomes (std::expected of this compiler's library has no and_then/transform).
template <class T, class F>
auto andThen(Outcome<T> outcome, F&& next) -> decltype(next(std::move(*outcome))) {
    if (!outcome) {
        return std::unexpected(std::move(outcome.error()));
    }
    return next(std::move(*outcome));
}
template <class T, class F>
auto mapOutcome(Outcome<T> outcome, F&& map) -> Outcome<decltype(map(std::move(*outcome)))> {
    if (!outcome) {
        return std::unexpected(std::move(outcome.error()));
    }
    return map(std::move(*outcome));
}

int httpStatusOf(ErrorCode code);
// The code's message, as screens show it.
QString titleOf(ErrorCode code);

// Problem details (type, title, status, code, detail, traceId, errors) with Retry-After.
HttpReply problemReply(const ApiFailure& failure, const QString& traceId);

HttpReply jsonReply(const QJsonObject& body, int status = 200);
// A body already serialised as JSON text.
HttpReply jsonTextReply(QByteArray body, int status = 200);
HttpReply emptyReply(int status = 204);

}  // namespace trelva::backoffice
