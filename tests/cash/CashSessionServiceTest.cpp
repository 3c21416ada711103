/*
 * Takes a terminal's cash drawer through its life: opening a session, adding supplies and
 * withdrawals, working out what the drawer should hold, and closing it against a hand count. The
 * first two tests call the counting rules directly on plain maps; the others run the service over
 * a real database, where sales are placed as ledger records without going through a sale service.
 * Writes are judged from two sides, by what the service reads back and by the events left waiting
 * in the outbox. Movements and closes name a session that must be open on the same terminal, so
 * the tests open one first. Amounts are whole cents throughout.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QUuid>

#include "app/TestApplication.h"
#include "cash/CashError.h"
#include "cash/CashSessionService.h"
#include "core/Timestamp.h"
#include "domain/LedgerRecords.h"
#include "domain/SalesError.h"
#include "storage/LedgerRecord.h"
#include "sync/Outbox.h"
#include "sync/SettingsStore.h"

using namespace trelva;
using cash::CashSessionService;
using cash::MethodMap;
using cash::MovementApprovalReason;
using domain::CashMovementType;
using domain::PaymentMethod;
using trelva::testing::await;

namespace {

// A new id on each call, so a test can call this inline for a session, sale or terminal that
// nothing else refers to.
QString newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Amounts are assigned, not added, so a method given twice keeps the last one.
MethodMap methodMap(std::initializer_list<std::pair<PaymentMethod, qint64>> amounts) {
    MethodMap map;
    for (const auto& [method, cents] : amounts) {
        map[method] = cents;
    }
    return map;
}

// The amount is what was handed over and the change is kept beside it, so a payment of 5,000 with
// 1,500 change brings in 3,500.
domain::Payment paid(PaymentMethod method, qint64 amountCents, qint64 changeCents = 0) {
    domain::Payment payment;
    payment.method = method;
    payment.amountCents = amountCents;
    payment.changeCents = changeCents;
    return payment;
}

// With both of these an operator records movements without a supervisor, as long as a withdrawal
// stays within the alert limit.
const QStringList kBothPermissions{QStringLiteral("cash:withdraw"), QStringLiteral("cash:supply")};

// Runs the task and returns the SalesError code it failed with, or "" when it succeeded.
template <typename T>
QString refusal(QCoro::Task<T> task) {
    try {
        // The await has to sit inside the try, because a failed task throws when it is awaited,
        // not when it is created. An exception that is not a SalesError goes on to the caller and
        // fails the test.
        await(std::move(task));
    } catch (const domain::SalesError& error) {
        return QString(error.code());
    }
    return {};
}

}  // namespace

// ---- pure rules -----------------------------------------------------------------------------

TEST(CashRules, CloseApprovalAddsAbsoluteDifferencesWithoutCancelling) {
    // The limit itself still passes: 250 + 250 makes exactly 500 and needs no approval.
    constexpr qint64 kMax = 500;
    const auto expected =
        methodMap({{PaymentMethod::Cash, 10'000}, {PaymentMethod::PosManual, 2'000}});
    struct Case {
        qint64 cashDelta;
        qint64 posManualDelta;
        bool needsApproval;
    };
    // In the first case the signed differences add up to 0, but their sizes make 600, which is
    // over 500. A shortage in one method must not hide a surplus in another.
    const Case cases[] = {
        {-300, 300, true}, {-250, 250, false}, {-501, 0, true}, {0, 500, false}, {0, 0, false}};
    for (const auto& c : cases) {
        // Starts again from the expected amounts, so that one case's deltas do not carry over into
        // the next.
        auto counted = expected;
        counted[PaymentMethod::Cash] += c.cashDelta;
        counted[PaymentMethod::PosManual] += c.posManualDelta;
        EXPECT_EQ(cash::closeNeedsApproval(expected, counted, kMax), c.needsApproval)
            << c.cashDelta << "/" << c.posManualDelta;
    }
}

// Cash and PosManual are the methods counted by hand. One of them left out of the count is taken
// as 0, not as expected, so forgetting to count it shows up as a shortage.
TEST(CashRules, CompleteCountTakesHandCountsOnlyForManualMethods) {
    const auto expected = methodMap({{PaymentMethod::Cash, 8'000},
                                     {PaymentMethod::Pix, 1'100},
                                     {PaymentMethod::Debit, 1'200},
                                     {PaymentMethod::Credit, 1'300},
                                     {PaymentMethod::PosManual, 1'400},
                                     {PaymentMethod::Voucher, 1'500}});
    // A hand count for a card method is ignored: those are taken as expected.
    const auto counted =
        cash::completeCount({{PaymentMethod::Cash, 7'950}, {PaymentMethod::Pix, 1}}, expected);
    // Pix keeps its 1,100 although 1 was typed for it, while PosManual, which nobody counted,
    // drops from 1,400 to 0.
    auto wanted = expected;
    wanted[PaymentMethod::Cash] = 7'950;
    wanted[PaymentMethod::PosManual] = 0;
    EXPECT_EQ(counted, wanted);
    // A difference is counted less expected, so a shortage is negative: 7,950 - 8,000 = -50 and 0
    // - 1,400 = -1,400.
    EXPECT_EQ(cash::differences(expected, counted),
              methodMap({{PaymentMethod::Cash, -50}, {PaymentMethod::PosManual, -1'400}}));
}

// ---- the service over a real database -------------------------------------------------------

class CashSessionServiceTest : public ::testing::Test {
protected:
    // Must stay the first member: the references below are taken from it, and as members are
    // destroyed in reverse order it outlives the service that was given them.
    app::testing::TestApplication app;
    app::AppServices& services = app.services();
    storage::LocalDatabase& db = app.db();
    // Shares the application's own outbox, settings and clock, so what a test saves through
    // services or reads through db is what the service works with. Designated initialisers have to
    // keep the order of the struct's members.
    CashSessionService cash{{.db = db,
                             .outbox = *services.outbox,
                             .settings = *services.settings,
                             .sync = *services.sync,
                             .clock = *services.clock,
                             .idFactory = *services.idFactory,
                             .logger = *app.logger}};
    const QString deviceId = newUuid();
    const cash::CashOperator cashier{newUuid(), QStringLiteral("Ana"), kBothPermissions};
    // Without permissions even a small withdrawal or supply needs a supervisor's approval.
    const cash::CashOperator trainee{newUuid(), QStringLiteral("Bia"), {}};
    // No user is stored under this id. Setting it as approvedBy is all a test does to approve a
    // movement or a close.
    const QString supervisorId = newUuid();

    // Opens as the cashier on the fixture's terminal. If a session is already open there, that one
    // comes back and the amount is ignored.
    cash::CashSession open(qint64 cents) { return await(cash.open(deviceId, cashier, cents)); }

    // Builds a request without approval; a test that needs one sets approvedBy on the result. The
    // fixed reason is one the event layout accepts, so a refusal comes from what the test varies.
    cash::MovementRequest movement(const QString& sessionId, CashMovementType type, qint64 cents,
                                   const cash::CashOperator& by) const {
        return {deviceId, sessionId, type, cents, QStringLiteral("troco do banco"), by, {}};
    }
    // Carries no approval, so the amount has to be covered by the cash in the drawer and stay
    // within the alert limit; otherwise the await throws.
    void withdraw(const QString& sessionId, qint64 cents) {
        await(cash.addMovement(movement(sessionId, CashMovementType::Withdrawal, cents, cashier)));
    }

    qint64 expectedCash(const QString& sessionId) {
        // The opening amount, supplies and withdrawals act on the cash entry, together with cash
        // sales net of change. Sales by other methods land in their own entries.
        return await(cash.expected(deviceId, sessionId))[PaymentMethod::Cash];
    }
    // Asks for this terminal's events, so one written for another terminal does not show up here.
    QList<QJsonObject> pending() { return await(db.outboxListPending(deviceId)); }
    QList<QJsonObject> pendingOfType(const QString& type) {
        auto events = pending();
        // Removing keeps the order of the rest, which lets the tests pick events by position.
        events.removeIf([&](const QJsonObject& event) { return event["type"] != type; });
        return events;
    }

    // A sale record as the sale service writes it, paid as given, and its fiscal record.
    QString recordSale(const QString& sessionId, QList<domain::Payment> payments,
                       qint64 discountCents = 0,
                       domain::FiscalStatus fiscal = domain::FiscalStatus::Pending) {
        const QString saleId = newUuid();
        const QString at = core::toIsoUtc(services.clock->nowMs());
        qint64 total = 0;
        for (const auto& payment : payments) {
            // Change leaves the drawer again, so the sale is worth the payment less its change.
            total += payment.amountCents - payment.changeCents;
        }
        domain::SaleItem item;
        item.productId = newUuid();
        item.quantity = {1'000};
        // A single item carries the whole sale. The discount is added back so that item total less
        // discount gives the sale total: 500 paid after a discount of 100 means an item of 600.
        item.unitPriceCents = item.totalCents = total + discountCents;
        item.priceListId = newUuid();
        domain::SaleCompletedPayload sale;
        sale.id = saleId;
        sale.cashSessionId = sessionId;
        sale.items = {item};
        sale.discountCents = discountCents;
        sale.totalCents = total;
        sale.payments = std::move(payments);
        sale.completedAt = at;
        // The sales share the number 1; they are told apart by the id of their record.
        const domain::SaleRecord snapshot{.number = 1,
                                          .sale = std::move(sale),
                                          .lines = {},
                                          .operatorName = cashier.name,
                                          .storeName = QStringLiteral("Loja Centro"),
                                          .terminalName = QStringLiteral("Caixa 1")};
        auto fiscalState = domain::FiscalState::initial(saleId, domain::FiscalMode::Normal);
        // The initial state is overwritten so that a test can place a sale whose note has already
        // moved on, such as an authorized one.
        fiscalState.status = fiscal;
        // Sale and fiscal record go into one commit, both under the session. The fiscal record has
        // its own id, derived from the sale's.
        commitRecords(
            {ledgerRecord(saleId, storage::ledger_kinds::sale, sessionId, snapshot.toJson()),
             ledgerRecord(domain::fiscalRecordId(saleId), storage::ledger_kinds::fiscal, sessionId,
                          fiscalState.toJson())});
        return saleId;
    }
    // Goes straight to the ledger, past the service and its checks, which is how the tests store
    // records that do not read. It adds no outbox event.
    void commitRecords(QList<QJsonObject> records) {
        storage::LedgerCommit commit;
        commit.records = std::move(records);
        await(db.ledgerCommit(std::move(commit)));
    }
    // The session id is optional because a session's own record belongs to no other session.
    QJsonObject ledgerRecord(const QString& id, QLatin1StringView kind,
                             std::optional<QString> sessionId, const QJsonObject& data) const {
        return storage::LedgerRecord{id,
                                     QString(kind),
                                     deviceId,
                                     std::move(sessionId),
                                     core::toIsoUtc(services.clock->nowMs()),
                                     data}
            .toJson();
    }
};

// The trainee's 9,000 is ignored: the call returns the cashier's session, still opened with 0, and
// no second event is written.
TEST_F(CashSessionServiceTest, OpenIsIdempotentWhileASessionIsOpen) {
    const auto first = open(0);
    EXPECT_EQ(expectedCash(first.id), 0);
    EXPECT_EQ(await(cash.open(deviceId, trainee, 9'000)), first);
    EXPECT_EQ(await(cash.current(deviceId)), first);

    const auto opened = pendingOfType(QStringLiteral("cash.opened"));
    ASSERT_EQ(opened.size(), 1);
    // The payload is compared whole, so adding or dropping a member fails here. The operator's
    // name is kept in the session but not sent.
    EXPECT_EQ(opened[0]["payload"].toObject(), (QJsonObject{{"id", first.id},
                                                            {"openingAmountCents", 0},
                                                            {"operatorUserId", cashier.userId},
                                                            {"openedAt", first.openedAt}}));
    EXPECT_EQ(first.operatorName, QStringLiteral("Ana"));
    EXPECT_TRUE(first.isOpen());
}

TEST_F(CashSessionServiceTest, ConcurrentWritesRunOneAtATimeAndAFailureDoesNotBlockTheNext) {
    // A QCoro task starts when it is called, not when it is awaited, so both opens are under way
    // before the first result is taken.
    auto firstOpen = cash.open(deviceId, cashier, 1'000);
    auto secondOpen = cash.open(deviceId, trainee, 2'000);
    const auto session = await(std::move(firstOpen));
    EXPECT_EQ(await(std::move(secondOpen)), session);

    // The refusal stays in its own task until that is awaited. The supply queued behind it must
    // still go through: 1,000 + 500 = 1,500.
    auto refused = cash.addMovement(movement(session.id, CashMovementType::Supply, 0, cashier));
    auto taken = cash.addMovement(movement(session.id, CashMovementType::Supply, 500, cashier));
    EXPECT_EQ(refusal(std::move(refused)), QStringLiteral("invalid_amount"));
    await(std::move(taken));
    EXPECT_EQ(expectedCash(session.id), 1'500);
    // One opening and one supply; the second open and the refused movement wrote no event.
    EXPECT_EQ(pending().size(), 2);
}

TEST_F(CashSessionServiceTest, RefusedWritesLeaveNothing) {
    // There are two kinds of refusal: a SalesError with a code from the service's rules, and an
    // InvalidEventError when the event does not fit its layout. Neither may leave a session or an
    // event behind.
    EXPECT_EQ(refusal(cash.open(deviceId, cashier, -1)), QStringLiteral("invalid_amount"));
    EXPECT_THROW(await(cash.open(deviceId, cashier, 1'000'000'001)), sync::InvalidEventError);
    EXPECT_EQ(await(cash.current(deviceId)), std::nullopt);
    EXPECT_TRUE(pending().isEmpty());

    const auto session = open(1'000);
    struct Case {
        CashMovementType type;
        qint64 amount;
        QString reason;
        QString code;  // empty: the event layout refuses it
    };
    // Zero and negative amounts get a code. The oversized amount and the reasons that are too
    // long, blank or broken over two lines fail on the event layout instead.
    const Case cases[] = {
        {CashMovementType::Supply, 0, QStringLiteral("troco"), QStringLiteral("invalid_amount")},
        {CashMovementType::Withdrawal, -5, QStringLiteral("troco"),
         QStringLiteral("invalid_amount")},
        {CashMovementType::Supply, 1'000'000'001, QStringLiteral("troco"), {}},
        {CashMovementType::Supply, 100, QString(201, QLatin1Char('x')), {}},
        {CashMovementType::Supply, 100, QStringLiteral("   "), {}},
        {CashMovementType::Supply, 100, QStringLiteral("troco\nbanco"), {}},
    };
    for (const auto& c : cases) {
        auto request = movement(session.id, c.type, c.amount, cashier);
        request.reason = c.reason;
        if (c.code.isEmpty()) {
            EXPECT_THROW(await(cash.addMovement(request)), sync::InvalidEventError) << c.amount;
        } else {
            EXPECT_EQ(refusal(cash.addMovement(request)), c.code) << c.amount;
        }
    }
    // This list also holds movements refused after they were sent, so finding it empty shows that
    // no record was written.
    EXPECT_TRUE(await(cash.allMovements(deviceId, session.id)).isEmpty());
    EXPECT_EQ(pending().size(), 1);  // the opening only
}

TEST_F(CashSessionServiceTest, WithdrawalsAreCheckedAgainstCashBeforeTheApprovalRule) {
    const auto session = open(150'000);
    struct Case {
        qint64 amount;
        const cash::CashOperator* by;
        bool approved;
        QString code;  // empty: recorded
    };
    // The cases share one session and depend on their order. The first is refused and leaves
    // 150,000, the second takes 100,000, and the last takes the remaining 50,000.
    const Case cases[] = {
        // Exactly the alert limit needs no supervisor; one centavo more does.
        {100'001, &cashier, false, QStringLiteral("withdrawal_approval_required")},
        {100'000, &cashier, false, {}},
        // 50,000 left: one centavo more is refused for the cash, not for the approval.
        {50'001, &trainee, false, QStringLiteral("insufficient_cash")},
        {50'000, &trainee, false, QStringLiteral("withdrawal_approval_required")},
        {50'000, &trainee, true, {}},
    };
    for (const auto& c : cases) {
        auto request = movement(session.id, CashMovementType::Withdrawal, c.amount, *c.by);
        if (c.approved) {
            request.approvedBy = supervisorId;
        }
        EXPECT_EQ(refusal(cash.addMovement(request)), c.code) << c.amount;
    }
    EXPECT_EQ(expectedCash(session.id), 0);

    const auto events = pendingOfType(QStringLiteral("cash.movement"));
    // Two of the five cases were recorded, so index 1 is the trainee's approved withdrawal in both
    // lists.
    ASSERT_EQ(events.size(), 2);
    const auto last = events[1]["payload"].toObject();
    const auto recorded = await(cash.movements(deviceId, session.id));
    ASSERT_EQ(recorded.size(), 2);
    // The operator stays the trainee who made the withdrawal; the supervisor appears as approver
    // only.
    EXPECT_EQ(last, (QJsonObject{{"id", recorded[1].id},
                                 {"cashSessionId", session.id},
                                 {"type", "withdrawal"},
                                 {"amountCents", 50'000},
                                 {"reason", "troco do banco"},
                                 {"approvedBy", supervisorId},
                                 {"operatorUserId", trainee.userId},
                                 {"at", recorded[1].at}}));
    // Without an approval the member is absent, not null.
    EXPECT_FALSE(events[0]["payload"].toObject().contains("approvedBy"));
}

TEST_F(CashSessionServiceTest, ApprovalRulesReadTheSettingsInForce) {
    domain::StoreSettings settings;
    // The service was built before these settings are saved, so the rules have to look them up
    // when asked instead of keeping an earlier copy.
    settings.values.cash.withdrawalAlertCents = 10;
    settings.values.cash.maxCountDifferenceCents = 0;
    await(services.settings->save(
        {newUuid(), QStringLiteral("L1"), QStringLiteral("Loja"), QStringLiteral("UTC")},
        settings));
    // Having both permissions does not lift the limit: 11 is over 10 and needs approval, while 10
    // is still within it.
    EXPECT_EQ(cash.movementApprovalReason(CashMovementType::Withdrawal, 11, kBothPermissions),
              MovementApprovalReason::Limit);
    EXPECT_FALSE(cash.movementNeedsApproval(CashMovementType::Withdrawal, 10, kBothPermissions));
    // With no difference allowed, one surplus cent is enough. A method missing from the expected
    // map counts as 0.
    EXPECT_TRUE(cash.closeNeedsApproval(MethodMap{}, methodMap({{PaymentMethod::Cash, 1}})));
}

TEST_F(CashSessionServiceTest, ExpectedCountsSalesNetOfChangeAndOnlyThisSession) {
    const auto session = open(10'000);
    recordSale(session.id, {paid(PaymentMethod::Cash, 5'000, 1'500)});
    recordSale(session.id, {paid(PaymentMethod::Debit, 4'000), paid(PaymentMethod::Pix, 700)});
    // This sale belongs to another session, so its 99,000 must not appear below.
    recordSale(newUuid(), {paid(PaymentMethod::Cash, 99'000)});
    // A damaged sale of the session counts toward nothing.
    commitRecords(
        {ledgerRecord(newUuid(), storage::ledger_kinds::sale, session.id, {{"sale", "?"}})});
    await(cash.addMovement(movement(session.id, CashMovementType::Supply, 2'000, cashier)));

    // The opening amount and the supply count as cash: 10,000 + 3,500 + 2,000 = 15,500.
    EXPECT_EQ(await(cash.expected(deviceId, session.id)),
              methodMap({{PaymentMethod::Cash, 10'000 + 3'500 + 2'000},
                         {PaymentMethod::Debit, 4'000},
                         {PaymentMethod::Pix, 700}}));
}

TEST_F(CashSessionServiceTest, FiguresCountEachMethodsSalesNetOfChangeWithTheApproversNames) {
    const auto session = open(10'000);
    recordSale(session.id, {paid(PaymentMethod::Cash, 5'000, 1'500)});
    // A sale paid in two ways counts once under each method, so three sales of this session give
    // two for cash and two for debit.
    recordSale(session.id, {paid(PaymentMethod::Debit, 4'000), paid(PaymentMethod::Cash, 700)});
    recordSale(session.id, {paid(PaymentMethod::Debit, 2'000)});
    recordSale(newUuid(), {paid(PaymentMethod::Pix, 99'000)});
    auto approved = movement(session.id, CashMovementType::Withdrawal, 1'000, trainee);
    approved.approvedBy = supervisorId;
    // The spaces around the name are there to be trimmed; the figures below show it without them.
    approved.approverName = QStringLiteral("  Sandra  ");
    await(cash.addMovement(approved));
    // Approved without a name (as before names were kept): the line says a supervisor did.
    auto unnamed = movement(session.id, CashMovementType::Supply, 300, trainee);
    unnamed.approvedBy = newUuid();
    await(cash.addMovement(unnamed));
    await(cash.addMovement(movement(session.id, CashMovementType::Supply, 200, cashier)));

    const auto figures = await(cash.figures(deviceId, session.id));
    EXPECT_EQ(figures.session, session);
    EXPECT_EQ(figures.summary, await(cash.summary(deviceId, session.id)));
    EXPECT_EQ(figures.expected, await(cash.expected(deviceId, session.id)));
    EXPECT_EQ(figures.salesOf(PaymentMethod::Cash), (cash::MethodSales{2, 3'500 + 700}));
    EXPECT_EQ(figures.salesOf(PaymentMethod::Debit), (cash::MethodSales{2, 6'000}));
    EXPECT_EQ(figures.salesOf(PaymentMethod::Pix), (cash::MethodSales{})) << "another session's";
    ASSERT_EQ(figures.movements.size(), 3);
    EXPECT_EQ(figures.movements[0].approverName, QStringLiteral("Sandra"));
    // An empty name does not tell whether a movement was approved: this one was and the last was
    // not. Look at approvedBy for that.
    EXPECT_EQ(figures.movements[1].approverName, QString());
    EXPECT_TRUE(figures.movements[1].movement.approvedBy.has_value());
    EXPECT_EQ(figures.movements[2].approverName, QString());
    // Holds because the test clock stands still between the reading and this line.
    EXPECT_EQ(figures.readAt, core::toIsoUtc(services.clock->nowMs()));

    // The session exists and is open, but asking from a different terminal gets the same answer as
    // having no open cash.
    EXPECT_EQ(refusal(cash.figures(newUuid(), session.id)), QString(cash::cash_errors::noOpenCash))
        << "another terminal's session";
}

// A sale record that does not read is left out of the drawer's figures, never silently: each
// reading that leaves it out logs which sale it was and why.
TEST_F(CashSessionServiceTest, AnUnreadableSaleIsLoggedWhereverAFigureLeavesItOut) {
    const auto session = open(1'000);
    recordSale(session.id, {paid(PaymentMethod::Cash, 500)});
    const QString damaged = newUuid();
    commitRecords(
        {ledgerRecord(damaged, storage::ledger_kinds::sale, session.id, {{"sale", "?"}})});
    // Counts over the whole log, which is not cleared in between, so the number grows by one with
    // each reading that skips the sale.
    const auto warningsAboutIt = [&] {
        return app.logger->lines().filter(damaged).filter(QStringLiteral("venda ilegível")).size();
    };

    EXPECT_EQ(expectedCash(session.id), 1'500);
    EXPECT_EQ(warningsAboutIt(), 1);
    // The damaged sale still counts as a sale here, although its amount is missing from the
    // expected cash.
    EXPECT_EQ(await(cash.summary(deviceId, session.id)).salesCount, 2);
    EXPECT_EQ(warningsAboutIt(), 2);
    EXPECT_TRUE(app.logger->lines().filter(damaged).first().contains(QStringLiteral("sale: ")))
        << "the reason names the member that did not read";
}

TEST_F(CashSessionServiceTest, ARefusedWithdrawalStopsCountingButKeepsItsRecord) {
    const auto session = open(50'000);
    withdraw(session.id, 20'000);
    await(cash.addMovement(movement(session.id, CashMovementType::Supply, 1'000, cashier)));
    EXPECT_EQ(expectedCash(session.id), 31'000);

    const auto withdrawal = pendingOfType(QStringLiteral("cash.movement")).first();
    // The rejection names the event's id, whereas the movement has an id of its own inside the
    // payload. The two must not be mixed up.
    await(db.outboxMarkRejected(
        {{withdrawal["id"].toString(), QStringLiteral("VALIDATION"), QStringLiteral("recusado")}},
        core::toIsoUtc(services.clock->nowMs())));

    const QString withdrawalId = withdrawal["payload"].toObject()["id"].toString();
    // The 20,000 goes back into the drawer: 31,000 + 20,000 = 51,000.
    EXPECT_EQ(expectedCash(session.id), 51'000);
    EXPECT_EQ(await(cash.refusedMovementIds(deviceId)), QSet<QString>{withdrawalId});
    // This list leaves out the refused withdrawal, while allMovements still has it beside the
    // supply.
    const auto kept = await(cash.movements(deviceId, session.id));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].type, CashMovementType::Supply);
    EXPECT_EQ(await(cash.allMovements(deviceId, session.id)).size(), 2);
    const auto summary = await(cash.summary(deviceId, session.id));
    EXPECT_EQ(summary.withdrawals, 0);
    EXPECT_EQ(summary.supplies, 1);
}

TEST_F(CashSessionServiceTest, SummaryCountsTheSessionsSalesDiscountsAndPendingNotes) {
    const auto session = open(0);
    const auto cash5 = paid(PaymentMethod::Cash, 500);
    // The discounts of 100, 0 and 50 make two discounted sales. Pending and contingency-pending
    // notes both count as pending, an authorized one does not.
    recordSale(session.id, {cash5}, 100, domain::FiscalStatus::Pending);
    recordSale(session.id, {cash5}, 0, domain::FiscalStatus::ContingencyPending);
    recordSale(session.id, {cash5}, 50, domain::FiscalStatus::Authorized);
    recordSale(newUuid(), {cash5}, 100, domain::FiscalStatus::Pending);
    // A sale record with no data is still counted, which brings the three sales above to four.
    commitRecords({ledgerRecord(newUuid(), storage::ledger_kinds::sale, session.id, {})});
    // The session opened with nothing, so this withdrawal is covered by the 1,500 in cash from its
    // sales.
    withdraw(session.id, 200);

    EXPECT_EQ(await(cash.summary(deviceId, session.id)), (cash::CashSummary{.salesCount = 4,
                                                                            .discountedSales = 2,
                                                                            .withdrawals = 1,
                                                                            .supplies = 0,
                                                                            .pendingFiscal = 2}));
}

TEST_F(CashSessionServiceTest, CloseAsksForApprovalOverTheLimitAndHappensOnce) {
    const auto session = open(10'000);
    recordSale(session.id, {paid(PaymentMethod::PosManual, 2'000)});
    // Reads the expected amounts anew on each call, which also works once the session is closed,
    // as the repeated submit below needs.
    const auto counted = [&](qint64 cashDelta, qint64 posDelta) {
        return cash::completeCount({{PaymentMethod::Cash, 10'000 + cashDelta},
                                    {PaymentMethod::PosManual, 2'000 + posDelta}},
                                   await(cash.expected(deviceId, session.id)));
    };
    // The two differences cancel when signed, yet add up to 600 and are over the limit.
    cash::CloseRequest request{deviceId, session.id, counted(-300, 300), cashier.userId, {}};
    EXPECT_EQ(refusal(cash.close(request)), QStringLiteral("close_approval_required"));
    EXPECT_TRUE(pendingOfType(QStringLiteral("cash.closed")).isEmpty());

    // The refused close left the session open, so the same request goes through once it is
    // approved.
    request.approvedBy = supervisorId;
    const auto closed = await(cash.close(request));
    EXPECT_FALSE(closed.isOpen());
    EXPECT_EQ(closed.counted, request.counted);
    EXPECT_EQ(closed.openedAt, session.openedAt);
    // A closed session can still be read by its id, although it is no longer the terminal's
    // current one.
    EXPECT_EQ(await(cash.sessionOf(session.id)), closed);

    // A repeated submit, even with another count, returns the session as closed.
    request.counted = counted(0, 0);
    EXPECT_EQ(await(cash.close(request)), closed);
    const auto events = pendingOfType(QStringLiteral("cash.closed"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0]["payload"].toObject(),
              (QJsonObject{{"cashSessionId", session.id},
                           {"counted", domain::wire::writeRecord(closed.counted.value())},
                           {"approvedBy", supervisorId},
                           {"operatorUserId", cashier.userId},
                           {"closedAt", *closed.closedAt}}));

    // A closed session gives its own code, different from that of a session that is unknown here.
    EXPECT_EQ(
        refusal(cash.addMovement(movement(session.id, CashMovementType::Supply, 100, cashier))),
        QStringLiteral("cash_closed"));
    EXPECT_EQ(await(cash.current(deviceId)), std::nullopt);
    EXPECT_NE(open(0).id, session.id);
}

TEST_F(CashSessionServiceTest, WithinTheLimitCloseNeedsNoApproval) {
    const auto session = open(10'000);
    // Cash is 250 short and PosManual, which had no sales, is 250 over. Together that is 500,
    // which still passes.
    const auto counted =
        cash::completeCount({{PaymentMethod::Cash, 9'750}, {PaymentMethod::PosManual, 250}},
                            await(cash.expected(deviceId, session.id)));
    EXPECT_FALSE(await(cash.close({deviceId, session.id, counted, cashier.userId, {}})).isOpen());
    EXPECT_FALSE(pendingOfType(QStringLiteral("cash.closed"))[0]["payload"].toObject().contains(
        "approvedBy"));
}

TEST_F(CashSessionServiceTest, SessionsThatAreNotOpenHereAreRefused) {
    const QString otherDevice = newUuid();
    // Its opening event belongs to the other terminal, which is why the pending list at the end is
    // empty.
    const auto foreign = await(cash.open(otherDevice, cashier, 1'000));
    // A session record with a status outside its layout is as good as missing.
    const QString damaged = newUuid();
    commitRecords({ledgerRecord(damaged, storage::ledger_kinds::cashSession, std::nullopt,
                                {{"operatorUserId", cashier.userId},
                                 {"operatorName", "Ana"},
                                 {"openingAmountCents", 0},
                                 {"openedAt", core::toIsoUtc(0)},
                                 {"status", "paused"},
                                 {"closedAt", QJsonValue::Null},
                                 {"counted", QJsonValue::Null}})});
    EXPECT_EQ(await(cash.current(deviceId)), std::nullopt);
    EXPECT_EQ(await(cash.sessionOf(damaged)), std::nullopt);

    // Another terminal's session, one that does not read and one that does not exist get the same
    // code, so a caller cannot tell them apart by it.
    for (const QString& sessionId : {foreign.id, damaged, newUuid()}) {
        EXPECT_EQ(
            refusal(cash.addMovement(movement(sessionId, CashMovementType::Supply, 100, cashier))),
            QStringLiteral("no_open_cash"));
        EXPECT_EQ(refusal(cash.close({deviceId, sessionId, MethodMap{}, cashier.userId, {}})),
                  QStringLiteral("no_open_cash"));
    }
    EXPECT_TRUE(pending().isEmpty());
}
