// The sale workspace over a terminal logged in against the development back office: which screen
// the operator sees as the cash is opened, used and closed, the sale id kept from the first pay
// request to the completed sale, the receipt over the emptied sale screen, and notices that go
// away on their own; the last receipt printed again from the sale screen.
#include <gtest/gtest.h>

#include "app/AppShellModel.h"
#include "app/OnlineTerminalFixture.h"
#include "cash/CashOpeningModel.h"
#include "cash/CashSessionService.h"
#include "catalog/CatalogStore.h"
#include "core/MessageCatalog.h"
#include "devices/EscPosReceiptPrinter.h"
#include "fiscal/FiscalService.h"
#include "sales/SaleService.h"
#include "support/Await.h"
#include "support/EscPosReader.h"
#include "support/LoopbackPrinter.h"

using namespace trelva;
using trelva::testing::await;
using trelva::testing::eventually;

namespace {

class SaleWorkspaceTest : public app::testing::OnlineTerminalFixture {
protected:
    void SetUp() override {
        OnlineTerminalFixture::SetUp();
        shell = std::make_unique<app::AppShellModel>(false, QStringLiteral("http://localhost"));
    }
    void TearDown() override {
        shell.reset();
        OnlineTerminalFixture::TearDown();
    }

    sales::SaleWorkspace& attach() {
        shell->attach(app::composeShell(terminal->application));
        sales::SaleWorkspace* workspace = shell->workspace();
        EXPECT_NE(workspace, nullptr);
        EXPECT_TRUE(eventually([&] { return workspace->screen() != QLatin1String("loading"); }));
        return *workspace;
    }
    void openCash(sales::SaleWorkspace& workspace) {
        cash::CashOpeningModel opening;
        opening.setDesk(workspace.desk());
        opening.setAmountCents(10'000);
        QObject::connect(&opening, &cash::CashOpeningModel::opened, &workspace,
                         &sales::SaleWorkspace::cashOpened);
        opening.submit();
        ASSERT_TRUE(eventually([&] { return workspace.screen() == QLatin1String("sale"); }));
    }
    void addBeer(sales::SaleScreenModel& sale) {
        const auto hits = await(services().catalog->search(QStringLiteral("cerveja")));
        ASSERT_FALSE(hits.isEmpty());
        ASSERT_TRUE(sale.addHit(hits.first(), std::nullopt));
    }
    QString text(const char* key) const { return messages.text(QString::fromLatin1(key)); }

    const core::MessageCatalog messages = core::MessageCatalog::loadBuiltIn();
    std::unique_ptr<app::AppShellModel> shell;
};

TEST_F(SaleWorkspaceTest, TheCashIsOpenedUsedAndClosedAndTheOpeningScreenComesBack) {
    sales::SaleWorkspace& workspace = attach();
    EXPECT_EQ(workspace.screen(), QStringLiteral("opening"));
    EXPECT_FALSE(workspace.desk()->hasSession());

    openCash(workspace);
    sales::SaleScreenModel& sale = *workspace.sale();
    EXPECT_TRUE(sale.cashInfoText().contains(cashier.name)) << sale.cashInfoText().toStdString();

    // F4 hands the dialog to the workspace, which closes it with the movement's notice.
    sale.functionKey(QStringLiteral("cashWithdrawal"));
    EXPECT_EQ(sale.dialog(), QStringLiteral("movement"));
    workspace.movementRecorded(QStringLiteral("Sangria de R$ 10,00 registrada."));
    EXPECT_EQ(sale.dialog(), QString());
    EXPECT_EQ(sale.notice(), QStringLiteral("Sangria de R$ 10,00 registrada."));

    // With an item in the cart, F9 and the switch-operator button are refused.
    addBeer(sale);
    sale.functionKey(QStringLiteral("closeCash"));
    EXPECT_EQ(workspace.screen(), QStringLiteral("sale"));
    EXPECT_EQ(sale.notice(), text("pdv:sale.closeBlocked"));
    workspace.requestSwitchOperator();
    EXPECT_EQ(sale.notice(), text("pdv:sale.switchBlocked"));
    EXPECT_EQ(terminal->machine().snapshot()->name, app::AppPhase::Name::Sale);

    // On an empty cart F9 opens the closing flow; its Back returns to the sale.
    sale.setCart({});
    sale.functionKey(QStringLiteral("closeCash"));
    EXPECT_EQ(workspace.screen(), QStringLiteral("closing"));
    workspace.closingLeft();
    EXPECT_EQ(workspace.screen(), QStringLiteral("sale"));

    sale.functionKey(QStringLiteral("closeCash"));
    const auto session = *workspace.desk()->session();
    auto counted = await(services().cash->expected(deviceId, session.id));
    await(services().cash->close({deviceId, session.id, counted, cashier.userId, std::nullopt}));
    workspace.cashClosed();
    EXPECT_EQ(workspace.screen(), QStringLiteral("opening"));
    EXPECT_FALSE(workspace.desk()->hasSession());
}

TEST_F(SaleWorkspaceTest, OneSaleIdFromTheFirstPayRequestToTheReceipt) {
    sales::SaleWorkspace& workspace = attach();
    openCash(workspace);
    sales::SaleScreenModel& sale = *workspace.sale();
    addBeer(sale);

    sale.functionKey(QStringLiteral("pay"));
    EXPECT_EQ(workspace.screen(), QStringLiteral("payment"));
    const QString saleId = workspace.saleId();
    EXPECT_FALSE(saleId.isEmpty());

    // Back from payment keeps the cart and the id; paying again reuses it.
    workspace.payment()->goBack();
    EXPECT_EQ(workspace.screen(), QStringLiteral("sale"));
    EXPECT_EQ(sale.cart().lines.size(), 1);
    sale.functionKey(QStringLiteral("pay"));
    EXPECT_EQ(workspace.saleId(), saleId);

    // Paid in cash: the receipt over an empty, paused sale screen; a new sale gets a new id.
    auto& payment = *workspace.payment();
    payment.selectMethod(0);
    payment.setAmountCents(sales::cartTotals(sale.cart()).totalCents);
    payment.addPayment();
    payment.finalize();
    ASSERT_TRUE(eventually([&] { return !workspace.receiptSaleId().isEmpty(); }));
    EXPECT_EQ(workspace.screen(), QStringLiteral("sale"));
    EXPECT_EQ(workspace.receiptSaleId(), saleId);
    EXPECT_TRUE(sale.cartEmpty());
    EXPECT_TRUE(sale.paused());
    EXPECT_FALSE(sale.functionKeysEnabled());
    workspace.receiptClosed();
    EXPECT_EQ(workspace.receiptSaleId(), QString());
    EXPECT_FALSE(sale.paused());
    addBeer(sale);
    sale.functionKey(QStringLiteral("pay"));
    EXPECT_NE(workspace.saleId(), saleId);
}

TEST_F(SaleWorkspaceTest, TheLastReceiptPrintsAgainFromTheSaleScreenAndAFailureStopsNoSale) {
    trelva::testing::LoopbackPrinter printer;
    devices::PrinterConfig config;
    config.target = *devices::parsePrinterTarget(printer.uri());
    // Before the login's workspace is made, as the composition does at start-up.
    services().printer =
        devices::createReceiptPrinter(config, *terminal->timers, *terminal->logger);
    sales::SaleWorkspace& workspace = attach();
    openCash(workspace);
    sales::SaleScreenModel& sale = *workspace.sale();
    EXPECT_FALSE(workspace.canReprint()) << "no sale yet";

    const auto sellOneBeer = [&] {
        addBeer(sale);
        sale.functionKey(QStringLiteral("pay"));
        auto& payment = *workspace.payment();
        payment.selectMethod(0);
        payment.setAmountCents(sales::cartTotals(sale.cart()).totalCents);
        payment.addPayment();
        payment.finalize();
        return eventually([&] { return !workspace.receiptSaleId().isEmpty(); });
    };
    ASSERT_TRUE(sellOneBeer());
    workspace.receiptClosed();
    ASSERT_TRUE(workspace.canReprint());

    workspace.reprintLastReceipt();
    ASSERT_TRUE(eventually([&] { return printer.jobs().size() == 1; }));
    ASSERT_TRUE(eventually([&] { return sale.notice() == text("pdv:printer.printed"); }));
    const auto paper = trelva::testing::readPrinterJob(printer.jobs()[0]);
    const QString printed = paper.texts().join(u' ');
    EXPECT_TRUE(printed.contains(QStringLiteral("Venda nº 000.001"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Cerveja"))) << printed.toStdString();

    // Switched off mid-shift: the notice, and the next sale goes on.
    printer.switchOff();
    workspace.reprintLastReceipt();
    ASSERT_TRUE(
        eventually([&] { return sale.notice() == text("pdv:printer.error.printer_refused"); }));
    ASSERT_TRUE(sellOneBeer());
    EXPECT_EQ(printer.jobs().size(), 1);
}

TEST_F(SaleWorkspaceTest, ANoteLeftInContingencyIsCheckedWhenTheServerAnswersAgain) {
    sales::SaleWorkspace& workspace = attach();
    openCash(workspace);
    stopBackOffice();
    const auto sale = await(services().sales->finalize(saleOf(workspace.desk()->session()->id)));
    ASSERT_EQ(sale.fiscalMode, domain::FiscalMode::Contingency);
    ASSERT_EQ(await(services().fiscal->pendingCount(deviceId)), 1);

    // Nobody asks: the workspace sees the server in reach and the push go through (a push is
    // known by its time, so time moves on).
    terminal->clock->advance(60'000);
    startBackOffice();
    EXPECT_TRUE(eventually([&] { return await(services().fiscal->pendingCount(deviceId)) == 0; }));
    const auto state = await(services().fiscal->state(sale.saleId));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, domain::FiscalStatus::Authorized);
}

TEST_F(SaleWorkspaceTest, EachNoticeStaysItsOwnFourSeconds) {
    sales::SaleWorkspace& workspace = attach();
    openCash(workspace);
    sales::SaleScreenModel& sale = *workspace.sale();
    auto& timers = *terminal->timers;

    sale.showNotice(QStringLiteral("primeiro"));
    timers.advance(3'000);
    sale.showNotice(QStringLiteral("segundo"));
    timers.advance(3'000);
    EXPECT_EQ(sale.notice(), QStringLiteral("segundo"));
    timers.advance(1'000);
    EXPECT_EQ(sale.notice(), QString());
}

TEST_F(SaleWorkspaceTest, AnOpenCashGoesStraightToTheSaleAndSwitchingOperatorEndsTheWorkspace) {
    cash::CashOperator opener = cashier;
    opener.name = QStringLiteral("Outra Operadora");
    await(services().cash->open(deviceId, opener, 5'000));

    sales::SaleWorkspace& workspace = attach();
    EXPECT_EQ(workspace.screen(), QStringLiteral("sale"));
    EXPECT_TRUE(workspace.sale()->cashInfoText().contains(QStringLiteral("Outra Operadora")));

    QPointer<sales::SaleWorkspace> gone(&workspace);
    workspace.sale()->functionKey(QStringLiteral("switchOperator"));
    ASSERT_TRUE(eventually(
        [&] { return terminal->machine().snapshot()->name == app::AppPhase::Name::Login; }));
    EXPECT_EQ(shell->workspace(), nullptr);
    EXPECT_TRUE(eventually([&] { return gone.isNull(); }));

    // The next login gets a workspace of its own, over the same open cash.
    await(terminal->machine().login(
        {backoffice::testing::kCashier, backoffice::testing::kCashierPin}));
    ASSERT_NE(shell->workspace(), nullptr);
    EXPECT_TRUE(eventually([&] { return shell->workspace()->screen() == QLatin1String("sale"); }));
}

}  // namespace

TEST_F(SaleWorkspaceTest, TheSwitchOperatorButtonNeverThrowsAwayAPaymentOrAClose) {
    sales::SaleWorkspace& workspace = attach();
    openCash(workspace);
    sales::SaleScreenModel& sale = *workspace.sale();
    addBeer(sale);
    sale.functionKey(QStringLiteral("pay"));
    ASSERT_EQ(workspace.screen(), QStringLiteral("payment"));
    EXPECT_FALSE(workspace.canSwitchOperator()) << "not offered over a payment";

    // A debit the card terminal approves, then the button.
    auto& payment = *workspace.payment();
    payment.selectMethod(2);
    payment.addPayment();
    ASSERT_TRUE(eventually([&] { return payment.entries().size() == 1; }));
    const auto nsu = payment.entries().first().nsu;
    ASSERT_TRUE(nsu && !nsu->isEmpty());
    workspace.requestSwitchOperator();
    trelva::testing::drainEvents();
    EXPECT_EQ(terminal->machine().snapshot()->name, app::AppPhase::Name::Sale);
    EXPECT_EQ(shell->workspace(), &workspace);
    EXPECT_EQ(workspace.screen(), QStringLiteral("payment"));
    EXPECT_EQ(sale.cart().lines.size(), 1);
    ASSERT_EQ(payment.entries().size(), 1);
    EXPECT_EQ(payment.entries().first().nsu, nsu);

    // The same in the closing flow.
    payment.removeLast();
    payment.goBack();
    sale.setCart({});
    sale.functionKey(QStringLiteral("closeCash"));
    ASSERT_EQ(workspace.screen(), QStringLiteral("closing"));
    EXPECT_FALSE(workspace.canSwitchOperator());
    workspace.requestSwitchOperator();
    trelva::testing::drainEvents();
    EXPECT_EQ(terminal->machine().snapshot()->name, app::AppPhase::Name::Sale);
    EXPECT_EQ(workspace.screen(), QStringLiteral("closing"));

    // Back on the sale screen it is F12 again: with an empty cart it logs out.
    workspace.closingLeft();
    EXPECT_TRUE(workspace.canSwitchOperator());
    workspace.requestSwitchOperator();
    EXPECT_TRUE(eventually(
        [&] { return terminal->machine().snapshot()->name == app::AppPhase::Name::Login; }));
}

TEST_F(SaleWorkspaceTest, ANewSaleStartsCleanAndBackFromPaymentSelectsTheLastLine) {
    sales::SaleWorkspace& workspace = attach();
    openCash(workspace);
    sales::SaleScreenModel& sale = *workspace.sale();
    addBeer(sale);
    addBeer(sale);

    // A line picked with the arrows, then F10 and Esc: F8 offers the last line again.
    sale.moveSelection(-1);
    ASSERT_EQ(sale.selectedIndex(), 0);
    sale.functionKey(QStringLiteral("pay"));
    workspace.payment()->goBack();
    EXPECT_EQ(sale.selectedIndex(), 1);
    EXPECT_EQ(sale.cancelPosition(), 2);

    // "3*" given and never used, and a code half typed, when the sale is paid.
    sale.editScan(QStringLiteral("3*"));
    sale.submitScan();
    ASSERT_EQ(sale.quantityText(), QStringLiteral("3"));
    sale.editScan(QStringLiteral("789"));
    sale.functionKey(QStringLiteral("pay"));
    auto& payment = *workspace.payment();
    payment.addPayment();  // the total in cash
    payment.finalize();
    ASSERT_TRUE(eventually([&] { return !workspace.receiptSaleId().isEmpty(); }));
    workspace.receiptClosed();
    EXPECT_EQ(sale.scanText(), QString());
    EXPECT_EQ(sale.quantityText(), QStringLiteral("1"));
    EXPECT_EQ(sale.selectedIndex(), -1);
    addBeer(sale);
    EXPECT_EQ(sales::formatQuantity(sale.cart().lines.first().quantity), QStringLiteral("1"));
}
