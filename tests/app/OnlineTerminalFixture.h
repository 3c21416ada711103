#pragma once

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QUrl>
#include <memory>

#include "BackOfficeServer.h"
#include "app/TestApplication.h"
#include "backoffice/BackOfficeFixture.h"
#include "cash/CashSession.h"
#include "catalog/CatalogStore.h"
#include "core/IdFactory.h"
#include "identity/LoginResult.h"
#include "sales/SaleService.h"
#include "sync/SyncEngine.h"

namespace trelva::app::testing {

// A terminal paired with the development back office on loopback, its cashier logged in
// online and the first sync cycle over. Both sides run on fake time.
class OnlineTerminalFixture : public backoffice::testing::BackOfficeFixture {
protected:
    void SetUp() override {
        BackOfficeFixture::SetUp();
        terminal = std::make_unique<TestApplication>(TestApplication::Options::onlineAt(m_base));
        beforePairing();
        const QString code =
            admin("POST", "/admin/pairing-codes", QJsonObject{}).json.value("code").toString();
        const auto paired = trelva::testing::await(
            terminal->machine().pair({code, QStringLiteral("Caixa 01"), m_base}));
        ASSERT_TRUE(std::holds_alternative<identity::pairing::Success>(paired));
        deviceId = terminal->machine().snapshot()->device->deviceId;
        trelva::testing::await(terminal->network().checkNow());
        const auto login = trelva::testing::await(terminal->machine().login(
            {backoffice::testing::kCashier, backoffice::testing::kCashierPin}));
        ASSERT_TRUE(std::holds_alternative<identity::login::Success>(login));
        const auto& who = std::get<identity::login::Success>(login).operatorInfo;
        cashier = {who.userId, who.name, who.permissions};
        trelva::testing::await(engine().whenIdle());
    }
    void TearDown() override {
        m_backOffice->watchRequests({});
        terminal.reset();
    }

    // Runs once the terminal exists, before it talks to the back office.
    virtual void beforePairing() {}

    AppServices& services() { return terminal->services(); }

    // One can of the catalogue's first beer, paid in cash with change.
    sales::FinalizeRequest saleOf(const QString& session) {
        using trelva::testing::await;
        const auto hits = await(services().catalog->search(QStringLiteral("cerveja")));
        EXPECT_FALSE(hits.isEmpty());
        auto line = sales::lineFromHit(hits.value(0), domain::Quantity{1'000}, core::uuidV4());
        EXPECT_TRUE(line);
        sales::FinalizeRequest request{.saleId = services().sales->newSaleId(),
                                       .deviceId = deviceId,
                                       .cashSessionId = session,
                                       .operatorUser = cashier,
                                       .storeName = QStringLiteral("Loja"),
                                       .terminalName = QStringLiteral("Caixa 01"),
                                       .cart = sales::addLine({}, line.value_or(sales::CartLine{})),
                                       .payments = {}};
        const qint64 total = sales::cartTotals(request.cart).totalCents;
        request.payments = {{.entryId = core::uuidV4(),
                             .method = domain::PaymentMethod::Cash,
                             .amountCents = total + 1'000}};
        return request;
    }
    // The back office stops answering, then answers again on the same address; the terminal's
    // network monitor has looked each time.
    void stopBackOffice() {
        m_server.reset();
        trelva::testing::await(terminal->network().checkNow());
    }
    void startBackOffice() {
        m_server = std::make_unique<backoffice::BackOfficeServer>(*m_backOffice, m_timers);
        ASSERT_TRUE(m_server->listen(QHostAddress::LocalHost, QUrl(m_base).port()));
        trelva::testing::await(terminal->network().checkNow());
        trelva::testing::await(engine().whenIdle());
    }
    sync::SyncEngine& engine() { return *terminal->services().sync; }

    std::unique_ptr<TestApplication> terminal;
    QString deviceId;
    cash::CashOperator cashier;
};

}  // namespace trelva::app::testing
