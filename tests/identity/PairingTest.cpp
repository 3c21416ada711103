/*
 * Drives a complete terminal application against a development back office on loopback, from
 * pairing through boot to revocation. The fixture starts the application, and the tests push work
 * in through its state machine or server endpoints, then check the same outcome in several places:
 * the phase snapshot, the server address, the database, the vault and the log. Asynchronous calls
 * are awaited to their end, while work that the application starts by itself, such as a revocation
 * set off by a server answer, is polled for. The last test goes through the pairing screen's model
 * instead of calling the state machine.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "app/TestApplication.h"
#include "backoffice/BackOfficeFixture.h"
#include "core/MessageCatalog.h"
#include "identity/DeviceStore.h"
#include "identity/PairingScreenModel.h"
#include "identity/TokenManager.h"
#include "server/ApiError.h"
#include "server/Endpoints.h"
#include "sync/SettingsStore.h"

using namespace trelva;
using app::AppPhase;
using identity::PairingField;
using identity::PairingInput;
using identity::PairingResult;
using trelva::testing::await;
using trelva::testing::eventually;

namespace {

// The function-local static loads the catalog on the first call and hands the same object to later
// callers, so the returned reference stays valid for the rest of the run.
const core::MessageCatalog& builtInMessages() {
    static const auto catalog = core::MessageCatalog::loadBuiltIn();
    return catalog;
}

// Pairing, start-up and revocation of the whole application against the development back
// office on loopback.
class PairingTest : public backoffice::testing::BackOfficeFixture {
protected:
    // The base set-up goes first, since the application is then built with the port found in
    // m_base. That port has to be the one the back office listens on, because the tests pair over
    // plain HTTP with the same m_base.
    void SetUp() override {
        BackOfficeFixture::SetUp();
        terminal =
            std::make_unique<app::testing::TestApplication>(app::testing::TestApplication::Options{
                .plainHttpPort = static_cast<quint16>(QUrl(m_base).port())});
    }
    // Destroys the application as soon as the test body ends, ahead of the rest of the fixture.
    // The next test builds its own in SetUp.
    void TearDown() override { terminal.reset(); }

    // Asks the back office for a new code through its admin route. Were the "code" field absent,
    // Qt would give an empty string, and pair() would then report the Code field as invalid
    // instead of sending a request.
    QString pairingCode() {
        return admin("POST", "/admin/pairing-codes", QJsonObject{}).json.value("code").toString();
    }
    // Blocks until the pairing task has ended, so a test can look at the phase, address and stores
    // right after the call.
    PairingResult pair(PairingInput input) { return await(machine().pair(std::move(input))); }
    app::AppStateMachine& machine() { return terminal->machine(); }
    app::AppServices& services() { return terminal->services(); }
    QString serverUrl() { return services().server->url(); }
    // Every byte the database keeps on disk.
    QByteArray databaseBytes() {
        QByteArray bytes;
        for (const auto& name : QDir(terminal->dir.path()).entryList(QDir::Files)) {
            QFile file(terminal->dir.filePath(name));
            // Matching by prefix takes in the main database file and the companions SQLite puts
            // beside it under the same name plus a suffix, such as the write-ahead log, where
            // recent rows may still sit.
            if (name.startsWith(QStringLiteral("trelva-pdv.sqlite3")) &&
                file.open(QIODevice::ReadOnly)) {
                bytes += file.readAll();
            }
        }
        return bytes;
    }

    // Null outside the span between SetUp and TearDown; the accessors above dereference it without
    // a check.
    std::unique_ptr<app::testing::TestApplication> terminal;
};

TEST_F(PairingTest, PairingStoresTheDeviceInTheVaultAndMovesToLogin) {
    // Plants a former store in the database and, through load(), in the settings held in memory.
    // Both copies have to be gone after the pairing, and they are checked separately below.
    await(terminal->db().kvSet(QStringLiteral("bootstrap.store"), QJsonObject{{"name", "Antiga"}}));
    await(services().settings->load());
    const QString code = pairingCode().toLower();

    // The code goes in as lower case and the name with blanks around it. Success shows that case
    // does not matter, and the name comes back trimmed: "  Caixa 03  " becomes "Caixa 03".
    const auto result = pair({code, QStringLiteral("  Caixa 03  "), m_base});

    ASSERT_TRUE(std::holds_alternative<identity::pairing::Success>(result))
        << identity::pairingFailureMessage(builtInMessages(), result).toStdString();
    const auto phase = machine().snapshot();
    ASSERT_EQ(phase->name, AppPhase::Name::Login);
    ASSERT_TRUE(phase->device);
    EXPECT_EQ(phase->device->terminalName, QStringLiteral("Caixa 03"));
    EXPECT_FALSE(phase->device->storeName.isEmpty());
    // Reads the device back through the store, which shows that the snapshot and the persisted
    // copy agree.
    EXPECT_EQ(await(services().devices->load()), phase->device);
    EXPECT_EQ(await(terminal->db().kvGet(QStringLiteral("server.url"))), QJsonValue(m_base));
    EXPECT_EQ(await(terminal->db().kvGet(QStringLiteral("bootstrap.store"))), std::nullopt)
        << "nothing of a former store survives";
    EXPECT_FALSE(services().settings->snapshot()->store);

    // The secret lives in the vault only.
    const QString secret = phase->device->deviceSecret;
    EXPECT_TRUE(terminal->vault.storedSecret(QStringLiteral("device#0"))->contains(secret));
    // The database is closed before its files are read, so that the search covers what it leaves
    // on disk and not a state in the middle of a write.
    await(terminal->db().close());
    EXPECT_FALSE(databaseBytes().contains(secret.toUtf8()));
    for (const auto& line : terminal->logger->lines()) {
        EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
}

// Pairing has to switch to the new address before it can ask that server, so a refusal must undo
// the switch. Data of the former store may be cleared only once the server has accepted.
TEST_F(PairingTest, ARefusedPairingRestoresTheAddressAndClearsNothing) {
    await(terminal->db().kvSet(QStringLiteral("bootstrap.store"), QJsonObject{{"name", "Loja"}}));
    const QString before = serverUrl();
    QStringList addressesSeen;
    // Records the address at every change. Comparing just the first and last value would not show
    // whether the new address was ever in use.
    QObject::connect(services().server.get(), &server::ServerAddress::snapshotChanged,
                     [&] { addressesSeen.append(serverUrl()); });

    // This code has a valid format, so it passes the local checks and the refusal comes from the
    // back office.
    const auto result = pair({QStringLiteral("ABCD-EFGH"), QStringLiteral("Caixa 01"), m_base});

    const auto* failure = std::get_if<identity::pairing::ApiFailure>(&result);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, domain::ErrorCode::PairingCodeInvalid);
    EXPECT_EQ(identity::pairingFailureMessage(builtInMessages(), result),
              QStringLiteral("Código de pareamento inválido ou expirado."));
    EXPECT_EQ(serverUrl(), before);
    EXPECT_EQ(addressesSeen, (QStringList{m_base, before})) << "the request went to the new one";
    // The test never called boot(), so Booting is the phase the application started in; a failed
    // pairing leaves it there.
    EXPECT_EQ(machine().snapshot()->name, AppPhase::Name::Booting);
    EXPECT_TRUE(await(terminal->db().kvGet(QStringLiteral("bootstrap.store"))));
    EXPECT_EQ(await(services().devices->load()), std::nullopt);
}

// The https address passes validation, and nothing is expected to listen on port 1 of loopback, so
// the failure comes from the connection itself. The code is a fresh one, which rules it out as the
// cause.
TEST_F(PairingTest, AnUnreachableServerIsANetworkFailure) {
    const QString before = serverUrl();
    const auto result =
        pair({pairingCode(), QStringLiteral("Caixa 01"), QStringLiteral("https://127.0.0.1:1")});
    EXPECT_TRUE(std::holds_alternative<identity::pairing::NetworkFailure>(result));
    EXPECT_EQ(identity::pairingFailureMessage(builtInMessages(), result),
              QStringLiteral("Sem conexão com o servidor."));
    EXPECT_EQ(serverUrl(), before);
}

TEST_F(PairingTest, InvalidFieldsAreReportedInOrderWithoutARequest) {
    struct Case {
        PairingInput input;
        QList<PairingField> fields;
    };
    const std::vector<Case> cases{
        {{"", "", QStringLiteral("ftp://loja.com.br")},
         {PairingField::Code, PairingField::Name, PairingField::ServerUrl}},
        {{"ABCD-EFGI", "Caixa", std::nullopt}, {PairingField::Code}},
        {{"ABCD-EFGH", "   ", std::nullopt}, {PairingField::Name}},
        {{"ABCD-EFGH", QString(61, QLatin1Char('x')), std::nullopt}, {PairingField::Name}},
        {{"ABCD-EFGH", "Caixa", QStringLiteral("http://10.0.0.5:3333")}, {PairingField::ServerUrl}},
    };
    for (const auto& c : cases) {
        const auto result = pair(c.input);
        const auto* failure = std::get_if<identity::pairing::ValidationFailure>(&result);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->fields, c.fields);
    }
    // The message joins one sentence per failed field, in the order of the list, so the first case
    // yields all three.
    EXPECT_EQ(identity::pairingFailureMessage(
                  builtInMessages(), identity::pairing::ValidationFailure{cases[0].fields}),
              QStringLiteral("Informe o código no formato XXXX-XXXX. Informe o nome do caixa (até "
                             "60 caracteres). Endereço do servidor inválido: use https://… "
                             "(http:// só para localhost ou 127.0.0.1)."));
    // The address is still the default after all the cases, so validation comes before the switch
    // to the entered server.
    EXPECT_EQ(serverUrl(), QStringLiteral("http://localhost:3333"));
}

TEST_F(PairingTest, BootFindsThePairedDeviceAndTheStoredAddress) {
    ASSERT_TRUE(std::holds_alternative<identity::pairing::Success>(
        pair({pairingCode(), QStringLiteral("Caixa 01"), m_base})));
    // Copied before the phase is reset, since the snapshot will no longer hold the device
    // afterwards.
    const auto paired = machine().snapshot()->device;
    // As after a restart: the default address, and nothing in memory.
    services().server->set(QStringLiteral("http://localhost:3333"));
    // Puts the phase back to Booting, so that the Login seen below can only be the work of boot(),
    // which has to find the device and the address in storage.
    machine().set(AppPhase::booting());

    await(machine().boot());

    EXPECT_EQ(machine().snapshot()->name, AppPhase::Name::Login);
    EXPECT_EQ(machine().snapshot()->device, paired);
    EXPECT_EQ(serverUrl(), m_base);
}

TEST_F(PairingTest, DeviceNotRecognizedWipesSecretsButKeepsAddressOutboxAndLedger) {
    ASSERT_TRUE(std::holds_alternative<identity::pairing::Success>(
        pair({pairingCode(), QStringLiteral("Caixa 01"), m_base})));
    const auto deviceId = machine().snapshot()->device->deviceId;
    auto& db = terminal->db();
    // One pending outbox entry and one ledger entry under this device's id stand for work that has
    // not reached the server. Revocation must not lose them.
    await(db.outboxAdd(QJsonObject{{"id", "0190f2a4-8c1e-7d3a-9b2c-5e6f7a8b9c10"},
                                   {"deviceId", deviceId},
                                   {"type", "device.heartbeat"},
                                   {"status", "pending"},
                                   {"clientTs", "2026-12-15T12:00:00.000Z"},
                                   {"payload", QJsonObject{}}}));
    await(db.ledgerCommit({{QJsonObject{{"id", "sale-1"},
                                        {"kind", "sale"},
                                        {"deviceId", deviceId},
                                        {"cashSessionId", "cash-1"},
                                        {"at", "2026-12-15T12:00:00.000Z"},
                                        {"data", QJsonObject{}}}},
                           {}}));
    // Opens an operator session, so that the None state checked below is an effect of the
    // revocation and not just the initial state.
    await(services().tokens->begin({"access", "2030-01-01T00:00:00.000Z",
                                    "refresh-token-0123456789", "2030-01-01T00:00:00.000Z"},
                                   {"101", "user-1"}));

    // Any answer naming this device unknown, here an operator login.
    EXPECT_THROW(await(services().endpoints->operatorLogin({"0190f2a4-8c1e-7d3a-9b2c-5e6f7a8b9cff",
                                                            QString(40, QLatin1Char('s')), "101",
                                                            "482915"})),
                 server::ApiError);

    // The exception only shows that the answer arrived; the revocation runs on separately. Waiting
    // for the phase alone could let the checks run before the clean-up has ended, hence the second
    // condition on revoking().
    ASSERT_TRUE(eventually([&] {
        return machine().snapshot()->name == AppPhase::Name::Unpaired && !machine().revoking();
    }));
    EXPECT_TRUE(terminal->vault.storedKeys().isEmpty());
    EXPECT_EQ(machine().snapshot()->notice, AppPhase::Notice::NotRecognized);
    EXPECT_EQ(services().tokens->state(), identity::TokenState::None);
    EXPECT_EQ(await(db.kvGet(QStringLiteral("server.url"))), QJsonValue(m_base));
    // The entry is still found under the old device id, although the terminal no longer has a
    // device.
    EXPECT_EQ(await(db.outboxListPending(deviceId)).size(), 1);
    EXPECT_TRUE(await(db.ledgerGet(QStringLiteral("sale-1"))));
    EXPECT_FALSE(services().settings->snapshot()->settings);
}

TEST_F(PairingTest, ASecondRevocationJoinsTheRunningOne) {
    ASSERT_TRUE(std::holds_alternative<identity::pairing::Success>(
        pair({pairingCode(), QStringLiteral("Caixa 01"), m_base})));
    // Counts the snapshot changes published while the phase is Unpaired. Two revocations running
    // side by side would publish it twice.
    int unpairedPhases = 0;
    QObject::connect(&machine(), &app::AppStateMachine::snapshotChanged, [&] {
        unpairedPhases += machine().snapshot()->name == AppPhase::Name::Unpaired ? 1 : 0;
    });

    // The tasks start when called, not when awaited, so the second report comes in while the first
    // revocation is under way. It waits for that one, and its own notice is dropped: Revoked
    // stays, not NotRecognized.
    auto first = machine().handleDeviceRevoked(AppPhase::Notice::Revoked);
    auto second = machine().handleDeviceRevoked(AppPhase::Notice::NotRecognized);
    await(std::move(first));
    await(std::move(second));
    EXPECT_EQ(unpairedPhases, 1);
    EXPECT_EQ(machine().snapshot()->notice, AppPhase::Notice::Revoked);
    EXPECT_TRUE(terminal->vault.storedKeys().isEmpty());

    // Joining applies only while a revocation runs. This report comes later, so it publishes
    // Unpaired again and replaces the notice, even though the terminal was already unpaired.
    await(machine().handleDeviceRevoked(AppPhase::Notice::NotRecognized));
    EXPECT_EQ(unpairedPhases, 2) << "a report after the end starts a new revocation";
    EXPECT_EQ(machine().snapshot()->notice, AppPhase::Notice::NotRecognized);
}

TEST_F(PairingTest, ARevokedDeviceEndsOnThePairingScreenWithItsNotice) {
    ASSERT_TRUE(std::holds_alternative<identity::pairing::Success>(
        pair({pairingCode(), QStringLiteral("Caixa 01"), m_base})));
    const auto device = *machine().snapshot()->device;
    // Revokes the device in the back office alone. The terminal finds out from the answer to the
    // login below, sent with its real id and secret, which is why the notice is Revoked and not
    // NotRecognized.
    admin("POST", "/admin/devices/" + device.deviceId + "/revoke");

    EXPECT_THROW(await(services().endpoints->operatorLogin(
                     {device.deviceId, device.deviceSecret, "101", "482915"})),
                 server::ApiError);
    ASSERT_TRUE(eventually([&] {
        return machine().snapshot()->name == AppPhase::Name::Unpaired && !machine().revoking();
    }));
    EXPECT_TRUE(terminal->vault.storedKeys().isEmpty());
    EXPECT_EQ(machine().snapshot()->name, AppPhase::Name::Unpaired);
    EXPECT_EQ(machine().snapshot()->notice, AppPhase::Notice::Revoked);
}

}  // namespace

namespace {

// Follows one operator through a refused code and then a valid one on the same screen. Only the
// code is typed again for the second attempt; name and address are still those of the first.
TEST_F(PairingTest, TheScreenRunsOneSubmissionAtATimeAndShowsEachFailure) {
    identity::PairingScreenModel screen;
    screen.setAccess(terminal->access());
    EXPECT_EQ(screen.serverUrl(), serverUrl()) << "starts with the current address";
    QStringList focus;
    QObject::connect(&screen, &identity::PairingScreenModel::focusRequested,
                     [&](const QString& field) { focus.append(field); });
    // Opening asks for focus on the code, and accepting a well-formed code moves it on to the
    // name. The code is also turned into upper case as it is set.
    screen.open();
    screen.setCode(QStringLiteral("abcd-efgh"));
    screen.codeAccepted();
    EXPECT_EQ(focus, (QStringList{"code", "name"}));
    EXPECT_EQ(screen.code(), QStringLiteral("ABCD-EFGH"));

    screen.setName(QStringLiteral("Caixa 01"));
    screen.setServerUrl(m_base);
    screen.submit();
    // No event loop has run since submit(), so busy must be set within the call itself. That is
    // what lets the second submit() be turned away.
    EXPECT_TRUE(screen.busy());
    screen.submit();  // ignored while the first runs
    ASSERT_TRUE(eventually([&] { return !screen.busy(); }));
    EXPECT_EQ(screen.errorText(), QStringLiteral("Código de pareamento inválido ou expirado."));
    EXPECT_EQ(screen.code(), QStringLiteral("ABCD-EFGH")) << "the typed values stay";

    screen.setCode(pairingCode());
    screen.submit();
    // Checked before the answer can be handled, so the old error is cleared by submitting and not
    // by the later success.
    EXPECT_TRUE(screen.errorText().isEmpty()) << "the error line clears on submitting";
    ASSERT_TRUE(eventually([&] { return !screen.busy(); }));
    EXPECT_EQ(machine().snapshot()->name, AppPhase::Name::Login);
    EXPECT_TRUE(screen.errorText().isEmpty());
}

}  // namespace
