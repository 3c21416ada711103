/*
 * Turns an HTTP error answer into an exception that callers can branch on. A body that decodes as
 * ErrorBody decides the code and detail; otherwise the status alone picks the code. Retry-After is
 * parsed separately and handed to apiErrorFromAnswer already in milliseconds, so the current time
 * is needed only for that parsing.
 */
#include "server/ApiError.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>

namespace trelva::server {

namespace {

std::string apiErrorText(int status, domain::ErrorCode code) {
    return QStringLiteral("%1 (HTTP %2)").arg(enumName(code)).arg(status).toStdString();
}

// IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT") and the two obsolete forms HTTP still allows
// (RFC 850 "Sunday, 06-Nov-94 08:49:37 GMT" and asctime "Sun Nov  6 08:49:37 1994"), all in UTC.
std::optional<qint64> parseHttpDateMs(const QString& text) {
    static const QRegularExpression rfc850(
        QStringLiteral(R"(^[A-Za-z]+, (\d\d)-([A-Za-z]{3})-(\d\d) (\d\d:\d\d:\d\d) GMT$)"));
    QString rfc2822 = text;
    if (const auto match = rfc850.match(text); match.hasMatch()) {
        // Two-digit years pivot at 70: "94" becomes 1994, "69" becomes 2069 and "70" becomes 1970.
        // The weekday is dropped, so "06-Nov-94" goes on as "06 Nov 1994".
        const int year = match.captured(3).toInt();
        rfc2822 = QStringLiteral("%1 %2 %3 %4 GMT")
                      .arg(match.captured(1), match.captured(2))
                      .arg(year < 70 ? 2000 + year : 1900 + year)
                      .arg(match.captured(4));
    }
    // The zone goes to Qt's RFC 2822 parser as a numeric offset; only the last three characters
    // change, so the space before them stays.
    if (rfc2822.endsWith(QLatin1StringView(" GMT"))) {
        rfc2822.replace(rfc2822.size() - 3, 3, QStringLiteral("+0000"));
    }
    QDateTime when = QDateTime::fromString(rfc2822, Qt::RFC2822Date);
    if (!when.isValid()) {
        // simplified() folds the double space asctime puts before a one-digit day, which lets "d"
        // match. The C locale keeps month and day names English whatever the user's locale.
        when =
            QLocale::c().toDateTime(text.simplified(), QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
        // The asctime form names no zone; this relabels the same clock time as UTC instead of
        // converting it from local time.
        when.setTimeZone(QTimeZone::utc());
    }
    if (!when.isValid()) {
        return std::nullopt;
    }
    return when.toMSecsSinceEpoch();
}

}  // namespace

ApiError::ApiError(int status, domain::ErrorCode code, std::optional<QString> detail,
                   std::optional<qint64> retryAfterMs, bool fromProblemBody)
    : std::runtime_error(apiErrorText(status, code)),
      m_status(status),
      m_code(code),
      m_detail(std::move(detail)),
      m_retryAfterMs(retryAfterMs),
      m_fromProblemBody(fromProblemBody) {}

NetworkError::NetworkError(QString cause)
    : std::runtime_error("network_error"), m_cause(std::move(cause)) {}

bool isSessionOver(domain::ErrorCode code) {
    return code == domain::ErrorCode::Unauthenticated || code == domain::ErrorCode::TokenExpired ||
           code == domain::ErrorCode::SessionRevoked;
}

domain::ErrorCode errorCodeForStatus(int status) {
    switch (status) {
        case 400:
            return domain::ErrorCode::ValidationFailed;
        case 401:
            return domain::ErrorCode::Unauthenticated;
        case 403:
            return domain::ErrorCode::Forbidden;
        case 404:
            return domain::ErrorCode::NotFound;
        case 409:
            return domain::ErrorCode::Conflict;
        case 413:
            return domain::ErrorCode::PayloadTooLarge;
        case 423:
            return domain::ErrorCode::AccountLocked;
        case 429:
            return domain::ErrorCode::RateLimited;
        // Every other status ends here, 500 and 503 included.
        default:
            return domain::ErrorCode::Internal;
    }
}

std::optional<qint64> parseRetryAfterMs(const std::optional<QByteArray>& header, qint64 nowMs) {
    if (!header) {
        return std::nullopt;
    }
    const QString text = QString::fromLatin1(*header).trimmed();
    // An empty value matches and counts as 0, and "1.5" gives 1500 ms. A sign or an exponent does
    // not match, so such text goes on to the date parser and normally ends as nullopt.
    static const QRegularExpression seconds(QStringLiteral(R"(^(\d+\.?\d*|\.\d+)?$)"));
    if (seconds.match(text).hasMatch()) {
        // Anything beyond a year is as good as "much later"; the cap keeps the product finite.
        constexpr double kMaxSeconds = 366.0 * 24 * 3600;
        const double value = text.isEmpty() ? 0.0 : std::min(text.toDouble(), kMaxSeconds);
        return std::llround(value * 1000.0);
    }
    const auto dateMs = parseHttpDateMs(text);
    if (!dateMs) {
        return std::nullopt;
    }
    // A date already past gives 0, never a negative wait. The one-year cap applies to the seconds
    // form only.
    return std::max<qint64>(0, *dateMs - nowMs);
}

ApiError apiErrorFromAnswer(int status, const std::optional<QJsonValue>& body,
                            std::optional<qint64> retryAfterMs) {
    if (body) {
        // The HTTP status is kept even if the body's own status member differs. A body that fails
        // to decode falls through to the status mapping.
        if (auto problem = ErrorBody::fromJson(*body)) {
            return ApiError(status, problem->code, std::move(problem->detail), retryAfterMs, true);
        }
    }
    return ApiError(status, errorCodeForStatus(status), std::nullopt, retryAfterMs);
}

}  // namespace trelva::server
