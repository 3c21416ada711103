#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/TestApplication.h"
#include "backoffice/BackOfficeFixture.h"
#include "cash/CashSession.h"
#include "identity/LoginResult.h"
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
    sync::SyncEngine& engine() { return *terminal->services().sync; }

    std::unique_ptr<TestApplication> terminal;
    QString deviceId;
    cash::CashOperator cashier;
};

}  // namespace trelva::app::testing
