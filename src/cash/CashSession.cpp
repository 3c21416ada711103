/*
 * Converts a cash session to and from its ledger record and checks that a session can be used by a
 * terminal. A record that cannot be read gives no session and no error, while requireOpenSession
 * throws.
 */
#include "cash/CashSession.h"

#include "cash/CashError.h"

namespace trelva::cash {

std::optional<CashSession> readCashSession(const storage::LedgerRecord& record) {
    if (record.kind != storage::ledger_kinds::cashSession) {
        return std::nullopt;
    }
    auto session = domain::wire::decode<CashSession>(record.data);
    if (!session) {
        return std::nullopt;
    }
    // These two are not among the fields decoded from the data, so they stay empty until copied
    // from the envelope.
    session->id = record.id;
    session->deviceId = record.deviceId;
    return std::move(*session);
}

std::optional<CashSession> readCashSession(const QJsonObject& ledgerRecord) {
    const auto record = storage::LedgerRecord::fromJson(ledgerRecord);
    return record ? readCashSession(*record) : std::nullopt;
}

storage::LedgerRecord cashSessionRecord(const CashSession& session) {
    return {session.id,       QString(storage::ledger_kinds::cashSession),
            session.deviceId, std::nullopt,
            session.openedAt, domain::wire::writeRecord(session)};
}

CashSession requireOpenSession(const std::optional<CashSession>& session, const QString& deviceId) {
    // Checked before the status, so another terminal's closed session reads as no open cash.
    if (!session || session->deviceId != deviceId) {
        throw CashError(cash_errors::noOpenCash);
    }
    if (!session->isOpen()) {
        throw CashError(cash_errors::cashClosed);
    }
    return *session;
}

}  // namespace trelva::cash
