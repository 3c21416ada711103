#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "domain/Enumerations.h"
#include "domain/EventPayloads.h"
#include "domain/Wire.h"
#include "storage/LedgerRecord.h"

namespace trelva::cash {

enum class CashSessionStatus { Open, Closed };

// The logged-in operator as the cash and sale services see them.
struct CashOperator {
    QString userId;
    QString name;
    QStringList permissions;
};

// An amount per payment method, in the methods' order.
using MethodMap = domain::PaymentMethodAmounts;

// The terminal's cash register shift, as kept in its `cash_session` ledger record: id and
// deviceId from the envelope, the rest from the record's data.
struct CashSession {
    QString id;
    QString deviceId;
    QString operatorUserId;  // who opened it
    QString operatorName;
    qint64 openingAmountCents = 0;
    QString openedAt;
    CashSessionStatus status = CashSessionStatus::Open;
    std::optional<QString> closedAt;   // null while open
    std::optional<MethodMap> counted;  // null while open

    bool isOpen() const { return status == CashSessionStatus::Open; }

    // The data members only. Unknown members are dropped when read; a member missing or of the
    // wrong type makes the record unreadable.
    static constexpr domain::wire::Members members = domain::wire::Members::Open;
    static void fields(auto& io, auto& r) {
        namespace wire = domain::wire;
        io("operatorUserId", r.operatorUserId, wire::string);
        io("operatorName", r.operatorName, wire::string);
        io("openingAmountCents", r.openingAmountCents, wire::integer);
        io("openedAt", r.openedAt, wire::string);
        io("status", r.status, wire::oneOf<CashSessionStatus>);
        io("closedAt", r.closedAt, wire::orNull(wire::string));
        io("counted", r.counted, wire::orNull(wire::record<MethodMap>));
    }
    bool operator==(const CashSession&) const = default;
};

// None for a record of another kind or one whose data does not have the session's layout.
std::optional<CashSession> readCashSession(const storage::LedgerRecord& record);
std::optional<CashSession> readCashSession(const QJsonObject& ledgerRecord);
// The session's ledger record: kind cash_session, no cash session of its own, at = openedAt.
storage::LedgerRecord cashSessionRecord(const CashSession& session);
// The session when it is the terminal's and open; CashError no_open_cash (none, or another
// terminal's) or cash_closed otherwise.
CashSession requireOpenSession(const std::optional<CashSession>& session, const QString& deviceId);

}  // namespace trelva::cash

template <>
struct trelva::domain::EnumNames<trelva::cash::CashSessionStatus> {
    static constexpr std::array<std::string_view, 2> names{"open", "closed"};
};
