/*
 * Keeps a terminal's cash shift in the local ledger: opens the session, records supplies and
 * withdrawals, works out what each payment method should hold, and closes the session against a
 * count. The three writes run through one serializing queue, so each checks the state its
 * predecessor left. Every write commits its ledger record together with the event for the server
 * and then nudges the sync. The expected amounts are not stored but summed anew from the ledger
 * whenever they are needed, leaving out movements the server refused.
 */
#include "cash/CashSessionService.h"

#include <QHash>
#include <cstdlib>

#include "cash/CashError.h"
#include "core/Timestamp.h"
#include "storage/LedgerRecord.h"
#include "storage/LocalDatabase.h"
#include "sync/Outbox.h"
#include "sync/SettingsStore.h"
#include "sync/SyncEngine.h"

namespace trelva::cash {

namespace {

using domain::CashMovementType;
using domain::PaymentMethod;
namespace kinds = storage::ledger_kinds;

constexpr QLatin1StringView kOpenedEvent{"cash.opened"};
constexpr QLatin1StringView kMovementEvent{"cash.movement"};
constexpr QLatin1StringView kClosedEvent{"cash.closed"};

// Gives nothing both for JSON that is no ledger record and for a record of another kind, so
// callers skip the two alike.
std::optional<storage::LedgerRecord> recordOfKind(const QJsonObject& json, QLatin1StringView kind) {
    auto record = storage::LedgerRecord::fromJson(json);
    if (!record || record->kind != kind) {
        return std::nullopt;
    }
    return record;
}

// Movements that cannot be read are skipped without a log line, unlike the sales in readableSales.
QList<CashMovement> readableMovements(const QList<QJsonObject>& records) {
    QList<CashMovement> movements;
    movements.reserve(records.size());
    for (const auto& json : records) {
        const auto record = recordOfKind(json, kinds::cashMovement);
        if (!record) {
            continue;
        }
        if (auto movement = CashMovement::fromJson(record->data)) {
            movements.append(std::move(*movement));
        }
    }
    return movements;
}

// The ids of the session's sales whose NFC-e is still to be issued or reconciled, from the
// terminal's fiscal records waiting for their note.
QSet<QString> salesPendingFiscal(const QList<QJsonObject>& waitingRecords,
                                 const QString& cashSessionId) {
    // A set, because a sale may have more than one waiting record and must count once.
    QSet<QString> saleIds;
    for (const auto& json : waitingRecords) {
        const auto record = recordOfKind(json, kinds::fiscal);
        // The session is checked again here, so the result holds only this session's sales
        // whatever list is passed in.
        if (!record || record->cashSessionId != cashSessionId) {
            continue;
        }
        if (const auto state = domain::FiscalState::fromJson(record->data);
            state && state->waiting()) {
            saleIds.insert(state->saleId);
        }
    }
    return saleIds;
}

QJsonObject payloadOf(const sync::OutboxEvent& event) {
    return event.value("payload").toObject();
}

}  // namespace

// Only cash and the manual card terminal are counted by hand; every other method takes its
// expected amount and so never shows a difference. A hand method left out counts as 0, not as
// matching. With 12800 expected in cash, 5000 in PosManual and 7000 in another method, and only
// cash counted at 12500, the result is 12500, 0 and 7000.
MethodMap completeCount(const HandCounts& handCounts, const MethodMap& expected) {
    MethodMap counted = expected;
    for (const PaymentMethod method : {PaymentMethod::Cash, PaymentMethod::PosManual}) {
        const auto hand = handCounts.find(method);
        counted[method] = hand == handCounts.end() ? 0 : hand->second;
    }
    return counted;
}

// Counted minus expected for each method: positive is a surplus, negative a shortage.
MethodMap differences(const MethodMap& expected, const MethodMap& counted) {
    MethodMap difference;
    for (const PaymentMethod method : domain::enumValues<PaymentMethod>()) {
        difference[method] = counted[method] - expected[method];
    }
    return difference;
}

// Adds the differences without their signs, so that a surplus in one method cannot hide a shortage
// in another. Plus 300 in cash and minus 300 in PosManual make 600, which needs approval under a
// limit of 500. A total equal to the limit still passes.
bool closeNeedsApproval(const MethodMap& expected, const MethodMap& counted,
                        qint64 maxCountDifferenceCents) {
    qint64 total = 0;
    for (const qint64 difference : differences(expected, counted).amounts) {
        total += std::abs(difference);
    }
    return total > maxCountDifferenceCents;
}

CashSessionService::CashSessionService(Services services) : m_services(services) {}

QString CashSessionService::now() const {
    return core::toIsoUtc(m_services.clock.nowMs());
}

QList<domain::SaleRecord> CashSessionService::readableSales(
    const QList<QJsonObject>& records) const {
    QList<domain::SaleRecord> sales;
    sales.reserve(records.size());
    for (const auto& json : records) {
        // This reason stands when the JSON is not a sale record at all; when only its data fails
        // to decode, the decoder's summary replaces it.
        QString reason = QStringLiteral("envelope");
        if (const auto record = recordOfKind(json, kinds::sale)) {
            auto sale = domain::SaleRecord::fromJson(record->data);
            if (sale) {
                sales.append(std::move(*sale));
                continue;
            }
            reason = sale.error().summary();
        }
        // A total is about to miss this sale: say so, since nothing on screen can.
        m_services.logger.warn(
            QStringLiteral("venda ilegível fora das contas do caixa"),
            QJsonObject{{QStringLiteral("saleId"), json.value(QLatin1StringView("id"))},
                        {QStringLiteral("reason"), reason}});
    }
    return sales;
}

QCoro::Task<std::optional<CashSession>> CashSessionService::current(QString deviceId) {
    // Through the status index: a terminal's closed sessions pile up shift after shift.
    const QStringList open{QString(domain::enumName(CashSessionStatus::Open))};
    const auto records = co_await m_lifetime.guard(
        m_services.db.ledgerListWithStatus(deviceId, QString(kinds::cashSession), open));
    for (const auto& json : records) {
        // The status is tested again on the decoded session, and a record that cannot be read is
        // passed over, so one bad record does not hide an open session behind it.
        if (auto session = readCashSession(json); session && session->isOpen()) {
            co_return session;
        }
    }
    co_return std::nullopt;
}

// Finds the session by id alone, whichever terminal it belongs to. requireOpen, closeNow and
// figures compare the terminal themselves.
QCoro::Task<std::optional<CashSession>> CashSessionService::sessionOf(QString cashSessionId) {
    const auto record = co_await m_lifetime.guard(m_services.db.ledgerGet(cashSessionId));
    co_return record ? readCashSession(*record) : std::nullopt;
}

QCoro::Task<CashSession> CashSessionService::requireOpen(QString deviceId, QString cashSessionId) {
    const auto session = co_await sessionOf(cashSessionId);
    co_return requireOpenSession(session, deviceId);
}

// Queued with addMovement and close. Two openings in a row therefore give one session: the second
// runs after the first has committed and finds it.
QCoro::Task<CashSession> CashSessionService::open(QString deviceId, CashOperator byOperator,
                                                  qint64 openingAmountCents) {
    return m_serialize.run(
        [this, deviceId = std::move(deviceId), byOperator = std::move(byOperator),
         openingAmountCents] { return openNow(deviceId, byOperator, openingAmountCents); });
}

QCoro::Task<CashSession> CashSessionService::openNow(QString deviceId, CashOperator byOperator,
                                                     qint64 openingAmountCents) {
    // A terminal has one open session at a time, so opening again returns the one already there
    // with its own operator and float. The amount passed in is then ignored, and neither a record
    // nor an event is written.
    if (auto existing = co_await current(deviceId)) {
        co_return *existing;
    }
    if (openingAmountCents < 0) {
        throw CashError(cash_errors::invalidAmount);
    }
    const CashSession session{.id = m_services.idFactory.newId(),
                              .deviceId = deviceId,
                              .operatorUserId = byOperator.userId,
                              .operatorName = byOperator.name,
                              .openingAmountCents = openingAmountCents,
                              .openedAt = now(),
                              .status = CashSessionStatus::Open,
                              .closedAt = std::nullopt,
                              .counted = std::nullopt};
    // Takes id and time from the session just built, so the event and the ledger record agree on
    // both.
    const domain::CashOpenedPayload payload{.id = session.id,
                                            .openingAmountCents = openingAmountCents,
                                            .operatorUserId = byOperator.userId,
                                            .openedAt = session.openedAt};
    auto event = m_services.outbox.build(deviceId, kOpenedEvent, payload.toJson());
    // The id is new, so the record is written only if absent.
    co_await commitWithEvent(cashSessionRecord(session).toJson(), std::move(event), true);
    co_return session;
}

// The withdrawal limit is read from the settings at each call, so the rule follows the values held
// at that moment.
std::optional<MovementApprovalReason> CashSessionService::movementApprovalReason(
    CashMovementType type, qint64 amountCents, const QStringList& permissions) const {
    return domain::movementApprovalReason(type, amountCents, permissions,
                                          m_services.settings.values().cash.withdrawalAlertCents);
}

QCoro::Task<> CashSessionService::addMovement(MovementRequest request) {
    return m_serialize.run(
        [this, request = std::move(request)] { return addMovementNow(request); });
}

// Checks in this order: the session is this terminal's and open, the amount is at least one cent,
// the drawer holds enough for a withdrawal, and an approval is there if needed. Nothing is written
// until all have passed.
QCoro::Task<> CashSessionService::addMovementNow(MovementRequest request) {
    // Called for its refusal alone; the session it returns is not needed.
    co_await requireOpen(request.deviceId, request.cashSessionId);
    if (request.amountCents < 1) {
        throw CashError(cash_errors::invalidAmount);
    }
    const bool withdrawal = request.type == CashMovementType::Withdrawal;
    if (withdrawal) {
        // Read afresh inside the queue, so that no earlier write is missed.
        const auto inHand = co_await expected(request.deviceId, request.cashSessionId);
        // Only the cash amount limits a withdrawal, not what the other methods took. Emptying the
        // drawer is allowed: with 12800 in hand, 12800 passes and 12801 is refused.
        if (request.amountCents > inHand[PaymentMethod::Cash]) {
            throw CashError(cash_errors::insufficientCash);
        }
    }
    // Comes after the cash check, so a withdrawal the drawer cannot cover is refused for that
    // reason and not for a missing approval.
    if (!request.approvedBy &&
        movementNeedsApproval(request.type, request.amountCents, request.byOperator.permissions)) {
        throw CashError(withdrawal ? cash_errors::withdrawalApprovalRequired
                                   : cash_errors::supplyApprovalRequired);
    }
    const CashMovement movement{.id = m_services.idFactory.newId(),
                                .cashSessionId = request.cashSessionId,
                                .type = request.type,
                                .amountCents = request.amountCents,
                                .reason = request.reason,
                                .approvedBy = request.approvedBy,
                                .operatorUserId = request.byOperator.userId,
                                .at = now()};
    auto event = m_services.outbox.build(request.deviceId, kMovementEvent, movement.toJson());
    // The record keeps the payload as validated (the reason trimmed), like the event.
    const storage::LedgerRecord record{.id = movement.id,
                                       .kind = QString(kinds::cashMovement),
                                       .deviceId = request.deviceId,
                                       .cashSessionId = request.cashSessionId,
                                       .at = movement.at,
                                       .data = payloadOf(event)};
    co_await commitWithEvent(record.toJson(), std::move(event), true);
    // Follows the commit, so a name is kept only for a movement that was recorded.
    co_await rememberApprover(request.approvedBy, request.approverName);
}

namespace {

QString approverKey(const QString& userId) {
    return QStringLiteral("cash.approverName.") + userId;
}

}  // namespace

// Stores the supervisor's name under the user id, one entry per supervisor, so a later approval
// overwrites the name. A movement without an approver or with a blank name stores nothing and
// leaves an earlier name in place.
QCoro::Task<> CashSessionService::rememberApprover(const std::optional<QString>& userId,
                                                   QString name) {
    if (!userId || name.trimmed().isEmpty()) {
        co_return;
    }
    const QString key = approverKey(*userId);
    try {
        co_await m_lifetime.guard(m_services.db.kvSet(key, QJsonValue(name.trimmed())));
    } catch (const std::exception& error) {
        // The movement is recorded; only its report line goes without the name.
        m_services.logger.warn(QStringLiteral("falha ao guardar o nome do supervisor"),
                               core::reasonContext(error));
    }
}

// An empty result means no name is stored for this user; the report then prints its text for an
// unknown approver.
QCoro::Task<QString> CashSessionService::approverName(QString userId) {
    const auto name = co_await m_lifetime.guard(m_services.db.kvGet(approverKey(userId)));
    co_return name ? name->toString() : QString();
}

QCoro::Task<QList<CashMovement>> CashSessionService::allMovements(QString deviceId,
                                                                  QString cashSessionId) {
    const auto records = co_await m_lifetime.guard(
        m_services.db.ledgerList(deviceId, QString(kinds::cashMovement), cashSessionId));
    co_return readableMovements(records);
}

// Covers the terminal's rejected events across all sessions. That does no harm, since the ids are
// only used to filter one session's movements.
QCoro::Task<QSet<QString>> CashSessionService::refusedMovementIds(QString deviceId) {
    const auto rejected = co_await m_lifetime.guard(m_services.db.outboxListRejected(deviceId));
    QSet<QString> ids;
    for (const auto& event : rejected) {
        if (event.value("type").toString() == kMovementEvent) {
            // The movement's id sits in the payload, which is also what the ledger record keeps as
            // its data, so the two sides can be matched by it.
            ids.insert(payloadOf(event).value("id").toString());
        }
    }
    co_return ids;
}

QCoro::Task<QList<CashMovement>> CashSessionService::movements(QString deviceId,
                                                               QString cashSessionId) {
    auto movements = co_await allMovements(deviceId, cashSessionId);
    const auto refused = co_await refusedMovementIds(deviceId);
    // A movement the server refused stays in the ledger but counts nowhere: the totals, the
    // summary and the report all read through this method.
    movements.removeIf([&](const CashMovement& movement) { return refused.contains(movement.id); });
    co_return movements;
}

// Starts cash at the opening float, adds each sale's net payments to their methods, then applies
// the movements to cash alone. A float of 10000, a cash payment of 5000 with 1200 change, a supply
// of 2000 and a withdrawal of 3000 give 10000 + 3800 + 2000 - 3000 = 12800. Sales that cannot be
// read are missing from the result and logged.
QCoro::Task<MethodMap> CashSessionService::expected(QString deviceId, QString cashSessionId) {
    MethodMap inHand;
    const auto session = co_await sessionOf(cashSessionId);
    // A session that is not found starts from zero instead of failing, so callers that need it to
    // exist check that first.
    inHand[PaymentMethod::Cash] = session ? session->openingAmountCents : 0;
    const auto saleRecords = co_await m_lifetime.guard(
        m_services.db.ledgerList(deviceId, QString(kinds::sale), cashSessionId));
    // Change handed back left the drawer with the payment: only the net stays in.
    for (const auto& record : readableSales(saleRecords)) {
        for (const auto& payment : record.sale.payments) {
            inHand[payment.method] += payment.amountCents - payment.changeCents;
        }
    }
    const auto counted = co_await movements(deviceId, cashSessionId);
    for (const auto& movement : counted) {
        inHand[PaymentMethod::Cash] += movement.type == CashMovementType::Supply
                                           ? movement.amountCents
                                           : -movement.amountCents;
    }
    co_return inHand;
}

// Applies the store's limit from the settings to the free function of the same name; the qualified
// call is needed, as the member would otherwise hide it.
bool CashSessionService::closeNeedsApproval(const MethodMap& expected,
                                            const MethodMap& counted) const {
    return cash::closeNeedsApproval(expected, counted,
                                    m_services.settings.values().cash.maxCountDifferenceCents);
}

QCoro::Task<CashSummary> CashSessionService::summary(QString deviceId, QString cashSessionId) {
    const auto saleRecords = co_await m_lifetime.guard(
        m_services.db.ledgerList(deviceId, QString(kinds::sale), cashSessionId));
    // Through the status index: the session's notes still waiting, not all of its notes.
    const auto waitingRecords = co_await m_lifetime.guard(m_services.db.ledgerListWithStatus(
        deviceId, QString(kinds::fiscal), domain::waitingFiscalStatusNames(), cashSessionId));
    const auto counted = co_await movements(deviceId, cashSessionId);

    // Counts the raw records, so a sale that cannot be read is still in this number, while the
    // discount and fiscal counts below see only readable ones.
    CashSummary summary{.salesCount = static_cast<int>(saleRecords.size())};
    const auto pendingFiscal = salesPendingFiscal(waitingRecords, cashSessionId);
    for (const auto& record : readableSales(saleRecords)) {
        summary.discountedSales += record.sale.discountCents > 0 ? 1 : 0;
        summary.pendingFiscal += pendingFiscal.contains(record.sale.id) ? 1 : 0;
    }
    for (const auto& movement : counted) {
        ++(movement.type == CashMovementType::Withdrawal ? summary.withdrawals : summary.supplies);
    }
    co_return summary;
}

// Gathers everything a report shows. A closed session is accepted as well as an open one, since
// the closing report needs its counted amounts; a session that is missing or another terminal's is
// refused.
QCoro::Task<CashFigures> CashSessionService::figures(QString deviceId, QString cashSessionId) {
    CashFigures figures;
    // Taken before the first read, so the printed time is when the reading began.
    figures.readAt = now();
    const auto session = co_await sessionOf(cashSessionId);
    if (!session || session->deviceId != deviceId) {
        throw CashError(cash_errors::noOpenCash);
    }
    figures.session = *session;
    figures.summary = co_await summary(deviceId, cashSessionId);
    figures.expected = co_await expected(deviceId, cashSessionId);
    const auto saleRecords = co_await m_lifetime.guard(
        m_services.db.ledgerList(deviceId, QString(kinds::sale), cashSessionId));
    for (const auto& record : readableSales(saleRecords)) {
        // Marks the methods this one sale used, so that a method counts once per sale however many
        // payments it had. Two cash payments of 2000 and 1000 add 3000 to the cash amount but 1 to
        // its sales. The index is the enum's value, the same one salesOf uses.
        std::array<bool, 6> used{};
        for (const auto& payment : record.sale.payments) {
            const auto index = static_cast<std::size_t>(payment.method);
            figures.salesByMethod.at(index).amountCents +=
                payment.amountCents - payment.changeCents;
            used.at(index) = true;
        }
        for (std::size_t index = 0; index < used.size(); ++index) {
            figures.salesByMethod.at(index).sales += used.at(index) ? 1 : 0;
        }
    }
    const QList<CashMovement> counted = co_await movements(deviceId, cashSessionId);
    // Names already looked up in this reading, by user id. An empty answer is kept too, so each
    // approver costs one database read.
    QHash<QString, QString> names;
    for (const CashMovement& movement : counted) {
        QString name;
        if (movement.approvedBy) {
            const QString userId = *movement.approvedBy;
            if (!names.contains(userId)) {
                const QString stored = co_await approverName(userId);
                names.insert(userId, stored);
            }
            name = names.value(userId);
        }
        figures.movements.append(ReportMovement{.movement = movement, .approverName = name});
    }
    co_return figures;
}

QCoro::Task<CashSession> CashSessionService::close(CloseRequest request) {
    return m_serialize.run([this, request = std::move(request)] { return closeNow(request); });
}

// Works out the expected amounts itself, inside the queue, and does not rely on what the screen
// showed, so a movement queued ahead of the closing is included.
QCoro::Task<CashSession> CashSessionService::closeNow(CloseRequest request) {
    const auto session = co_await sessionOf(request.cashSessionId);
    if (!session || session->deviceId != request.deviceId) {
        throw CashError(cash_errors::noOpenCash);
    }
    // Closing twice is harmless: the second call returns the stored session with its first count
    // and sends no further event. The counts in the new request are ignored.
    if (!session->isOpen()) {
        co_return *session;
    }
    const auto inHand = co_await expected(request.deviceId, request.cashSessionId);
    // Without an approver the differences must stay within the store's limit. The refusal leaves
    // the session open, so the same closing can be sent again with an approval.
    if (!request.approvedBy && closeNeedsApproval(inHand, request.counted)) {
        throw CashError(cash_errors::closeApprovalRequired);
    }
    const domain::CashClosedPayload payload{.cashSessionId = session->id,
                                            .counted = request.counted,
                                            .approvedBy = request.approvedBy,
                                            .operatorUserId = request.operatorUserId,
                                            .closedAt = now()};
    auto event = m_services.outbox.build(request.deviceId, kClosedEvent, payload.toJson());
    // Starts from the stored session, so id, opening operator, float and opening time stay as they
    // were. The operator who closes goes into the event only.
    CashSession closed = *session;
    closed.status = CashSessionStatus::Closed;
    closed.closedAt = payload.closedAt;
    closed.counted = request.counted;
    // The same record, its data replaced: no only-if-absent here.
    co_await commitWithEvent(cashSessionRecord(closed).toJson(), std::move(event), false);
    co_return closed;
}

// Hands the record and its event to the database in a single commit, so that neither is written by
// a separate call. onlyIfAbsent is true for records with a new id and false when closing replaces
// the session's record.
QCoro::Task<> CashSessionService::commitWithEvent(QJsonObject record, QJsonObject event,
                                                  bool onlyIfAbsent) {
    storage::LedgerCommit commit{.records = {std::move(record)}, .events = {std::move(event)}};
    co_await m_lifetime.guard(m_services.db.ledgerCommit(std::move(commit), onlyIfAbsent));
    // Only after the commit, so that the sync finds the event; if the commit throws, there is no
    // nudge.
    co_await m_lifetime.guard(sync::nudgeSync(m_services.sync));
}

}  // namespace trelva::cash
