/*
 * Exercises the terminal's phase machine and the shell model that follows it. The boot tests first
 * put a device record, settings or a damaged database file in place, then await boot() and read
 * the phase from machine.snapshot(). The remaining tests call set() directly and watch what
 * listeners see, either on the machine itself or through the shell attached to it. State has to be
 * prepared before boot(), and a fresh TestApplication in each test keeps that state apart.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "app/AppServices.h"
#include "app/AppShellModel.h"
#include "app/AppStateMachine.h"
#include "app/PlatformServices.h"
#include "app/TestApplication.h"
#include "core/Logger.h"
#include "e2e/SampleTerminal.h"
#include "identity/DeviceStore.h"
#include "support/Await.h"
#include "sync/SettingsStore.h"

using namespace trelva;
using app::AppPhase;

TEST(AppStateMachine, StartsBootingAndAFirstStartEndsUnpairedWithoutNotice) {
    app::testing::TestApplication terminal;
    auto& machine = terminal.machine();
    EXPECT_EQ(machine.snapshot()->name, AppPhase::Name::Booting);
    trelva::testing::await(machine.boot());
    EXPECT_EQ(machine.snapshot()->name, AppPhase::Name::Unpaired);
    EXPECT_FALSE(machine.snapshot()->notice.has_value());
    EXPECT_EQ(terminal.network().statusName(), QStringLiteral("offline"))
        << "the monitor was started";
}

TEST(AppStateMachine, UnreadableSettingsAtStartUpEndOnThePairingScreen) {
    app::testing::TestApplication terminal;
    trelva::testing::await(terminal.services().devices->save(
        {.deviceId = QStringLiteral("0190f2a4-8c1e-7d3a-9b2c-5e6f7a8b9c0d"),
         .deviceSecret = QStringLiteral("secret"),
         .tenantId = QStringLiteral("0190f2a4-8c1e-7d3a-9b2c-5e6f7a8b9c01"),
         .tenantName = QStringLiteral("Empório"),
         .storeId = QStringLiteral("0190f2a4-8c1e-7d3a-9b2c-5e6f7a8b9c02"),
         .storeName = QStringLiteral("Loja Centro"),
         .terminalName = QStringLiteral("Caixa 03"),
         .pairedAt = QStringLiteral("2026-12-15T12:00:00.000Z")}));
    // A database file that is no database.
    QFile file(terminal.db().filePath());
    // The device was saved above, so the unpaired phase expected below comes from the failed start
    // and not from a terminal that was never paired.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // SQLite expects a fixed header at the start of a file, so 8192 bytes of 'x' are refused as
    // soon as the file is read as a database.
    file.write(QByteArray(8192, 'x'));
    file.close();

    trelva::testing::await(terminal.machine().boot());

    EXPECT_EQ(terminal.machine().snapshot()->name, AppPhase::Name::Unpaired);
    EXPECT_TRUE(terminal.logger->contains(
        QStringLiteral("não foi possível ler o endereço do servidor; usando o padrão")));
    EXPECT_TRUE(
        terminal.logger->contains(QStringLiteral("falha ao iniciar; exigindo novo pareamento")));
}

TEST(AppStateMachine, StoredSettingsThatAreNotJsonStillLeadToTheLoginOfAPairedTerminal) {
    app::testing::TestApplication terminal;
    trelva::testing::await(terminal.services().devices->save(trelva::testing::sampleDevice()));
    // Creates the row, because the UPDATE below would succeed without changing anything if the key
    // were absent.
    trelva::testing::await(terminal.db().kvSet(QStringLiteral("bootstrap.settings"), 1));
    {
        // A second connection puts in text that is no JSON behind the store's back. The block
        // closes it before boot() reads the same file.
        SQLite::Database file(terminal.db().filePath().toStdString(), SQLite::OPEN_READWRITE);
        file.exec("UPDATE kv SET value = 'nope' WHERE key = 'bootstrap.settings'");
    }

    trelva::testing::await(terminal.machine().boot());

    EXPECT_EQ(terminal.machine().snapshot()->name, AppPhase::Name::Login);
    // The unreadable value is dropped and not half used: login is reached with no settings at all.
    EXPECT_FALSE(terminal.services().settings->snapshot()->settings.has_value());
}

TEST(AppShellModel, FollowsThePhaseTheServerAddressAndTheNetwork) {
    app::testing::TestApplication terminal;
    app::AppShellModel shell(false, QStringLiteral("http://localhost:3333"));
    shell.attach(app::composeShell(terminal.application));
    int changes = 0;
    // Counts notifications for the three changes made below: server address, network status and
    // phase.
    QObject::connect(&shell, &app::AppShellModel::changed, [&] { ++changes; });

    terminal.services().server->set(QStringLiteral("https://api.loja.com.br"));
    // The shell shows only the host, so the scheme of the address is gone.
    EXPECT_EQ(shell.serverHost(), QStringLiteral("api.loja.com.br"));
    trelva::testing::await(terminal.network().checkNow());
    EXPECT_EQ(shell.networkStatus(), QStringLiteral("offline"));
    identity::DeviceRecord device;
    device.storeName = QStringLiteral("Loja Centro");
    device.terminalName = QStringLiteral("Caixa 03");
    terminal.machine().set(AppPhase::login(device));
    EXPECT_EQ(shell.phase(), QStringLiteral("login"));
    EXPECT_EQ(shell.contextText(), QStringLiteral("Loja Centro · Caixa 03"));
    // A lower bound, since one step may notify more than once; fewer than three would mean that a
    // change went unannounced.
    EXPECT_GE(changes, 3);
}

TEST(AppStateMachine, SetReplacesTheValueAndNotifiesEachListenerOnce) {
    app::testing::TestApplication terminal;
    auto& machine = terminal.machine();
    std::vector<QString> calls;
    const auto before = machine.snapshot();
    QObject::connect(&machine, &app::AppStateMachine::snapshotChanged, [&] {
        calls.push_back(QStringLiteral("a:") + app::phaseNameText(machine.snapshot()->name));
    });
    // Declared apart from the connect call so that the lambda can capture it by reference and
    // disconnect itself.
    QMetaObject::Connection second;
    second = QObject::connect(&machine, &app::AppStateMachine::snapshotChanged, [&] {
        calls.push_back(QStringLiteral("b"));
        QObject::disconnect(second);  // a listener may leave while being called
    });

    machine.set(AppPhase::unpaired(AppPhase::Notice::Revoked));
    machine.set(AppPhase::unpaired(AppPhase::Notice::Revoked));
    // The first set() reaches both listeners, and the second only "a", because "b" left during the
    // first. The second also shows that setting an equal-looking phase still notifies.
    EXPECT_EQ(calls, (std::vector<QString>{"a:unpaired", "b", "a:unpaired"}));
    EXPECT_EQ(before->name, AppPhase::Name::Booting) << "an old snapshot never changes";
    // Two equal-looking phases are still different values.
    const auto first = machine.snapshot();
    machine.set(AppPhase::unpaired(AppPhase::Notice::Revoked));
    EXPECT_NE(first, machine.snapshot());
}
