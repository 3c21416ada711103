/*
 * Turns JSON descriptions into faults and hands them out to matching requests. fromJson validates
 * a description, add queues the fault, and take picks the first match in the order added and
 * counts it down until it is used up.
 */
#include "FaultInjector.h"

#include "core/Json.h"

namespace trelva::backoffice {

Outcome<Fault> Fault::fromJson(const QJsonObject& json) {
    Fault fault;
    fault.path = json.value("path").toString();
    fault.method = json.value("method").toString().toUpper().toLatin1();
    // A missing or non-numeric count means one hit.
    fault.remaining = json.value("count").toInt(1);
    if (json.contains("status")) {
        // A status that is not a number becomes 0 and fails the range check below, rather than
        // passing as absent.
        fault.status = json.value("status").toInt();
    }
    const QJsonValue body = json.value("body");
    // A string is used as it stands, so the answer need not be JSON; other values are serialised.
    fault.body = body.isString()      ? body.toString().toUtf8()
                 : body.isUndefined() ? QByteArray()
                                      : core::toJsonText(body);
    if (json.contains("retryAfter")) {
        fault.retryAfterSeconds = json.value("retryAfter").toInteger();
    }
    fault.delayMs = json.value("delayMs").toInteger();
    fault.drop = json.value("drop").toBool();
    fault.bodyContains = json.value("bodyContains").toString().toUtf8();
    // A fault must have an effect: a status, a drop or a delay. A body or retryAfter alone is
    // refused.
    const bool valid = fault.path.startsWith(u'/') && fault.remaining >= 1 && fault.delayMs >= 0 &&
                       (!fault.status || (*fault.status >= 100 && *fault.status <= 599)) &&
                       (fault.status || fault.drop || fault.delayMs > 0);
    if (!valid) {
        return std::unexpected(
            ApiFailure::of(ErrorCode::ValidationFailed, QStringLiteral("fault")));
    }
    return fault;
}

std::optional<Fault> FaultInjector::take(const HttpRequest& request) {
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        Fault& fault = m_faults[i];
        // The path must match exactly; an empty method or bodyContains matches any request.
        if (fault.path != request.path ||
            (!fault.method.isEmpty() && fault.method != request.method) ||
            (!fault.bodyContains.isEmpty() && !request.body.contains(fault.bodyContains))) {
            continue;
        }
        // Copied before the countdown because removeAt destroys the element that fault refers to.
        // With a count of 2, the second take removes it.
        Fault taken = fault;
        if (--fault.remaining == 0) {
            m_faults.removeAt(i);
        }
        return taken;
    }
    return std::nullopt;
}

}  // namespace trelva::backoffice
