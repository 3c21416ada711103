/*
 * Drives logins and logouts through the application's state machine and checks what they leave in
 * the phase snapshot, token manager, settings, sync engine and secure store. Setup pairs the
 * terminal, so tests start in the Login phase with a valid device. An online login leaves an
 * offline credential behind; tests of the fallback create it with one login and logout, then stop
 * the back office or set a fault. Faults go in through an admin endpoint before the login or
 * logout they are to affect.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "app/TestApplication.h"
#include "backoffice/BackOfficeFixture.h"
#include "core/Timestamp.h"
#include "domain/StoreRecords.h"
#include "identity/AuthService.h"
#include "identity/ClockGuard.h"
#include "identity/DeviceStore.h"
#include "identity/OfflineCredentialVault.h"
#include "identity/TokenManager.h"
#include "storage/SecureStore.h"
#include "sync/SettingsStore.h"
#include "sync/SyncEngine.h"

using namespace trelva;
using app::AppPhase;
using backoffice::testing::kCashier;
using backoffice::testing::kCashierPin;
using identity::LoginResult;
using identity::offline::Reason;
using trelva::testing::await;
namespace login = identity::login;

namespace {

const QString kOperatorLoginPath = QStringLiteral("/v1/pdv/operator-login");
const QString kWrongPin = QStringLiteral("000000");

// Operator login and logout of the whole application against the development back office on
// loopback: online, offline once it is gone, and the server's refusals and faults in between.
class LoginTest : public backoffice::testing::BackOfficeFixture {
protected:
    void SetUp() override {
        // Must run first: the terminal is built from the m_base address that the base fixture
        // provides.
        BackOfficeFixture::SetUp();
        terminal = std::make_unique<app::testing::TestApplication>(
            app::testing::TestApplication::Options::onlineAt(m_base));
        // Pairing needs a code issued by the back office, so one is requested through the admin
        // endpoint before the terminal can present it.
        const QString code =
            admin("POST", "/admin/pairing-codes", QJsonObject{}).json.value("code").toString();
        const auto paired = await(machine().pair({code, QStringLiteral("Caixa 01"), m_base}));
        ASSERT_TRUE(std::holds_alternative<identity::pairing::Success>(paired));
        // Kept as a copy, so tests can compare it with later snapshots or alter it without
        // touching the machine's own state.
        device = *machine().snapshot()->device;
    }
    void TearDown() override { terminal.reset(); }

    app::AppStateMachine& machine() { return terminal->machine(); }
    app::AppServices& services() { return terminal->services(); }
    LoginResult login(const QString& code, const QString& pin) {
        return await(machine().login({code, pin}));
    }
    // Logs the cashier in online and out again, leaving his offline credential behind.
    void loginOnlineOnce() {
        const auto result = login(kCashier, kCashierPin);
        ASSERT_TRUE(std::holds_alternative<login::Success>(result));
        // The logout brings the machine back to the Login phase, from which the calling test can
        // log in again, while the offline credential stays.
        await(machine().logout());
        ASSERT_EQ(machine().snapshot()->name, AppPhase::Name::Login);
    }
    void stopBackOffice() {
        m_server.reset();
        // Dropping the server does not by itself update the network status. Forcing a check and
        // waiting for it makes the terminal know it is offline before the test goes on.
        await(terminal->network().checkNow());
        ASSERT_EQ(terminal->network().snapshot().status, server::NetworkStatus::Offline);
    }
    // A fault the back office does not accept with 201 is reported here, and not as a puzzling
    // result of a later login. ASSERT_* returns from its function without a value, so this helper
    // has to be void.
    void fault(QJsonObject json) { ASSERT_EQ(admin("POST", "/admin/faults", json).status, 201); }
    // Reads the entry under the credential prefix plus the code. A missing entry or text that is
    // not a JSON object yields an empty object, whose members then fail to parse in the test.
    QJsonObject storedCredential(const QString& code) {
        const auto text =
            await(services().platform.secureStore->get(identity::kOfflineCredentialPrefix + code));
        return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject{};
    }
    // Matches part of any logged line, whatever its level, because lines carry more than the
    // message, such as a JSON reason.
    bool loggedWarning(const QString& message) {
        return std::ranges::any_of(terminal->logger->lines(),
                                   [&](const QString& line) { return line.contains(message); });
    }
    // The logged line that holds message, or empty.
    QString loggedLine(const QString& message) {
        // The first matching line wins when several hold the message.
        for (const QString& line : terminal->logger->lines()) {
            if (line.contains(message)) {
                return line;
            }
        }
        return {};
    }
    // Makes the OS vault refuse requests of this kind for entries of keys starting with prefix.
    void failVault(platform::FakeVault::Operation operation, const QString& prefix) {
        // The prefix is captured by value because the predicate runs during later vault requests,
        // after this function has returned.
        terminal->vault.vault().failWhen(
            operation, [prefix](const QString& user) { return user.startsWith(prefix); });
    }

    // Held by pointer because it can be built only in SetUp, once the back office's address is
    // known.
    std::unique_ptr<app::testing::TestApplication> terminal;
    identity::DeviceRecord device;
};

TEST_F(LoginTest, OnlineLoginOpensTheSaleAndLogoutReturnsToLogin) {
    // The spaces are there on purpose: the sync owner keeps the code as typed, while the session
    // and the offline credential go by the trimmed code.
    const auto result = login(QStringLiteral(" 101 "), kCashierPin);

    const auto* success = std::get_if<login::Success>(&result);
    ASSERT_TRUE(success);
    EXPECT_EQ(success->mode, identity::LoginMode::Online);
    const auto phase = machine().snapshot();
    ASSERT_EQ(phase->name, AppPhase::Name::Sale);
    EXPECT_EQ(phase->device, device);
    EXPECT_EQ(phase->session, *success);
    EXPECT_EQ(services().sync->deviceId(), device.deviceId);
    EXPECT_EQ(services().sync->owner(),
              (identity::SessionOwner{QStringLiteral(" 101 "), success->operatorInfo.userId}))
        << "the sync engine works for the code as typed";
    EXPECT_EQ(services().tokens->state(), identity::TokenState::Active);
    EXPECT_EQ(services().tokens->owner()->operatorCode, kCashier)
        << "the session's code is trimmed";
    EXPECT_TRUE(await(services().offline->has(kCashier)));
    EXPECT_EQ(services().settings->snapshot()->store, success->store);
    // The login also records the current time, as decimal text, as the mark against which a clock
    // set back is later detected.
    EXPECT_EQ(await(services().platform.secureStore->get(QString(identity::kMaxSeenAtKey))),
              QString::number(terminal->clock->nowMs()));

    await(machine().logout());

    EXPECT_EQ(machine().snapshot()->name, AppPhase::Name::Login);
    EXPECT_EQ(machine().snapshot()->device, device);
    EXPECT_FALSE(services().sync->running());
    EXPECT_EQ(services().tokens->state(), identity::TokenState::None);
    EXPECT_TRUE(await(services().offline->has(kCashier))) << "a logout keeps the credential";
}

TEST_F(LoginTest, WithTheBackOfficeGoneTheSamePinLogsInOfflineAndFiveWrongOnesLock) {
    loginOnlineOnce();
    stopBackOffice();

    // Wrong PINs leave 4, 3, 2 and 1 attempts. The fifth failure would lock, so the right PIN
    // comes just in time.
    for (int attemptsLeft = 4; attemptsLeft >= 1; --attemptsLeft) {
        EXPECT_EQ(login(kCashier, kWrongPin),
                  LoginResult(login::OfflineFailure{Reason::Invalid, attemptsLeft, std::nullopt}));
    }
    const auto result = login(kCashier, kCashierPin);
    const auto* success = std::get_if<login::Success>(&result);
    ASSERT_TRUE(success) << "a right PIN before the fifth failure resets the count";
    EXPECT_EQ(success->mode, identity::LoginMode::Offline);
    EXPECT_EQ(success->store, *services().settings->snapshot()->store);
    EXPECT_EQ(machine().snapshot()->name, AppPhase::Name::Sale);
    EXPECT_EQ(services().tokens->state(), identity::TokenState::None)
        << "an offline login starts no server session";

    await(machine().logout());
    // Four failures whose results do not matter here; the fifth, below, is the one that locks.
    for (int attempt = 1; attempt < 5; ++attempt) {
        login(kCashier, kWrongPin);
    }
    EXPECT_EQ(login(kCashier, kWrongPin),
              LoginResult(login::OfflineFailure{Reason::Locked, std::nullopt, 900'000}));
    // Even the right PIN is refused during the lock. The wait is still the full 900,000 ms because
    // the clock has not moved.
    EXPECT_EQ(login(kCashier, kCashierPin),
              LoginResult(login::OfflineFailure{Reason::Locked, std::nullopt, 900'000}));
    // 15 × 60,000 is 900,000 ms, exactly the wait reported above, so the lock must be over at that
    // very instant and not a moment later.
    terminal->clock->advance(15 * 60'000);
    EXPECT_TRUE(std::holds_alternative<login::Success>(login(kCashier, kCashierPin)));
}

TEST_F(LoginTest, AnUnavailableServerFallsBackToTheOfflineCredential) {
    loginOnlineOnce();
    struct Case {
        const char* name;
        QJsonObject fault;
    };
    // Three ways a server can fail to give a usable answer: an error status, a 200 without the
    // tokens a session needs, and no answer at all. Each must lead to an offline login and not to
    // an API failure.
    const QList<Case> cases{
        {"503", {{"path", kOperatorLoginPath}, {"status", 503}}},
        {"answer without tokens",
         {{"path", kOperatorLoginPath},
          {"status", 200},
          {"body", QJsonObject{{"operator", QJsonObject{}}, {"store", QJsonObject{}}}}}},
        // A login is a POST: a connection closed unanswered fails it, nothing sends it again.
        {"connection dropped", {{"path", kOperatorLoginPath}, {"drop", true}}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        fault(item.fault);
        const auto result = login(kCashier, kCashierPin);
        const auto* success = std::get_if<login::Success>(&result);
        ASSERT_TRUE(success);
        EXPECT_EQ(success->mode, identity::LoginMode::Offline);
        // Returns to the Login phase, so the next case can log in.
        await(machine().logout());
    }
}

TEST_F(LoginTest, ServerRefusalsAreApiFailuresAndWrongCredentialsForgetTheOfflineOne) {
    loginOnlineOnce();

    // Unlike a server that cannot answer, one that rejects the PIN has the last word: there is no
    // offline attempt, and the credential left by the earlier login is removed.
    EXPECT_EQ(login(kCashier, kWrongPin),
              LoginResult(login::ApiFailure{domain::ErrorCode::InvalidCredentials, std::nullopt}));
    EXPECT_FALSE(await(services().offline->has(kCashier)));
    EXPECT_EQ(machine().snapshot()->name, AppPhase::Name::Login);

    fault({{"path", kOperatorLoginPath},
           {"status", 429},
           {"retryAfter", 61},
           {"body", QJsonObject{{"type", "about:blank"},
                                {"title", "Conta bloqueada"},
                                {"status", 429},
                                {"code", "ACCOUNT_LOCKED"}}}});
    // The 61 seconds from the fault reach the caller as 61,000 ms, and the problem code in the
    // body selects AccountLocked.
    EXPECT_EQ(login(kCashier, kCashierPin),
              LoginResult(login::ApiFailure{domain::ErrorCode::AccountLocked, 61'000}));
}

TEST_F(LoginTest, TheCredentialLivesAsLongAsTheSettingsFetchedAtThisLogin) {
    auto settings = domain::StoreSettings::defaults();
    settings.values.offline.operatorCredentialTtlHours = 5;
    ASSERT_EQ(admin("PUT", "/admin/settings", settings.toJson()).status, 200);
    // With no settings fetched yet, the lifetime is 72 hours. The 5 set on the server can reach
    // the terminal only through the login below.
    ASSERT_EQ(services().settings->ttlHours(), 72) << "the terminal held no settings before";

    ASSERT_TRUE(std::holds_alternative<login::Success>(login(kCashier, kCashierPin)));

    const auto record = storedCredential(kCashier);
    const auto created = core::parseIsoUtc(record.value("createdAt").toString());
    const auto expires = core::parseIsoUtc(record.value("expiresAt").toString());
    ASSERT_TRUE(created && expires);
    // 5 hours are 18,000,000 ms. A credential stored before the new settings were applied would
    // last 72 hours, or 259,200,000 ms, so the login has to apply the settings first and store the
    // credential after.
    EXPECT_EQ(*expires - *created, 5 * 3'600'000);
    EXPECT_EQ(services().settings->ttlHours(), 5);
}

TEST_F(LoginTest, AFailedBootstrapStillLogsIn) {
    // Only the bootstrap request fails; the operator login itself is answered normally.
    fault({{"path", "/v1/pdv/bootstrap"}, {"status", 500}});
    const auto result = login(kCashier, kCashierPin);
    ASSERT_TRUE(std::holds_alternative<login::Success>(result));
    const QString line = loggedLine(QStringLiteral("bootstrap indisponível no login"));
    // The reason must be logged in readable form, so the line has to hold the reason member and no
    // redaction mark.
    EXPECT_TRUE(line.contains(QStringLiteral("{\"reason\":\""))) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("[REDACTED]"))) << line.toStdString();
    // Without a bootstrap, the store summary in the settings comes from the login's own answer.
    EXPECT_EQ(services().settings->snapshot()->store, std::get<login::Success>(result).store);
}

TEST_F(LoginTest, AnOfflineLoginWithoutAStoreSummaryUsesTheDeviceRecord) {
    loginOnlineOnce();
    stopBackOffice();
    // Cleared after the online login, because that login fills in the store summary. The offline
    // one then has nothing but the device record to describe the store.
    services().settings->clear();

    const auto result = login(kCashier, kCashierPin);

    const auto* success = std::get_if<login::Success>(&result);
    ASSERT_TRUE(success);
    // Id and name come from the paired device, the second member stays empty, and the time zone
    // takes the fixed value America/Sao_Paulo.
    EXPECT_EQ(success->store, (domain::StoreInfo{device.storeId, QString(), device.storeName,
                                                 QStringLiteral("America/Sao_Paulo")}));
}

TEST_F(LoginTest, LogoutWhileTheServerIsUnreachableSendsNothingAndEndsTheSession) {
    ASSERT_TRUE(std::holds_alternative<login::Success>(login(kCashier, kCashierPin)));
    stopBackOffice();

    await(machine().logout());

    EXPECT_EQ(services().tokens->state(), identity::TokenState::None);
    EXPECT_EQ(machine().snapshot()->name, AppPhase::Name::Login);
    // The absent message is the evidence that no request was tried: the next test shows that a
    // logout the server fails does log it.
    EXPECT_FALSE(loggedWarning(QStringLiteral("logout no servidor falhou")));
}

TEST_F(LoginTest, AServerThatRefusesTheLogoutStillEndsTheSession) {
    ASSERT_TRUE(std::holds_alternative<login::Success>(login(kCashier, kCashierPin)));
    // The session is ended locally whatever the server answers; the failure leaves just a log line
    // with its reason.
    fault({{"path", "/v1/auth/logout"}, {"status", 500}});

    await(machine().logout());

    EXPECT_EQ(services().tokens->state(), identity::TokenState::None);
    EXPECT_EQ(machine().snapshot()->name, AppPhase::Name::Login);
    const QString line = loggedLine(QStringLiteral("logout no servidor falhou"));
    EXPECT_TRUE(line.contains(QStringLiteral("{\"reason\":\""))) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("[REDACTED]"))) << line.toStdString();
}

TEST_F(LoginTest, AVaultThatCannotKeepTheLatestTimeSeenStillLetsTheOnlineLoginThrough) {
    // Only writes of the time mark fail, so the rest of what the login keeps in the vault is still
    // written.
    failVault(platform::FakeVault::Operation::Write, QString(identity::kMaxSeenAtKey));

    const auto result = login(kCashier, kCashierPin);

    ASSERT_TRUE(std::holds_alternative<login::Success>(result));
    EXPECT_EQ(machine().snapshot()->name, AppPhase::Name::Sale);
    const QString line = loggedLine(QStringLiteral("falha ao gravar maxSeenAt"));
    // The vault's own error text must appear on the same line as the message, so the cause is not
    // lost.
    EXPECT_TRUE(line.contains(QStringLiteral("falha ao gravar no cofre"))) << line.toStdString();
}

TEST_F(LoginTest, AnOfflineCredentialTheVaultCannotReadIsDiscardedAndTheCodeCountsAsUnknown) {
    loginOnlineOnce();
    stopBackOffice();
    // Set after the login that stored the credential, and limited to reads under the credential
    // prefix.
    failVault(platform::FakeVault::Operation::Read, identity::kOfflineCredentialPrefix);

    // The PIN is right, yet the answer is that of a first wrong attempt, with 4 left, because no
    // credential could be read to check it against.
    EXPECT_EQ(login(kCashier, kCashierPin),
              LoginResult(login::OfflineFailure{Reason::Invalid, 4, std::nullopt}));
    const QString line = loggedLine(QStringLiteral("credencial offline ilegível; descartada"));
    EXPECT_TRUE(line.contains(QStringLiteral("falha ao ler o cofre"))) << line.toStdString();
}

TEST_F(LoginTest, TypingMistakesAndUnusableDeviceRecords) {
    // A two-digit code and a PIN containing a letter are each reported with the field at fault,
    // and the phase stays at Login.
    EXPECT_EQ(login(QStringLiteral("12"), kCashierPin),
              LoginResult(login::ValidationFailure{login::Field::OperatorCode}));
    EXPECT_EQ(login(kCashier, QStringLiteral("12345a")),
              LoginResult(login::ValidationFailure{login::Field::Pin}));
    EXPECT_EQ(machine().snapshot()->name, AppPhase::Name::Login);

    auto broken = device;
    // A secret of 31 characters makes the record unusable. It is saved after pairing, so the login
    // must go by the stored record to notice it. The terminal becomes unpaired without a notice,
    // unlike after a revocation.
    broken.deviceSecret = QString(31, QLatin1Char('s'));
    await(services().devices->save(broken));
    EXPECT_EQ(login(kCashier, kCashierPin), LoginResult(login::UnpairedFailure{}));
    EXPECT_EQ(machine().snapshot()->name, AppPhase::Name::Unpaired);
    EXPECT_EQ(machine().snapshot()->notice, std::nullopt);
}

TEST_F(LoginTest, ALoginAnsweredAfterARevocationChangesNothing) {
    fault({{"path", kOperatorLoginPath}, {"delayMs", 1'000}});
    // Counted before the login starts, so the timer that holds back the answer cannot already be
    // included.
    const auto timersBefore = m_timers.pending();
    // Called on the machine directly, without waiting, because the answer is to stay outstanding
    // while the device is revoked.
    auto pending = machine().login({kCashier, kCashierPin});
    ASSERT_TRUE(trelva::testing::eventually([&] { return m_timers.pending() > timersBefore; }))
        << "the back office holds the answer";

    // The revocation must finish before the timers advance: advancing releases the held answer,
    // which then arrives at an already unpaired terminal.
    await(machine().handleDeviceRevoked());
    m_timers.advance(1'000);
    const auto result = await(std::move(pending));

    // The call itself still reports the server's success; what must not happen is that this
    // success changes the phase, starts syncing or leaves tokens or a credential.
    EXPECT_TRUE(std::holds_alternative<login::Success>(result));
    EXPECT_EQ(machine().snapshot()->name, AppPhase::Name::Unpaired);
    EXPECT_EQ(machine().snapshot()->notice, AppPhase::Notice::Revoked);
    EXPECT_FALSE(services().sync->running());
    EXPECT_EQ(services().tokens->state(), identity::TokenState::None);
    EXPECT_FALSE(await(services().offline->has(kCashier)))
        << "nothing of the revoked pairing survives into the next one";
}

TEST_F(LoginTest, LogoutOutsideTheSalePhaseDoesNothing) {
    // Setup pairs without logging in, so the machine is in the Login phase here.
    const auto before = machine().snapshot();
    await(machine().logout());
    EXPECT_EQ(machine().snapshot(), before);
}

}  // namespace
