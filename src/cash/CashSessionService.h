#pragma once

#include <qcorotask.h>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

#include "cash/CashReport.h"
#include "cash/CashSession.h"
#include "core/Clock.h"
#include "core/IdFactory.h"
#include "core/Lifetime.h"
#include "core/Logger.h"
#include "core/SerialQueue.h"
#include "domain/CashRules.h"
#include "domain/Enumerations.h"
#include "domain/EventPayloads.h"
#include "domain/LedgerRecords.h"

namespace trelva::storage {
class LocalDatabase;
}
namespace trelva::sync {
class Outbox;
class SettingsStore;
class SyncEngine;
}  // namespace trelva::sync

namespace trelva::cash {

// A supply or withdrawal, as recorded: the validated cash.movement payload.
using CashMovement = domain::CashMovementPayload;

// Why a movement needs a supervisor (the rule is the domain's, shared with the back office).
using domain::MovementApprovalReason;

// The operator's hand counts at closing; a method left out was not counted.
using HandCounts = std::map<domain::PaymentMethod, qint64>;

// The count to close with: cash and pos_manual as counted by hand (0 when not counted), the
// other methods as expected, so that they never differ.
MethodMap completeCount(const HandCounts& handCounts, const MethodMap& expected);
// Counted minus expected, per method.
MethodMap differences(const MethodMap& expected, const MethodMap& counted);
// Whether the absolute differences, added up, exceed what may close without a supervisor: a
// surplus on one method does not make up for a shortage on another.
bool closeNeedsApproval(const MethodMap& expected, const MethodMap& counted,
                        qint64 maxCountDifferenceCents);

struct MovementRequest {
    QString deviceId;
    QString cashSessionId;
    domain::CashMovementType type = domain::CashMovementType::Withdrawal;
    qint64 amountCents = 0;
    QString reason;
    CashOperator byOperator;
    std::optional<QString> approvedBy;  // the supervisor's user id
    QString approverName = {};          // the supervisor's name, for the shift's reports
};

struct CloseRequest {
    QString deviceId;
    QString cashSessionId;
    MethodMap counted;
    QString operatorUserId;
    std::optional<QString> approvedBy;  // the supervisor's user id
};

// The terminal's cash register shift: opening, supplies and withdrawals, what each payment
// method should hold, and the closing count. Every write is one ledger record committed with
// its outbox event; writes run one at a time, and each re-reads what it checks.
// Refusals are CashError; a payload outside its event layout is sync::InvalidEventError. A sale
// record that does not read counts toward no figure and is logged.
class CashSessionService {
public:
    struct Services {
        storage::LocalDatabase& db;
        sync::Outbox& outbox;
        sync::SettingsStore& settings;
        sync::SyncEngine& sync;
        const core::Clock& clock;
        core::IdFactory& idFactory;
        core::Logger& logger;
    };

    explicit CashSessionService(Services services);

    // The terminal's open session, if any.
    QCoro::Task<std::optional<CashSession>> current(QString deviceId);
    // The open session, or a new one; while one is open nothing is written, whatever is passed.
    QCoro::Task<CashSession> open(QString deviceId, CashOperator byOperator,
                                  qint64 openingAmountCents);

    std::optional<MovementApprovalReason> movementApprovalReason(
        domain::CashMovementType type, qint64 amountCents, const QStringList& permissions) const;
    bool movementNeedsApproval(domain::CashMovementType type, qint64 amountCents,
                               const QStringList& permissions) const {
        return movementApprovalReason(type, amountCents, permissions).has_value();
    }
    QCoro::Task<> addMovement(MovementRequest request);

    // The session if it is this terminal's and open; no_open_cash or cash_closed otherwise.
    QCoro::Task<CashSession> requireOpen(QString deviceId, QString cashSessionId);
    QCoro::Task<std::optional<CashSession>> sessionOf(QString cashSessionId);

    // The session's movements in time order, without those the server refused.
    QCoro::Task<QList<CashMovement>> movements(QString deviceId, QString cashSessionId);
    // Every readable movement of the session, refused or not.
    QCoro::Task<QList<CashMovement>> allMovements(QString deviceId, QString cashSessionId);
    // The movements whose event the server rejected, acknowledged or not.
    QCoro::Task<QSet<QString>> refusedMovementIds(QString deviceId);

    // What each method should hold: the float, the sales net of change, supplies less
    // withdrawals. Reads only the session's own records.
    QCoro::Task<MethodMap> expected(QString deviceId, QString cashSessionId);
    bool closeNeedsApproval(const MethodMap& expected, const MethodMap& counted) const;
    QCoro::Task<CashSummary> summary(QString deviceId, QString cashSessionId);
    // Every figure of the shift's reports, read now: the session as stored (counted once
    // closed), the summary, the sales per method, the movements with their approvers' names and
    // the expected amounts.
    QCoro::Task<CashFigures> figures(QString deviceId, QString cashSessionId);
    // The closed session; a session already closed is returned as it is.
    QCoro::Task<CashSession> close(CloseRequest request);

private:
    QCoro::Task<CashSession> openNow(QString deviceId, CashOperator byOperator,
                                     qint64 openingAmountCents);
    QCoro::Task<> addMovementNow(MovementRequest request);
    QCoro::Task<CashSession> closeNow(CloseRequest request);
    // Commits the records with the event, then lets the sync engine know.
    QCoro::Task<> commitWithEvent(QJsonObject record, QJsonObject event, bool onlyIfAbsent);
    QString now() const;
    // Keeps the name of a supervisor who approved a movement, for the reports printed later
    // (another login, another start): the event carries only the user id.
    QCoro::Task<> rememberApprover(const std::optional<QString>& userId, QString name);
    QCoro::Task<QString> approverName(QString userId);
    // The session's sale records that read, logging each one that does not.
    QList<domain::SaleRecord> readableSales(const QList<QJsonObject>& records) const;

    Services m_services;
    core::LifetimeGuard m_lifetime;
    core::SerialQueue m_serialize;
};

}  // namespace trelva::cash
