/*
 * Converts the ledger record envelope to and from JSON, with toJson and fromJson using the same
 * six field names, so that a record written by one is read back equal by the other.
 */
#include "storage/LedgerRecord.h"

#include <QJsonValue>

namespace trelva::storage {

QJsonObject LedgerRecord::toJson() const {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("deviceId"), deviceId},
            {QStringLiteral("cashSessionId"),
             cashSessionId ? QJsonValue(*cashSessionId) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("at"), at},
            {QStringLiteral("data"), data}};
}

std::optional<LedgerRecord> LedgerRecord::fromJson(const QJsonObject& json) {
    // Tells a missing or non-text field (nullopt) from an empty text, which is accepted.
    const auto text = [&](const char* name) -> std::optional<QString> {
        const auto value = json.value(QLatin1StringView(name));
        return value.isString() ? std::optional(value.toString()) : std::nullopt;
    };
    const auto id = text("id");
    const auto kind = text("kind");
    const auto deviceId = text("deviceId");
    const auto at = text("at");
    const auto session = json.value(QStringLiteral("cashSessionId"));
    const auto data = json.value(QStringLiteral("data"));
    // Three forms pass for the session: a text, null as toJson writes it, and an absent field; a
    // number, say, makes the whole record fail.
    if (!id || !kind || !deviceId || !at || !data.isObject() ||
        !(session.isString() || session.isNull() || session.isUndefined())) {
        return std::nullopt;
    }
    return LedgerRecord{
        *id,       *kind,
        *deviceId, session.isString() ? std::optional(session.toString()) : std::nullopt,
        *at,       data.toObject()};
}

}  // namespace trelva::storage
