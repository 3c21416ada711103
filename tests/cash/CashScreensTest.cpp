/*
 * Drives the models behind the cash screens (opening, movements, closing) and checks the
 * Portuguese texts, signals and stored records that follow. A CashDesk holds the session and
 * operator; the models work through it while the cash service writes to the database, so tests
 * compare what a model shows with what the service returns. Much of the work finishes
 * asynchronously: await waits for a service result, eventually for a condition to hold. A session
 * must be open before a movement or a closing is tried.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUuid>

#include "app/TestApplication.h"
#include "cash/CashDesk.h"
#include "cash/CashOpeningModel.h"
#include "cash/CashSessionService.h"
#include "cash/ClosingFlowModel.h"
#include "cash/MovementDialogModel.h"
#include "sync/Outbox.h"
#include "sync/SyncEngine.h"

using namespace trelva;
using cash::CashDesk;
using domain::PaymentMethod;
using trelva::testing::await;
using trelva::testing::eventually;

namespace {

QString newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

const QStringList kBothPermissions{QStringLiteral("cash:withdraw"), QStringLiteral("cash:supply")};

}  // namespace

// The cash screens' models over the composed cash service and a real database file, with the
// store's default limits (withdrawal alert R$ 1.000,00, count difference R$ 5,00).
class CashScreensTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse. The cash reference comes from app,
    // and desk, built last, uses cash, deviceId and cashier; moving any of these below desk would
    // use it before it exists.
    app::testing::TestApplication app;
    cash::CashSessionService& cash = *app.services().cash;
    const QString deviceId = newUuid();
    const cash::CashOperator cashier{newUuid(), QStringLiteral("Ana"), kBothPermissions};

    // Desks made here share one device and one set of services and differ by operator, so two of
    // them can work on the same stored session. The header line test relies on the UTC time zone.
    std::unique_ptr<CashDesk> deskFor(const cash::CashOperator& who) {
        return std::make_unique<CashDesk>(
            CashDesk::Services{cash, *app.services().settings, *app.services().sync,
                               *app.services().logger},
            CashDesk::Terminal{deviceId, QStringLiteral("Caixa 2"), QStringLiteral("UTC"), who});
    }
    std::unique_ptr<CashDesk> desk = deskFor(cashier);

    // Opens the session straight in the service and hands it to the desk, bypassing the opening
    // form.
    cash::CashSession openWith(qint64 cents) {
        desk->setSession(await(cash.open(deviceId, cashier, cents)));
        return *desk->session();
    }
    // Reads the session of the main desk, which must have one. Movements made through another desk
    // on that session show up here too.
    QList<cash::CashMovement> recordedMovements() {
        return await(cash.movements(deviceId, desk->session()->id));
    }
};

TEST_F(CashScreensTest, OpeningChecksTheAmountAndOpensTheSessionInTheDesk) {
    struct Case {
        const char* name;
        qint64 cents;
        QString error;
    };
    const Case cases[] = {
        {"zero is a valid float", 0, {}},
        {"the largest amount", 1'000'000'000, {}},
        {"past the largest amount", 1'000'000'001,
         QStringLiteral("Informe um valor válido, por exemplo 100,00.")},
    };
    // Clearing the desk does not close the stored session. The first case opens it with 0, so the
    // second gets that one back, with 0 and not 1'000'000'000 as its opening amount. The third is
    // one cent over the limit and leaves the desk without a session.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desk->setSession(std::nullopt);
        cash::CashOpeningModel model;
        model.setDesk(desk.get());
        QSignalSpy opened(&model, &cash::CashOpeningModel::opened);
        model.setAmountCents(c.cents);
        model.submit();
        ASSERT_TRUE(eventually([&] { return !model.busy(); }));
        EXPECT_EQ(model.errorText(), c.error);
        EXPECT_EQ(opened.count(), c.error.isEmpty() ? 1 : 0);
        EXPECT_EQ(desk->hasSession(), c.error.isEmpty());
        if (desk->hasSession()) {
            // Later cases find this session open and get it back unchanged.
            EXPECT_EQ(desk->session()->openingAmountCents, 0);
        }
        model.setAmountCents(1);
        EXPECT_EQ(model.errorText(), QString()) << "editing clears the error";
    }
}

TEST_F(CashScreensTest, OpeningShowsOneTextForAFailureAndMayBeRepeated) {
    // An operator without an id: the service refuses to write the event.
    auto nobody = deskFor({QString(), QStringLiteral("?"), {}});
    cash::CashOpeningModel model;
    model.setDesk(nobody.get());
    model.setAmountCents(10'000);
    model.submit();
    // The opening runs asynchronously, so busy is already set when submit returns.
    EXPECT_TRUE(model.busy());
    model.submit();  // ignored while the first runs
    ASSERT_TRUE(eventually([&] { return !model.busy(); }));
    EXPECT_EQ(model.errorText(), QStringLiteral("Não foi possível abrir o caixa. Tente de novo."));
    EXPECT_FALSE(nobody->hasSession());
    // The failure must leave no session in the desk or the service, so that the opening can be
    // tried again.
    EXPECT_EQ(await(cash.current(deviceId)), std::nullopt);
}

TEST_F(CashScreensTest, MovementFormRefusalsAndRecordings) {
    openWith(10'000);
    const cash::CashOperator withdrawOnly{
        newUuid(), QStringLiteral("Caio"), {QStringLiteral("cash:withdraw")}};
    // This operator may withdraw but not supply. The desk is given the session already open, so
    // its case meets the same drawer.
    auto limited = deskFor(withdrawOnly);
    limited->setSession(desk->session());
    struct Case {
        const char* name;
        CashDesk* desk;
        QString type;
        qint64 cents;
        QString reason;
        QString error;           // the form's error, "" for none
        QString approvalDetail;  // the supervisor dialog's text, "" when not asked
        QString notice;          // after recording, "" when nothing was recorded
    };
    // Order matters, because the cases share one drawer of 10'000 cents. The last two alone are
    // recorded: 2'500 out leaves 7'500, then 5'000 in makes 12'500. The 150'000 withdrawal also
    // exceeds the drawer, yet it asks for approval and shows no form error, so the alert limit of
    // 100'000 is examined first.
    const Case cases[] = {
        {"zero", desk.get(), "withdrawal", 0, "troco", "Informe um valor maior que zero.", {}, {}},
        {"too large",
         desk.get(),
         "supply",
         1'000'000'001,
         "troco",
         "Informe um valor maior que zero.",
         {},
         {}},
        {"blank reason", desk.get(), "supply", 100, "   ", "Informe o motivo.", {}, {}},
        {"over the alert limit",
         desk.get(),
         "withdrawal",
         150'000,
         "banco",
         {},
         "Sangria acima de R$ 1.000,00: precisa da aprovação de um supervisor.",
         {}},
        {"supply without the permission",
         limited.get(),
         "supply",
         1,
         "troco",
         {},
         "Seu perfil não pode fazer suprimento: precisa da aprovação de um supervisor.",
         {}},
        {"more than the drawer holds",
         desk.get(),
         "withdrawal",
         20'000,
         "banco",
         "A sangria é maior que o dinheiro esperado na gaveta.",
         {},
         {}},
        {"a withdrawal",
         desk.get(),
         "withdrawal",
         2'500,
         " banco ",
         {},
         {},
         "Sangria de R$ 25,00 registrada."},
        {"a supply",
         desk.get(),
         "supply",
         5'000,
         "troco",
         {},
         {},
         "Suprimento de R$ 50,00 registrado."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = recordedMovements().size();
        cash::MovementDialogModel model;
        model.setDesk(c.desk);
        QSignalSpy recorded(&model, &cash::MovementDialogModel::recorded);
        model.setType(c.type);
        model.setAmountCents(c.cents);
        model.setReason(c.reason);
        model.submit();
        ASSERT_TRUE(eventually([&] { return !model.busy(); }));
        EXPECT_EQ(model.errorText(), c.error);
        EXPECT_EQ(model.approvalOpen(), !c.approvalDetail.isEmpty());
        EXPECT_EQ(model.approvalDetail(), c.approvalDetail);
        EXPECT_EQ(recorded.count(), c.notice.isEmpty() ? 0 : 1);
        if (!c.notice.isEmpty()) {
            EXPECT_EQ(recorded.at(0).at(0).toString(), c.notice);
            // The reason is stored without the blanks around it, so " banco " becomes "banco".
            EXPECT_EQ(recordedMovements().last().reason, c.reason.trimmed());
        }
        EXPECT_EQ(recordedMovements().size(), before + (c.notice.isEmpty() ? 0 : 1));
    }
}

TEST_F(CashScreensTest, MovementApprovalRecordsWithTheSupervisorOrNothingWhenCancelled) {
    openWith(300'000);
    const QString supervisorId = newUuid();
    // The cancelled round must come first: both share one session, and after an approved round the
    // list would already hold a movement where 0 are expected. The drawer's 300'000 covers the
    // withdrawal, which leaves the alert limit as the cause of the approval.
    for (const bool approve : {false, true}) {
        SCOPED_TRACE(approve ? "approved" : "cancelled");
        cash::MovementDialogModel model;
        model.setDesk(desk.get());
        QSignalSpy recorded(&model, &cash::MovementDialogModel::recorded);
        QSignalSpy cancelled(&model, &cash::MovementDialogModel::cancelled);
        // No type is set: a new model starts as a withdrawal, as approvalKind confirms below.
        model.setAmountCents(150'000);
        model.setReason(QStringLiteral("depósito"));
        model.submit();
        ASSERT_TRUE(model.approvalOpen());
        EXPECT_EQ(model.property("approvalKind").toString(), QStringLiteral("withdrawal"));
        if (approve) {
            model.approve(supervisorId);
            ASSERT_TRUE(eventually([&] { return recorded.count() == 1; }));
        } else {
            model.cancelApproval();
            EXPECT_EQ(cancelled.count(), 1);
        }
        EXPECT_FALSE(model.approvalOpen());
        const auto movements = recordedMovements();
        ASSERT_EQ(movements.size(), approve ? 1 : 0);
        if (approve) {
            EXPECT_EQ(movements.first().approvedBy, supervisorId);
        }
    }
}

TEST_F(CashScreensTest, WhileAMovementIsRecordedCancelWaitsAndTheNoticeArrives) {
    openWith(10'000);
    cash::MovementDialogModel model;
    model.setDesk(desk.get());
    QSignalSpy recorded(&model, &cash::MovementDialogModel::recorded);
    QSignalSpy cancelled(&model, &cash::MovementDialogModel::cancelled);
    model.setType(QStringLiteral("supply"));
    model.setAmountCents(2'500);
    model.setReason(QStringLiteral("troco"));
    model.submit();
    ASSERT_TRUE(model.busy());
    EXPECT_TRUE(desk->busy()) << "the workspace offers no switch of operator meanwhile";
    model.cancel();  // Esc or "Cancelar" while the movement is on its way
    EXPECT_EQ(cancelled.count(), 0);
    ASSERT_TRUE(eventually([&] { return recorded.count() == 1; }));
    EXPECT_EQ(recorded.first().first().toString(),
              QStringLiteral("Suprimento de R$ 25,00 registrado."));
    // Once recorded has arrived the desk must be free again, or the operator could still not be
    // switched.
    EXPECT_FALSE(desk->busy());
    EXPECT_EQ(recordedMovements().size(), 1);
    model.cancel();
    EXPECT_EQ(cancelled.count(), 1) << "once recorded, cancel closes again";
}

TEST_F(CashScreensTest, ApprovedWithdrawalPastTheDrawerComesBackToTheForm) {
    // 150'000 is above both the alert limit and the 100'000 in the drawer. The approval lifts the
    // first obstacle but not the second, so the refusal comes after approve and must show in the
    // form with the dialog closed.
    openWith(100'000);
    cash::MovementDialogModel model;
    model.setDesk(desk.get());
    model.setAmountCents(150'000);
    model.setReason(QStringLiteral("depósito"));
    model.submit();
    ASSERT_TRUE(model.approvalOpen());
    model.approve(newUuid());
    ASSERT_TRUE(eventually([&] { return !model.busy(); }));
    EXPECT_FALSE(model.approvalOpen());
    EXPECT_EQ(model.errorText(),
              QStringLiteral("A sangria é maior que o dinheiro esperado na gaveta."));
}

// ---- the closing flow

class ClosingFlowTest : public CashScreensTest {
protected:
    // As a member of the derived class it is destroyed before the desk it is attached to in SetUp.
    cash::ClosingFlowModel flow;

    void SetUp() override { flow.setDesk(desk.get()); }
    // Needs an open session. The summary must load before the first advance; then three presses of
    // primary are enough to go from movements through count and review to done. No counts are
    // entered, so done is reached when the drawer should be empty, as after openWith(0). A
    // difference over the limit would open the approval instead, and the wait for a new step would
    // fail. A failed assertion ends this helper, not the calling test.
    void startAt(const char* step) {
        flow.start();
        ASSERT_TRUE(eventually([&] { return flow.summaryLoaded(); }));
        for (int guard = 0; guard < 3 && flow.step() != QLatin1String(step); ++guard) {
            const QString before = flow.step();
            flow.primary();
            ASSERT_TRUE(eventually([&] { return flow.step() != before; }));
        }
        ASSERT_EQ(flow.step(), QLatin1String(step));
    }
    // Every text the rows show, joined.
    QString rowTexts() const {
        QStringList texts;
        for (const QVariant& row : flow.rows()) {
            const auto map = row.toMap();
            for (const char* key : {"name", "counted", "expected", "difference"}) {
                texts << map.value(QLatin1String(key)).toString();
            }
        }
        return texts.join(u'|');
    }
};

TEST_F(ClosingFlowTest, MovementsStepListsTheShiftAndTheBadges) {
    openWith(10'000);
    await(cash.addMovement({deviceId,
                            desk->session()->id,
                            domain::CashMovementType::Supply,
                            2'000,
                            QStringLiteral("troco"),
                            cashier,
                            {}}));
    startAt("movements");
    // The expected time is built from the stored opening time, in UTC like the desk's terminal.
    EXPECT_EQ(
        flow.headerLine(),
        QStringLiteral("Fechamento · Caixa 2 · Ana · Aberto ") +
            QLocale(QLocale::Portuguese, QLocale::Brazil)
                .toString(
                    QDateTime::fromString(desk->session()->openedAt, Qt::ISODateWithMs).toUTC(),
                    QLocale::ShortFormat));
    ASSERT_EQ(flow.movements().size(), 1);
    EXPECT_EQ(flow.movements().first().toMap().value("label").toString(),
              QStringLiteral("Suprimento · troco"));
    EXPECT_EQ(flow.movements().first().toMap().value("amount").toString(),
              QStringLiteral("R$ 20,00"));
    // No sale yet: the singular form with 0, and no discount badge.
    EXPECT_EQ(flow.salesBadge(), QStringLiteral("0 venda no turno"));
    EXPECT_EQ(flow.discountBadge(), QString());
    EXPECT_EQ(flow.pendingBadge(), QStringLiteral("NFC-e em contingência pendentes: 0"));
    EXPECT_EQ(flow.stepIndex(), 0);
    EXPECT_EQ(flow.primaryLabel(), QStringLiteral("Avançar"));
}

TEST_F(ClosingFlowTest, BlindCountNeverShowsWhatTheDrawerShouldHold) {
    openWith(12'345);
    startAt("count");
    EXPECT_EQ(flow.stepIndex(), 1);
    const QString texts = rowTexts();
    EXPECT_FALSE(texts.contains(QStringLiteral("123,45"))) << texts.toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("R$"))) << texts.toStdString();
    // Cash and pos_manual are counted by hand; the other methods show a word in place of a count.
    // Expected and difference stay hidden for both kinds.
    for (const QVariant& row : flow.rows()) {
        const auto map = row.toMap();
        const bool manual = map.value("manual").toBool();
        EXPECT_EQ(manual, map.value("method") == "cash" || map.value("method") == "pos_manual");
        EXPECT_EQ(map.value("counted").toString(),
                  manual ? QString() : QStringLiteral("automático"));
        EXPECT_EQ(map.value("expected").toString(), QStringLiteral("oculto"));
        EXPECT_EQ(map.value("difference").toString(), QStringLiteral("—"));
    }
    // Nothing has been typed against the 12'345 in the drawer, yet neither the limit line nor the
    // approval flag reacts, as either would give away a difference.
    EXPECT_EQ(flow.limitLine(), QString());
    EXPECT_FALSE(flow.needsApproval());
}

TEST_F(ClosingFlowTest, CountsPastTheLargestAmountStayOnTheCount) {
    openWith(0);
    startAt("count");
    // One cent past the largest amount. The check runs within primary, so the error can be read at
    // once.
    flow.setPosManualCents(1'000'000'001);
    flow.primary();
    EXPECT_EQ(flow.errorText(),
              QStringLiteral("Informe valores válidos (use 0,00 quando não houver)."));
    EXPECT_EQ(flow.step(), QStringLiteral("count"));
}

TEST_F(ClosingFlowTest, ReviewBadgesAndTheApprovalRule) {
    struct Case {
        const char* name;
        qint64 cashDelta;
        qint64 posManualDelta;
        bool cashCritical;
        bool needsApproval;
        QString cashDifference;
    };
    // The approval rule adds up the differences without their signs and compares the sum with 500.
    // -300 and 300 cancel out but add up to 600, so approval is needed although the cash row is
    // not critical; -250 and 250 make exactly 500, which still passes. The cash row turns critical
    // when its own difference is over the limit, as -600 is.
    const Case cases[] = {
        {"each within, the sum over", -300, 300, false, true, "-R$ 3,00"},
        {"the sum at the limit", -250, 250, false, false, "-R$ 2,50"},
        {"one method over", -600, 0, true, true, "-R$ 6,00"},
        {"exact", 0, 0, false, false, "R$ 0,00"},
    };
    openWith(10'000);
    startAt("count");
    // One session serves all cases, because primary is not pressed on the review and so nothing is
    // closed. Typed counts survive going back, so both amounts are set anew in each round.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        flow.setCashCents(10'000 + c.cashDelta);
        flow.setPosManualCents(c.posManualDelta);
        flow.primary();
        ASSERT_TRUE(eventually([&] { return flow.step() == QLatin1String("review"); }));
        EXPECT_EQ(flow.stepIndex(), 2);
        const auto rows = flow.rows();
        const auto cashRow = rows.at(0).toMap();
        EXPECT_EQ(cashRow.value("expected").toString(), QStringLiteral("R$ 100,00"));
        EXPECT_EQ(cashRow.value("difference").toString(), c.cashDifference);
        EXPECT_EQ(cashRow.value("critical").toBool(), c.cashCritical);
        EXPECT_FALSE(rows.at(4).toMap().value("critical").toBool());
        // The automatic methods close as expected.
        EXPECT_EQ(rows.at(1).toMap().value("difference").toString(), QStringLiteral("R$ 0,00"));
        EXPECT_EQ(flow.needsApproval(), c.needsApproval);
        EXPECT_EQ(flow.limitLine(),
                  c.needsApproval
                      ? QStringLiteral("Há diferença acima de R$ 5,00: o supervisor precisa "
                                       "aprovar o fechamento.")
                      : QStringLiteral("Diferenças dentro do limite de R$ 5,00."));
        flow.back();
        EXPECT_EQ(flow.step(), QStringLiteral("count"));
        EXPECT_EQ(flow.cashCents(), 10'000 + c.cashDelta) << "the typed count is kept";
    }
}

TEST_F(ClosingFlowTest, ApprovalIsAskedOverTheReviewAndCancellingStaysThere) {
    openWith(10'000);
    startAt("count");
    // 1'000 short of the 10'000 expected, over the limit of 500, so primary on the review asks for
    // approval and does not close yet.
    flow.setCashCents(9'000);
    flow.primary();
    ASSERT_TRUE(eventually([&] { return flow.step() == QLatin1String("review"); }));
    flow.primary();
    EXPECT_TRUE(flow.approvalOpen());
    // The open dialog has its own index while step still says review.
    EXPECT_EQ(flow.stepIndex(), 3);
    flow.back();
    flow.primary();
    EXPECT_EQ(flow.step(), QStringLiteral("review")) << "Esc and F10 belong to the dialog";
    flow.cancelApproval();
    EXPECT_FALSE(flow.approvalOpen());
    EXPECT_EQ(flow.step(), QStringLiteral("review"));
    // Cancelling must leave the stored session open, so that a second primary can ask again.
    EXPECT_TRUE(await(cash.current(deviceId)).has_value());

    const QString supervisorId = newUuid();
    flow.primary();
    flow.approve(supervisorId);
    EXPECT_EQ(flow.primaryLabel(), QStringLiteral("Fechando…"));
    ASSERT_TRUE(eventually([&] { return flow.step() == QLatin1String("done"); }));
    EXPECT_FALSE(flow.approvalOpen());
    EXPECT_EQ(flow.stepIndex(), 4);
    // The desk still holds the session on the done step, so its id can be used to look up the
    // closed record.
    const auto closed = await(cash.sessionOf(desk->session()->id));
    ASSERT_TRUE(closed && !closed->isOpen());
    EXPECT_EQ((*closed->counted)[PaymentMethod::Cash], 9'000);
}

TEST_F(ClosingFlowTest, DoneFollowsThePendingCountAndConcludes) {
    auto& sync = *app.services().sync;
    // Sync settles before the session opens, so the two cash events are what the pending count
    // then shows.
    sync.start(deviceId, identity::SessionOwner{QStringLiteral("0001"), cashier.userId});
    await(sync.whenIdle());
    openWith(0);
    startAt("done");
    // The session is already closed in the database, so there is no review to return to.
    EXPECT_FALSE(flow.canGoBack());
    flow.back();
    EXPECT_EQ(flow.step(), QStringLiteral("done"));
    // cash.opened and cash.closed wait for the server (the terminal is offline).
    EXPECT_EQ(flow.syncLine(),
              QStringLiteral("Faltam enviar 2 registros ao servidor; seguem automaticamente "
                             "quando houver internet."));

    QSignalSpy lineChanged(&flow, &cash::ClosingFlowModel::syncLineChanged);
    QStringList ids;
    // No server takes the events here, so they are marked as sent by hand. The recount is awaited
    // before the line is read and must reach the flow through syncLineChanged.
    for (const auto& event : await(app.db().outboxListPending(deviceId))) {
        ids << event.value("id").toString();
    }
    await(app.services().outbox->markSent(ids));
    await(sync.refreshCounts());
    EXPECT_GE(lineChanged.count(), 1);
    EXPECT_EQ(flow.syncLine(), QStringLiteral("Tudo já foi enviado ao servidor."));

    QSignalSpy finished(&flow, &cash::ClosingFlowModel::finished);
    EXPECT_EQ(flow.primaryLabel(), QStringLiteral("Concluir"));
    // Closing left the session in the desk; concluding is what takes it out.
    flow.primary();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(desk->hasSession());
    sync.stop();
}

TEST_F(ClosingFlowTest, BackFromTheMovementsLeavesTheSessionOpen) {
    openWith(0);
    startAt("movements");
    QSignalSpy left(&flow, &cash::ClosingFlowModel::left);
    // Movements is the first step, so back leaves the flow instead of changing step, and nothing
    // is closed.
    flow.back();
    EXPECT_EQ(left.count(), 1);
    EXPECT_TRUE(desk->hasSession());
}
