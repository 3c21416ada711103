// The sale phase's holder over a terminal logged in against the development back office: which
// screen the operator sees as the cash is opened, used and closed, and what the sale screen's
// requests to its owner lead to.
#include <gtest/gtest.h>

#include "app/AppShellModel.h"
#include "app/OnlineTerminalFixture.h"
#include "cash/CashOpeningModel.h"
#include "cash/CashSessionService.h"
#include "core/MessageCatalog.h"
#include "sales/CatalogStore.h"
#include "support/Await.h"

using namespace trelva;
using trelva::testing::await;
using trelva::testing::eventually;

namespace {

class SaleHolderTest : public app::testing::OnlineTerminalFixture {
protected:
    void SetUp() override {
        OnlineTerminalFixture::SetUp();
        shell = std::make_unique<app::AppShellModel>(false, QStringLiteral("http://localhost"));
    }
    void TearDown() override {
        shell.reset();
        OnlineTerminalFixture::TearDown();
    }

    app::SaleHolder& attach() {
        shell->attach(&terminal->machine(), terminal->access());
        app::SaleHolder* holder = shell->saleHolder();
        EXPECT_NE(holder, nullptr);
        EXPECT_TRUE(eventually([&] { return holder->screen() != QLatin1String("loading"); }));
        return *holder;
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

TEST_F(SaleHolderTest, TheCashIsOpenedUsedAndClosedAndTheOpeningScreenComesBack) {
    app::SaleHolder& holder = attach();
    EXPECT_EQ(holder.screen(), QStringLiteral("opening"));
    EXPECT_FALSE(holder.desk()->hasSession());

    // The opening screen's own model opens the drawer; the holder then shows the sale.
    cash::CashOpeningModel opening;
    opening.setDesk(holder.desk());
    opening.setAmountCents(10'000);
    QObject::connect(&opening, &cash::CashOpeningModel::opened, &holder,
                     &app::SaleHolder::cashOpened);
    opening.submit();
    ASSERT_TRUE(eventually([&] { return holder.screen() == QLatin1String("sale"); }));
    sales::SaleScreenModel& sale = *holder.sale();
    EXPECT_TRUE(sale.cashInfoText().contains(cashier.name)) << sale.cashInfoText().toStdString();

    // F4 hands the dialog to the holder, which closes it with the movement's notice.
    sale.functionKey(QStringLiteral("cashWithdrawal"));
    EXPECT_EQ(sale.dialog(), QStringLiteral("movement"));
    holder.movementRecorded(QStringLiteral("Sangria de R$ 10,00 registrada."));
    EXPECT_EQ(sale.dialog(), QString());
    EXPECT_EQ(sale.notice(), QStringLiteral("Sangria de R$ 10,00 registrada."));

    // With an item in the cart, F9 and the switch-operator button are refused; payment is not
    // here yet.
    addBeer(sale);
    sale.functionKey(QStringLiteral("closeCash"));
    EXPECT_EQ(holder.screen(), QStringLiteral("sale"));
    EXPECT_EQ(sale.notice(), text("pdv:sale.closeBlocked"));
    holder.requestSwitchOperator();
    EXPECT_EQ(sale.notice(), text("pdv:sale.switchBlocked"));
    EXPECT_EQ(terminal->machine().snapshot()->name, app::AppPhase::Name::Sale);
    sale.functionKey(QStringLiteral("pay"));
    EXPECT_EQ(sale.notice(), text("pdv:sale.comingSoon"));

    // On an empty cart F9 opens the closing flow; its Back returns to the sale.
    sale.setCart({});
    sale.functionKey(QStringLiteral("closeCash"));
    EXPECT_EQ(holder.screen(), QStringLiteral("closing"));
    holder.closingLeft();
    EXPECT_EQ(holder.screen(), QStringLiteral("sale"));

    sale.functionKey(QStringLiteral("closeCash"));
    const auto session = *holder.desk()->session();
    auto counted = await(services().cash->expected(deviceId, session.id));
    await(services().cash->close({deviceId, session.id, counted, cashier.userId, std::nullopt}));
    holder.cashClosed();
    EXPECT_EQ(holder.screen(), QStringLiteral("opening"));
    EXPECT_FALSE(holder.desk()->hasSession());
}

TEST_F(SaleHolderTest, AnOpenCashGoesStraightToTheSaleAndSwitchingOperatorEndsTheHolder) {
    cash::CashOperator opener = cashier;
    opener.name = QStringLiteral("Outra Operadora");
    await(services().cash->open(deviceId, opener, 5'000));

    app::SaleHolder& holder = attach();
    EXPECT_EQ(holder.screen(), QStringLiteral("sale"));
    EXPECT_TRUE(holder.sale()->cashInfoText().contains(QStringLiteral("Outra Operadora")));

    QPointer<app::SaleHolder> gone(&holder);
    holder.sale()->functionKey(QStringLiteral("switchOperator"));
    ASSERT_TRUE(eventually(
        [&] { return terminal->machine().snapshot()->name == app::AppPhase::Name::Login; }));
    EXPECT_EQ(shell->saleHolder(), nullptr);
    EXPECT_TRUE(eventually([&] { return gone.isNull(); }));

    // The next login gets a holder of its own, over the same open cash.
    await(terminal->machine().login(
        {backoffice::testing::kCashier, backoffice::testing::kCashierPin}));
    ASSERT_NE(shell->saleHolder(), nullptr);
    EXPECT_TRUE(eventually([&] { return shell->saleHolder()->screen() == QLatin1String("sale"); }));
}

}  // namespace
