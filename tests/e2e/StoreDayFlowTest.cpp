// A store day driven through the terminal's own view models, as the keyboard drives them, in one
// process against the development back office on loopback: the cash opened, a sale rung up by
// scanner bursts, a pack code, a weighed and a dose product, a discount the supervisor approves
// and a CPF, paid in cash, debit and Pix with change; a sale while the back office is down; the
// back office again; a withdrawal over the alert limit; a blind close with a difference. At the
// end the back office holds each event once and its figures match the terminal's.
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/AppShellModel.h"
#include "app/OnlineTerminalFixture.h"
#include "cash/CashOpeningModel.h"
#include "cash/CashSessionService.h"
#include "cash/ClosingFlowModel.h"
#include "cash/MovementDialogModel.h"
#include "fiscal/FiscalService.h"
#include "identity/ApprovalDialogModel.h"
#include "sales/CustomerDialogModel.h"
#include "sales/DiscountDialogModel.h"
#include "sales/ReceiptDialogModel.h"
#include "support/Await.h"

using namespace trelva;
using domain::FiscalStatus;
using domain::PaymentMethod;
using trelva::testing::await;
using trelva::testing::eventually;

namespace {

constexpr int kCash = 0;
constexpr int kPix = 1;
constexpr int kDebit = 2;

class StoreDayFlowTest : public app::testing::OnlineTerminalFixture {
protected:
    void SetUp() override {
        OnlineTerminalFixture::SetUp();
        // The supervisor logs in once here, so that his approvals work on this terminal.
        relogin(backoffice::testing::kSupervisor, backoffice::testing::kSupervisorPin);
        relogin(backoffice::testing::kCashier, backoffice::testing::kCashierPin);
        shell = std::make_unique<app::AppShellModel>(false, QStringLiteral("http://localhost"));
        shell->attach(app::composeShell(terminal->application));
        ASSERT_NE(shell->workspace(), nullptr);
        ASSERT_TRUE(eventually([&] { return workspace().screen() == QLatin1String("opening"); }));
    }
    void TearDown() override {
        shell.reset();
        OnlineTerminalFixture::TearDown();
    }

    void relogin(const QString& code, const QString& pin) {
        await(terminal->machine().logout());
        const auto result = await(terminal->machine().login({code, pin}));
        ASSERT_TRUE(std::holds_alternative<identity::login::Success>(result));
        await(engine().whenIdle());
    }
    sales::SaleWorkspace& workspace() { return *shell->workspace(); }
    sales::SaleScreenModel& sale() { return *workspace().sale(); }

    // ---- the keyboard ----
    // A scanner types the code 5 ms a key and no Enter: the screen adds it by itself.
    void scan(const QString& code) {
        const auto lines = sale().cart().lines.size();
        QString typed;
        for (const QChar key : code) {
            typed += key;
            sale().editScan(typed);
            terminal->timers->advance(5);
        }
        terminal->timers->advance(80);
        ASSERT_TRUE(eventually([&] { return sale().cart().lines.size() == lines + 1; }))
            << code.toStdString() << ": " << sale().notice().toStdString();
    }
    void typeAndEnter(const QString& text) {
        const auto lines = sale().cart().lines.size();
        sale().editScan(text);
        sale().submitScan();
        ASSERT_TRUE(eventually([&] { return sale().cart().lines.size() == lines + 1; }))
            << text.toStdString() << ": " << sale().notice().toStdString();
    }
    // The supervisor types his code and PIN into the approval dialog of this kind.
    std::pair<QString, QString> supervisorApproves(const QString& kind) {
        identity::ApprovalDialogModel approval;
        approval.setAccess(terminal->access());
        approval.setKind(kind);
        approval.open();
        QSignalSpy approved(&approval, &identity::ApprovalDialogModel::approved);
        approval.setOperatorCode(backoffice::testing::kSupervisor);
        approval.setPin(backoffice::testing::kSupervisorPin);
        approval.submit();
        EXPECT_TRUE(eventually([&] { return !approved.isEmpty(); }))
            << approval.errorText().toStdString();
        if (approved.isEmpty()) {
            return {};
        }
        return {approved.first().at(0).toString(), approved.first().at(1).toString()};
    }
    void pay(int method, qint64 cents) {
        auto& payment = *workspace().payment();
        const auto entries = payment.entries().size();
        payment.selectMethod(method);
        payment.setAmountCents(cents);
        payment.addPayment();
        if (method == kPix) {
            ASSERT_TRUE(eventually([&] { return payment.pixShown(); }));
            payment.confirmPix();
        }
        ASSERT_TRUE(eventually([&] { return payment.entries().size() == entries + 1; }))
            << payment.errorText().toStdString();
    }
    // F10 on the payment screen, then the receipt until the fiscal outcome it waits for.
    QString finishSale(const std::function<bool(const sales::ReceiptDialogModel&)>& shown) {
        workspace().payment()->functionKey(QStringLiteral("pay"));
        EXPECT_TRUE(eventually([&] { return !workspace().receiptSaleId().isEmpty(); }))
            << workspace().payment()->errorText().toStdString();
        const QString saleId = workspace().receiptSaleId();
        sales::ReceiptDialogModel receipt;
        receipt.setSource(workspace().receipts());
        receipt.open(saleId);
        EXPECT_TRUE(eventually([&] { return receipt.loaded() && shown(receipt); }));
        receipt.close();
        workspace().receiptClosed();
        return saleId;
    }

    // F4's dialog records a movement, with the supervisor when it asks for one.
    void moveCash(const QString& type, qint64 cents, const QString& approvalKind) {
        sale().functionKey(QStringLiteral("cashWithdrawal"));
        cash::MovementDialogModel movement;
        movement.setDesk(workspace().desk());
        movement.setType(type);
        movement.setAmountCents(cents);
        movement.setReason(QStringLiteral("Banco"));
        QSignalSpy recorded(&movement, &cash::MovementDialogModel::recorded);
        movement.submit();
        if (!approvalKind.isEmpty()) {
            ASSERT_TRUE(eventually([&] { return movement.approvalOpen(); }));
            movement.approve(supervisorApproves(approvalKind).first);
        }
        ASSERT_TRUE(eventually([&] { return !recorded.isEmpty(); }))
            << movement.errorText().toStdString();
        workspace().movementRecorded(recorded.first().at(0).toString());
    }

    int atBackOffice(const char* sql, const QString& bound = {}) {
        SQLite::Statement query(m_backOffice->database().db(), sql);
        if (!bound.isEmpty()) {
            query.bind(1, bound.toStdString());
        }
        query.executeStep();
        return query.getColumn(0).getInt();
    }

    std::unique_ptr<app::AppShellModel> shell;
};

TEST_F(StoreDayFlowTest, ADayAtTheTillEndsWithTheSameFiguresAtTheBackOffice) {
    // Opening with 100,00.
    cash::CashOpeningModel opening;
    opening.setDesk(workspace().desk());
    QObject::connect(&opening, &cash::CashOpeningModel::opened, &workspace(),
                     &sales::SaleWorkspace::cashOpened);
    opening.setAmountCents(10'000);
    opening.submit();
    ASSERT_TRUE(eventually([&] { return workspace().screen() == QLatin1String("sale"); }));
    const QString sessionId = workspace().desk()->session()->id;

    // A can by EAN, a box of twelve by DUN, half a kilo of ice, a dose.
    scan(QStringLiteral("7896000000019"));
    scan(QStringLiteral("27896000000013"));
    EXPECT_EQ(sale().cart().lines.last().quantity, domain::Quantity{12'000});
    typeAndEnter(QStringLiteral("0,5*TRV-0030"));
    EXPECT_EQ(sale().cart().lines.last().quantity, domain::Quantity{500});
    const auto doses = await(services().catalog->search(QStringLiteral("dose cachaça")));
    ASSERT_FALSE(doses.isEmpty());
    ASSERT_TRUE(sale().addHit(doses.first(), std::nullopt));

    // F5: 15 % is past what the cashier may give alone.
    sale().functionKey(QStringLiteral("discount"));
    sales::DiscountDialogModel discount;
    sale().startDiscount(&discount);
    discount.setKind(QStringLiteral("percent"));
    discount.setPercentText(QStringLiteral("15"));
    QObject::connect(&discount, &sales::DiscountDialogModel::answered, &sale(),
                     [&] { sale().applyDiscount(&discount); });
    discount.submit();
    ASSERT_EQ(sale().dialog(), QStringLiteral("approval")) << sale().notice().toStdString();
    const auto [supervisorId, supervisorName] = supervisorApproves(QStringLiteral("discount"));
    sale().approveDiscount(supervisorId, supervisorName);
    ASSERT_TRUE(sale().cart().discount.has_value());

    // F6: a CPF on the note.
    sale().functionKey(QStringLiteral("customer"));
    sales::CustomerDialogModel customer;
    sale().startCustomer(&customer);
    customer.setCpfText(QStringLiteral("52998224725"));
    QObject::connect(&customer, &sales::CustomerDialogModel::answered, &sale(),
                     [&] { sale().applyCustomer(&customer); });
    customer.submit();
    ASSERT_EQ(sale().cart().customerCpf, QStringLiteral("52998224725"));

    // F10: debit 10,00, Pix 10,00, the rest in cash with 5,00 of change; authorised NFC-e.
    const qint64 total = sales::cartTotals(sale().cart()).totalCents;
    sale().functionKey(QStringLiteral("pay"));
    ASSERT_EQ(workspace().screen(), QStringLiteral("payment"));
    pay(kDebit, 1'000);
    pay(kPix, 1'000);
    pay(kCash, total - 2'000 + 500);
    const QString online = finishSale([](const auto& receipt) { return receipt.showAuthorized(); });

    // The back office goes away: the next sale is in contingency.
    stopBackOffice();
    scan(QStringLiteral("7896000000019"));
    sale().functionKey(QStringLiteral("pay"));
    pay(kCash, sales::cartTotals(sale().cart()).totalCents);
    const QString offline = finishSale([](const auto& receipt) {
        return receipt.showContingency() && !receipt.deadlineLine().isEmpty();
    });
    // The status bar counts it down from a day.
    const auto* countdown = shell->contingency();
    EXPECT_TRUE(eventually([&] {
        return countdown->text() ==
               QStringLiteral("NFC-e em contingência: 1 · a mais antiga vence em 24 h");
    })) << countdown->text().toStdString();

    // It comes back: the sale is pushed and its note checked without anyone asking, and the
    // countdown goes.
    terminal->clock->advance(60'000);
    startBackOffice();
    ASSERT_TRUE(eventually([&] {
        const auto state = await(services().fiscal->state(offline));
        return state && state->status == FiscalStatus::Authorized;
    }));
    EXPECT_TRUE(eventually([&] { return countdown->text().isEmpty(); }))
        << countdown->text().toStdString();

    // F4: a supply from the bank, then a withdrawal over the alert limit with the supervisor.
    const qint64 overLimit = workspace().desk()->withdrawalAlertCents() + 100;
    moveCash(QStringLiteral("supply"), overLimit, {});
    moveCash(QStringLiteral("withdrawal"), overLimit, QStringLiteral("withdrawal"));

    // F9 on the empty cart: the blind count, 10,00 short in cash, needs the supervisor.
    const auto expected = await(services().cash->expected(deviceId, sessionId));
    sale().functionKey(QStringLiteral("closeCash"));
    ASSERT_EQ(workspace().screen(), QStringLiteral("closing"));
    cash::ClosingFlowModel closing;
    closing.setDesk(workspace().desk());
    closing.start();
    closing.primary();
    ASSERT_EQ(closing.step(), QStringLiteral("count"));
    closing.setCashCents(expected[PaymentMethod::Cash] - 1'000);
    closing.primary();
    ASSERT_TRUE(eventually([&] { return closing.step() == QLatin1String("review"); }));
    ASSERT_TRUE(closing.needsApproval());
    closing.primary();
    ASSERT_TRUE(closing.approvalOpen());
    closing.approve(supervisorApproves(QStringLiteral("closeDifference")).first);
    ASSERT_TRUE(eventually([&] { return closing.step() == QLatin1String("done"); }))
        << closing.errorText().toStdString();
    workspace().cashClosed();
    EXPECT_EQ(workspace().screen(), QStringLiteral("opening"));

    // Everything reached the back office once, and it adds up as the terminal does.
    await(engine().syncNow());
    await(engine().whenIdle());
    EXPECT_EQ(engine().snapshot().pending, 0);
    EXPECT_EQ(engine().snapshot().rejected, 0);
    for (const auto& [type, count] : {std::pair{"cash.opened", 1},
                                      {"sale.completed", 2},
                                      {"cash.movement", 2},
                                      {"cash.closed", 1}}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(
            atBackOffice("SELECT count(*) FROM events WHERE type = ?", QString::fromLatin1(type)),
            count);
    }
    for (const auto& saleId : {online, offline}) {
        EXPECT_EQ(atBackOffice("SELECT count(*) FROM sales WHERE id = ?", saleId), 1);
        EXPECT_EQ(atBackOffice("SELECT count(*) FROM fiscal_documents WHERE sale_id = ?", saleId),
                  1);
    }
    EXPECT_EQ(atBackOffice("SELECT count(*) FROM movements WHERE cash_session_id = ?", sessionId),
              2);
    EXPECT_EQ(atBackOffice("SELECT closed FROM cash_sessions WHERE id = ?", sessionId), 1);
    for (const auto method : sales::kPaymentMethods) {
        SCOPED_TRACE(domain::enumName(method).toString().toStdString());
        const QString sql =
            QStringLiteral(
                "SELECT (CASE WHEN '%1' = 'cash' THEN (SELECT opening_cents FROM cash_sessions "
                "WHERE id = ?1) ELSE 0 END) + COALESCE((SELECT SUM(cents) FROM cash_flows "
                "WHERE cash_session_id = ?1 AND method = '%1'), 0)")
                .arg(domain::enumName(method));
        EXPECT_EQ(atBackOffice(sql.toUtf8().constData(), sessionId), expected[method]);
    }
    EXPECT_EQ(atBackOffice("SELECT json_extract(payload, '$.counted.cash') FROM events "
                           "WHERE type = 'cash.closed'"),
              expected[PaymentMethod::Cash] - 1'000);
}

}  // namespace
