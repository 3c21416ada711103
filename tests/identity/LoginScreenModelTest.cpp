/*
 * Exercises the login screen's model without a user interface, from typed digits to the phase the
 * terminal ends in. A table first checks the text shown for each login result. The fixture then
 * puts a paired terminal into the login phase and wires a model to it, and its tests type through
 * the setters or the keypad, wait for the model to stop being busy, and read the message, the PIN,
 * the focus requests and the phase. Logins run asynchronously, so a result may be read only after
 * waiting. Tests that expect a successful login store a credential first, because the offline path
 * has nothing else to check against.
 */
#include <gtest/gtest.h>

#include <QJSEngine>
#include <QKeyEvent>
#include <QSignalSpy>
#include <memory>

#include "app/AppShellModel.h"
#include "app/TestApplication.h"
#include "core/MessageCatalog.h"
#include "e2e/SampleTerminal.h"
#include "identity/DeviceStore.h"
#include "identity/LoginScreenModel.h"
#include "identity/OfflineCredentialVault.h"
#include "ui/FunctionKeyDispatcher.h"
#include "ui/FunctionKeyScope.h"

using namespace trelva;
using namespace trelva::identity;
using trelva::testing::await;
using trelva::testing::eventually;

namespace {

// The catalog loads on the first call and stays alive until the process ends, so the returned
// reference may be kept by a caller.
const core::MessageCatalog& builtInMessages() {
    static const auto catalog = core::MessageCatalog::loadBuiltIn();
    return catalog;
}

TEST(LoginFailureMessage, EachOutcomeHasItsMessage) {
    using domain::ErrorCode;
    // Waits are given in milliseconds and shown in whole minutes, rounded up: 61,000 becomes 2 min
    // and even 1 ms becomes 1 min, while 900,000 is exactly 15. A wait of 0 or an absent one drops
    // the retry sentence. An absent attempt count reads as 0 and takes the singular form, as does
    // 1.
    const struct {
        const char* name;
        LoginResult result;
        const char* message;
    } cases[] = {
        {"success", login::Success{}, ""},
        {"code", login::ValidationFailure{login::Field::OperatorCode},
         "Informe o código do operador (3 a 6 dígitos)."},
        {"pin", login::ValidationFailure{login::Field::Pin}, "Informe o PIN de 6 dígitos."},
        {"unpaired", login::UnpairedFailure{}, "Sua sessão terminou. Entre novamente."},
        {"locked with retry", login::ApiFailure{ErrorCode::AccountLocked, 61'000},
         "Acesso bloqueado temporariamente por excesso de tentativas. Tente de novo em 2 min."},
        {"locked without retry", login::ApiFailure{ErrorCode::AccountLocked, std::nullopt},
         "Acesso bloqueado temporariamente por excesso de tentativas."},
        {"retry of 0", login::ApiFailure{ErrorCode::RateLimited, 0},
         "Muitas tentativas. Aguarde um pouco e tente de novo."},
        {"short retry", login::ApiFailure{ErrorCode::RateLimited, 1},
         "Muitas tentativas. Aguarde um pouco e tente de novo. Tente de novo em 1 min."},
        {"wrong credentials", login::ApiFailure{ErrorCode::InvalidCredentials, std::nullopt},
         "Credenciais inválidas."},
        {"offline clock", login::OfflineFailure{offline::Reason::Clock, std::nullopt, std::nullopt},
         "O relógio deste computador está atrás do último horário registrado. Conecte-se à "
         "internet para entrar."},
        {"offline expired",
         login::OfflineFailure{offline::Reason::Expired, std::nullopt, std::nullopt},
         "Credencial offline expirada. Conecte-se à internet para entrar."},
        {"offline locked", login::OfflineFailure{offline::Reason::Locked, std::nullopt, 900'000},
         "Entrada offline bloqueada por excesso de tentativas. Tente de novo em 15 min."},
        {"offline invalid, 1 left",
         login::OfflineFailure{offline::Reason::Invalid, 1, std::nullopt},
         "Credenciais inválidas. Resta 1 tentativa offline."},
        {"offline invalid, 3 left",
         login::OfflineFailure{offline::Reason::Invalid, 3, std::nullopt},
         "Credenciais inválidas. Restam 3 tentativas offline."},
        {"offline invalid, count absent",
         login::OfflineFailure{offline::Reason::Invalid, std::nullopt, std::nullopt},
         "Credenciais inválidas. Resta 0 tentativa offline."},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
    // tells which one failed.
    for (const auto& c : cases) {
        EXPECT_EQ(loginFailureMessage(builtInMessages(), c.result), QString::fromUtf8(c.message))
            << c.name;
    }
}

// A paired terminal in the login phase with the server out of reach, so every login takes the
// offline path; the screen model over it.
class LoginScreenModelTest : public ::testing::Test {
protected:
    // The awaited network check comes first, so the terminal already knows the server is out of
    // reach when a test starts a login. The device goes both into the store, which a login reads,
    // and into the phase, which the screen shows. The model needs its access before it is opened.
    void SetUp() override {
        await(terminal.network().checkNow());
        await(terminal.services().devices->save(trelva::testing::sampleDevice()));
        terminal.machine().set(app::AppPhase::login(trelva::testing::sampleDevice()));
        model.setAccess(terminal.access());
        model.open();
    }

    // Ana, code 1234, PIN 246810, logged in online here before.
    void storeAnasCredential() {
        // Written straight into the offline vault with a lifetime of 72 hours, which spares the
        // tests an online login.
        await(terminal.services().offline->store(QStringLiteral("1234"), QStringLiteral("246810"),
                                                 trelva::testing::sampleCashier(), 72));
    }
    // Reporting the focus makes the keypad act on the PIN afterwards. With a code of valid length
    // and six PIN digits, setPin itself starts the login, so the model may already be busy on
    // return.
    void typeCodeAndPin(const QString& code, const QString& pin) {
        model.setOperatorCode(code);
        model.fieldFocused(QStringLiteral("pin"));
        model.setPin(pin);
    }
    // Waits until no login is running and gives false if that does not happen in time, so callers
    // assert on it. The condition also holds when no login was started; a test that cares about
    // the start has to check busy() first.
    bool settled() {
        return eventually([&] { return !model.busy(); });
    }

    // Declaration order matters: members are destroyed in reverse, so the spy goes before the
    // model it watches and the model before the terminal it was given access to.
    app::testing::TestApplication terminal;
    LoginScreenModel model;
    QSignalSpy focus{&model, &LoginScreenModel::focusRequested};
};

// Filtering happens in the setters, so pasted text meets the same rules as typed text: other
// characters are dropped, then the first six digits are kept.
TEST_F(LoginScreenModelTest, FieldsKeepOnlyTheirDigitsUpToSixAndAlwaysNotify) {
    QSignalSpy codeChanges(&model, &LoginScreenModel::operatorCodeChanged);
    model.setOperatorCode(QStringLiteral("1a2b3"));
    EXPECT_EQ(model.operatorCode(), QStringLiteral("123"));
    model.setOperatorCode(QStringLiteral("123"));
    // One signal per call: the first changed the code, the second left it at 123. Without the
    // second signal an input field showing a rejected character would have no cue to redraw the
    // model's text.
    EXPECT_EQ(codeChanges.count(), 2) << "the field is put back even when the digits are unchanged";
    model.setOperatorCode(QStringLiteral(" 12-34 567 89"));
    EXPECT_EQ(model.operatorCode(), QStringLiteral("123456"));
    // The first three characters are full-width digits, which Unicode also classes as digits. A
    // filter built on QChar::isDigit would let them through and give a PIN of five characters
    // instead of 65.
    model.setPin(QStringLiteral("９８７x65"));
    EXPECT_EQ(model.pin(), QStringLiteral("65")) << "only ASCII digits";
}

// Doesn't use the fixture, whose SetUp has already finished the network check; the state before
// that check is what matters here.
TEST(LoginScreenModel, ShowsTheTerminalAndFollowsTheNetworkForTheOfflineNotice) {
    app::testing::TestApplication terminal;
    terminal.machine().set(app::AppPhase::login(trelva::testing::sampleDevice()));
    LoginScreenModel model;
    model.setAccess(terminal.access());
    EXPECT_EQ(model.terminalText(), QStringLiteral("Empório Centro · Caixa 03"));
    EXPECT_FALSE(model.offlineNotice()) << "no notice while the first check runs";

    QSignalSpy notice(&model, &LoginScreenModel::offlineNoticeChanged);
    await(terminal.network().checkNow());
    // At least one signal, since a single check may pass through several network states on its way
    // to unreachable.
    EXPECT_GE(notice.count(), 1);
    EXPECT_TRUE(model.offlineNotice());
}

TEST_F(LoginScreenModelTest, KeypadActsOnTheLastFocusedField) {
    EXPECT_EQ(model.keypadField(), QStringLiteral("code"));
    // The model starts with the code as keypad field, so no focus has to be reported first. 1234
    // less one backspace leaves 123.
    for (const int digit : {1, 2, 3, 4}) {
        model.keypadDigit(digit);
    }
    model.keypadBackspace();
    EXPECT_EQ(model.operatorCode(), QStringLiteral("123"));

    model.fieldFocused(QStringLiteral("pin"));
    model.keypadDigit(9);
    model.keypadDigit(8);
    EXPECT_EQ(model.pin(), QStringLiteral("98"));
    EXPECT_EQ(model.operatorCode(), QStringLiteral("123"));
    model.keypadClear();
    EXPECT_EQ(model.pin(), QString());
    model.keypadBackspace();
    EXPECT_EQ(model.pin(), QString()) << "backspace on an empty field does nothing";

    // Accepting the code sends the operator on to the PIN; reporting focus on the code afterwards
    // brings the keypad back, so the clear empties the code and not the PIN.
    model.codeAccepted();
    model.fieldFocused(QStringLiteral("code"));
    model.keypadClear();
    EXPECT_EQ(model.operatorCode(), QString());
}

// Six PIN digits submit on their own only when the code is long enough. An explicit submit skips
// that condition and reaches the validation, which names the code.
TEST_F(LoginScreenModelTest, SixthPinDigitWithAShortCodeWaitsAndEnterNamesTheCode) {
    typeCodeAndPin(QStringLiteral("12"), QStringLiteral("123456"));
    EXPECT_FALSE(model.busy()) << "no submission with a 2-digit code";
    EXPECT_EQ(model.errorText(), QString());

    // Drops the requests made while opening and typing, so the count below covers the submit
    // alone.
    focus.clear();
    model.submit();
    ASSERT_TRUE(settled());
    EXPECT_EQ(model.errorText(), QStringLiteral("Informe o código do operador (3 a 6 dígitos)."));
    EXPECT_EQ(model.pin(), QString());
    ASSERT_EQ(focus.count(), 1);
    EXPECT_EQ(focus.at(0).at(0).toString(), QStringLiteral("code"));
    // The model moved the keypad itself: no fieldFocused call came in after the submit.
    EXPECT_EQ(model.keypadField(), QStringLiteral("code"));
}

TEST_F(LoginScreenModelTest, EnterInTheCodeFieldMovesToThePinWithoutSubmitting) {
    model.setOperatorCode(QStringLiteral("123"));
    focus.clear();
    model.codeAccepted();
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.errorText(), QString());
    ASSERT_EQ(focus.count(), 1);
    EXPECT_EQ(focus.at(0).at(0).toString(), QStringLiteral("pin"));

    // Five digits are one short of submitting on their own, so the explicit submit is what brings
    // up the message about the PIN.
    model.setPin(QStringLiteral("12345"));
    model.submit();
    ASSERT_TRUE(settled());
    EXPECT_EQ(model.errorText(), QStringLiteral("Informe o PIN de 6 dígitos."));
    EXPECT_EQ(focus.last().at(0).toString(), QStringLiteral("pin"));
}

// Code 4321 has no stored credential, yet its failures are counted like those of a known code:
// five are allowed before a lock, so the first leaves 4 and the next leaves 3.
TEST_F(LoginScreenModelTest, SixthPinDigitSubmitsAndAFailureEmptiesThePin) {
    typeCodeAndPin(QStringLiteral("4321"), QStringLiteral("12345"));
    EXPECT_FALSE(model.busy());
    model.keypadDigit(6);
    EXPECT_TRUE(model.busy()) << "the sixth digit started the login";
    // None of these three calls may touch the login under way. A submit that got through would use
    // up a second attempt, and the message below would then say 3 left instead of 4.
    model.keypadDigit(7);
    model.keypadClear();
    model.submit();
    EXPECT_EQ(model.pin(), QStringLiteral("123456")) << "keypad and submit wait for the login";

    ASSERT_TRUE(settled());
    EXPECT_EQ(model.errorText(),
              QStringLiteral("Credenciais inválidas. Restam 4 tentativas offline."));
    EXPECT_EQ(model.pin(), QString());
    EXPECT_EQ(model.operatorCode(), QStringLiteral("4321"));
    EXPECT_EQ(focus.last().at(0).toString(), QStringLiteral("pin"));
    EXPECT_EQ(terminal.machine().snapshot()->name, app::AppPhase::Name::Login);

    // Deleting a digit and typing it again makes the PIN longer once more: a new attempt.
    model.setPin(QStringLiteral("65432"));
    model.setPin(QStringLiteral("654321"));
    EXPECT_TRUE(model.busy());
    EXPECT_EQ(model.errorText(), QString()) << "a new attempt clears the previous message";
    ASSERT_TRUE(settled());
    EXPECT_EQ(model.errorText(),
              QStringLiteral("Credenciais inválidas. Restam 3 tentativas offline."));
}

// Two things are wrong at once: the stored device secret has an unaccepted length of 31 characters
// and the code has two digits. The device is judged first, so the operator isn't asked to correct
// a code that could not help. The phase still carries the good record from SetUp, which shows that
// the login reads the device from the store.
TEST_F(LoginScreenModelTest, AnUnusableDeviceRecordDecidesBeforeWhatWasTyped) {
    auto broken = trelva::testing::sampleDevice();
    broken.deviceSecret = QString(31, QLatin1Char('s'));
    await(terminal.services().devices->save(broken));

    model.setOperatorCode(QStringLiteral("12"));
    model.submit();
    ASSERT_TRUE(settled());

    EXPECT_EQ(model.errorText(), QStringLiteral("Sua sessão terminou. Entre novamente."));
    EXPECT_EQ(terminal.machine().snapshot()->name, app::AppPhase::Name::Unpaired);
}

// The model outlives the login phase in this test, so its PIN can still be read after the success.
TEST_F(LoginScreenModelTest, ASuccessfulLoginLeavesNoPinInTheModel) {
    storeAnasCredential();
    typeCodeAndPin(QStringLiteral("1234"), QStringLiteral("246810"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(terminal.machine().snapshot()->name, app::AppPhase::Name::Sale);
    EXPECT_EQ(model.pin(), QString());
    EXPECT_EQ(model.errorText(), QString());
}

TEST_F(LoginScreenModelTest, ASuccessfulLoginOpensTheSalePhaseWithTheOperatorInTheFrame) {
    app::AppShellModel shell(false, QStringLiteral("http://localhost:3333"));
    shell.attach(&terminal.machine(), terminal.access());
    storeAnasCredential();

    // The screen goes with the login phase, at once, while its login is still under way.
    auto* screen = new LoginScreenModel;
    // The connection below owns the screen: the first snapshot change deletes it. The QPointer
    // turns null at that moment, so a later change deletes a null pointer, which does nothing, and
    // the test can see that the screen is gone.
    screen->setAccess(terminal.access());
    QPointer<LoginScreenModel> alive(screen);
    QObject::connect(&terminal.machine(), &app::AppStateMachine::snapshotChanged, &shell,
                     [alive] { delete alive.data(); });
    screen->setOperatorCode(QStringLiteral("1234"));
    screen->fieldFocused(QStringLiteral("pin"));
    for (const int digit : {2, 4, 6, 8, 1, 0}) {
        screen->keypadDigit(digit);
    }
    // settled() would be no use here, as it watches the fixture's own model, which has no login
    // running.
    ASSERT_TRUE(eventually([&] { return !alive; }));

    EXPECT_EQ(terminal.machine().snapshot()->name, app::AppPhase::Name::Sale);
    EXPECT_EQ(shell.phase(), QStringLiteral("sale"));
    EXPECT_EQ(shell.operatorName(), QStringLiteral("Ana Souza"));
    EXPECT_EQ(shell.contextText(), QStringLiteral("Empório Centro · Caixa 03"));
    EXPECT_EQ(shell.timeZone(), QStringLiteral("America/Sao_Paulo"));
}

TEST_F(LoginScreenModelTest, F12FromADeclaredKeyScopeSwitchesTheOperator) {
    storeAnasCredential();
    typeCodeAndPin(QStringLiteral("1234"), QStringLiteral("246810"));
    ASSERT_TRUE(eventually(
        [&] { return terminal.machine().snapshot()->name == app::AppPhase::Name::Sale; }));

    // What a screen declares: FunctionKeyScope { handlers: ({ switchOperator: … }) }.
    ui::FunctionKeyDispatcher functionKeys(QCoreApplication::instance());
    QJSEngine js;
    // Without this call the script engine could take ownership of a parentless object passed to
    // newQObject, and its garbage collector could delete the terminal's state machine.
    QJSEngine::setObjectOwnership(&terminal.machine(), QJSEngine::CppOwnership);
    js.globalObject().setProperty(QStringLiteral("machine"), js.newQObject(&terminal.machine()));
    auto scope = std::make_unique<ui::FunctionKeyScope>();
    // Follows the sequence the QML engine uses when it creates an element: classBegin, then the
    // properties, then componentComplete.
    scope->classBegin();
    scope->setHandlers(js.evaluate(
        QStringLiteral("({ switchOperator: function () { machine.switchOperator() } })")));
    scope->setDispatcher(&functionKeys);
    scope->componentComplete();

    const QKeyEvent f12(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
    EXPECT_TRUE(functionKeys.handleKeyPress(f12));
    ASSERT_TRUE(eventually(
        [&] { return terminal.machine().snapshot()->name == app::AppPhase::Name::Login; }));

    // Gone with its screen: the key no longer reaches it.
    scope.reset();
    // Returns to the sale phase by hand, so that a handler still registered would have an operator
    // to switch away from.
    terminal.machine().set(app::AppPhase::sale(trelva::testing::sampleDevice(), {}));
    EXPECT_TRUE(functionKeys.handleKeyPress(f12)) << "still swallowed";
    // Runs what is still queued before the phase is read; otherwise a handler that fired late
    // would go unnoticed.
    trelva::testing::drainEvents();
    EXPECT_EQ(terminal.machine().snapshot()->name, app::AppPhase::Name::Sale);
}

// A wrong PIN must be written down as a failed attempt. When that write fails the login ends in an
// exception and not in one of its results, and the model must still stop being busy, empty the PIN
// and show a message. The credential is stored before writes start to fail, since storing it needs
// one too.
TEST_F(LoginScreenModelTest, AFailureOutsideTheLoginOutcomesShowsTheInternalErrorAndIsLogged) {
    storeAnasCredential();
    // The failed attempt cannot be recorded.
    terminal.vault.vault().failAll(platform::FakeVault::Operation::Write);
    typeCodeAndPin(QStringLiteral("1234"), QStringLiteral("123456"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(model.errorText(), QStringLiteral("Algo deu errado. Tente novamente."));
    EXPECT_EQ(model.pin(), QString());
    EXPECT_TRUE(terminal.logger->contains(QStringLiteral("falha ao entrar no caixa")));
}

}  // namespace
