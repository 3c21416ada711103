/*
 * Checks how a supervisor approval is presented and decided at the terminal: the texts for
 * refusals and titles, and the dialog model's run from typed code and PIN to a signal or an error.
 * The first two tests need no terminal; the others use a fixture that stores two offline
 * credentials and gives the model access to them. A submitted check finishes later, so the
 * fixture's helper waits until the model is no longer busy before a test looks at the outcome.
 * Success shows as the approved signal, refusal as error text, an emptied PIN and a focus request.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/TestApplication.h"
#include "core/MessageCatalog.h"
#include "e2e/SampleTerminal.h"
#include "identity/ApprovalDialogModel.h"
#include "identity/OfflineCredentialVault.h"

using namespace trelva;
using namespace trelva::identity;
using trelva::testing::await;
using trelva::testing::eventually;

namespace {

// Loaded on the first call and then shared, so the returned reference stays valid for the tests
// that use it.
const core::MessageCatalog& builtInMessages() {
    static const auto catalog = core::MessageCatalog::loadBuiltIn();
    return catalog;
}

TEST(ApprovalFailureMessage, EachReasonHasItsMessage) {
    using approval::Reason;
    // Each refusal lists the reason, the attempts left and the remaining lock time in
    // milliseconds. The pairs pin the edges: 1 attempt takes the singular wording and 4 the
    // plural, while lock times round up to whole minutes, so 61'000 ms reads as 2 min and 1 ms as
    // 1 min, not 0.
    const struct {
        approval::Refused refusal;
        const char* message;
    } cases[] = {
        {{Reason::Invalid, 1, std::nullopt}, "Código ou PIN incorreto. Resta 1 tentativa."},
        {{Reason::Invalid, 4, std::nullopt}, "Código ou PIN incorreto. Restam 4 tentativas."},
        {{Reason::Locked, std::nullopt, 61'000},
         "Supervisor bloqueado por excesso de tentativas. Tente de novo em 2 min."},
        {{Reason::Locked, std::nullopt, 1},
         "Supervisor bloqueado por excesso de tentativas. Tente de novo em 1 min."},
        {{Reason::Expired, std::nullopt, std::nullopt},
         "A credencial deste supervisor expirou. Ele precisa entrar neste caixa com internet."},
        {{Reason::Clock, std::nullopt, std::nullopt},
         "O relógio deste computador está atrás do último horário registrado. Conecte-se à "
         "internet."},
        {{Reason::NoLocalCredential, std::nullopt, std::nullopt},
         "Este supervisor ainda não entrou neste caixa. Peça para ele entrar uma vez (F12) com "
         "conexão para liberar as aprovações aqui."},
        {{Reason::NotAuthorized, std::nullopt, std::nullopt},
         "Este usuário não tem permissão para aprovar."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(approvalFailureMessage(builtInMessages(), c.refusal),
                  QString::fromUtf8(c.message))
            << static_cast<int>(c.refusal.reason);
    }
}

TEST(ApprovalDialogModel, TitleFollowsTheKind) {
    ApprovalDialogModel model;
    const struct {
        const char* kind;
        const char* title;
    } cases[] = {
        {"discount", "Aprovação do supervisor: desconto"},
        {"withdrawal", "Aprovação do supervisor: sangria"},
        {"supply", "Aprovação do supervisor: suprimento"},
        {"closeDifference", "Aprovação do supervisor: diferença no fechamento"},
    };
    // One model goes through all kinds, so a title that stayed at its first value would fail from
    // the second case on.
    for (const auto& c : cases) {
        model.setKind(QString::fromLatin1(c.kind));
        EXPECT_EQ(model.title(), QString::fromUtf8(c.title)) << c.kind;
    }
}

// A terminal holding the offline credentials of a supervisor (who may approve discounts) and
// of a cashier (who may not); the dialog model over it, for a discount.
class ApprovalDialogModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        storeCredential(QStringLiteral("900"), QStringLiteral("135790"), supervisor);
        storeCredential(QStringLiteral("1234"), QStringLiteral("246810"), cashier);
        model.setAccess(terminal.access());
        model.setKind(QStringLiteral("discount"));
    }
    // The operator is taken by value, so the move empties only this copy; the fixture's own
    // supervisor is still compared with the signal later. Waiting here makes sure the credential
    // is stored before a test submits.
    void storeCredential(const QString& code, const QString& pin, domain::OperatorInfo who) {
        await(terminal.services().offline->store(code, pin, std::move(who), 72));
    }
    // A failed ASSERT leaves only this helper, not the calling test, so after a timeout the test's
    // own expectations still run.
    void check(const QString& code, const QString& pin) {
        model.setOperatorCode(code);
        model.setPin(pin);
        model.submit();
        ASSERT_TRUE(eventually([&] { return !model.busy(); }));
    }

    domain::OperatorInfo supervisor = trelva::testing::sampleSupervisor();
    domain::OperatorInfo cashier = trelva::testing::sampleCashier();
    app::testing::TestApplication terminal;
    // Declared after the terminal, so it is destroyed first, while the services it was given
    // access to still exist.
    ApprovalDialogModel model;
    // The spies take the model's address, so they must be declared below it.
    QSignalSpy approved{&model, &ApprovalDialogModel::approved};
    QSignalSpy focus{&model, &ApprovalDialogModel::focusRequested};
};

TEST_F(ApprovalDialogModelTest, FieldsKeepDigitsAndEmptyFieldsAreRefusedWithoutACheck) {
    // Letters are dropped before the length is cut to six: the digits are 9001234, of which 900123
    // remain. Cutting the raw text first would leave only 900.
    model.setOperatorCode(QStringLiteral("9a0b0c1234"));
    EXPECT_EQ(model.operatorCode(), QStringLiteral("900123"));
    for (const auto& [code, pin] : {std::pair{QString(), QStringLiteral("135790")},
                                    std::pair{QStringLiteral("900"), QString()}}) {
        model.setOperatorCode(code);
        model.setPin(pin);
        model.submit();
        // Read straight after submit, without waiting, because an empty field is refused within
        // the call itself.
        EXPECT_FALSE(model.busy()) << "nothing is checked";
        EXPECT_EQ(model.errorText(), QStringLiteral("Informe o código e o PIN do supervisor."));
    }
    // No attempt was counted: five wrong PINs are still needed to lock the code.
    for (int left = 4; left >= 1; --left) {
        check(QStringLiteral("900"), QStringLiteral("000000"));
        EXPECT_EQ(model.errorText(),
                  approvalFailureMessage(builtInMessages(),
                                         {approval::Reason::Invalid, left, std::nullopt}));
    }
}

TEST_F(ApprovalDialogModelTest, TheRightSupervisorIsHandedToTheCaller) {
    check(QStringLiteral("900"), QStringLiteral("135790"));
    // An ASSERT, since reading the first signal's arguments below needs one to exist.
    ASSERT_EQ(approved.count(), 1);
    EXPECT_EQ(approved.at(0).at(0).toString(), supervisor.userId);
    EXPECT_EQ(approved.at(0).at(1).toString(), QStringLiteral("Bruna Lima"));
    EXPECT_EQ(model.errorText(), QString());
}

TEST_F(ApprovalDialogModelTest, ARefusalEmptiesThePinKeepsTheCodeAndFocusesThePin) {
    // The PIN is the cashier's correct one, so the refusal comes from the missing permission and
    // not from a wrong PIN.
    check(QStringLiteral("1234"), QStringLiteral("246810"));
    EXPECT_EQ(approved.count(), 0);
    EXPECT_EQ(model.errorText(), QStringLiteral("Este usuário não tem permissão para aprovar."));
    EXPECT_EQ(model.pin(), QString());
    EXPECT_EQ(model.operatorCode(), QStringLiteral("1234"));
    ASSERT_GE(focus.count(), 1);
    EXPECT_EQ(focus.last().at(0).toString(), QStringLiteral("pin"));

    // A short PIN is checked, not refused by the dialog.
    check(QStringLiteral("777"), QStringLiteral("1234"));
    // No credential was stored for 777. Getting this message, not the one for empty fields, shows
    // that the check ran.
    EXPECT_EQ(model.errorText(),
              QStringLiteral("Este supervisor ainda não entrou neste caixa. Peça para ele entrar "
                             "uma vez (F12) com conexão para liberar as aprovações aqui."));
    EXPECT_FALSE(model.busy());
}

TEST_F(ApprovalDialogModelTest, AStorageFailureShowsTheInternalErrorAndIsLogged) {
    // The wrong PIN's failed attempt cannot be recorded.
    terminal.vault.vault().failAll(platform::FakeVault::Operation::Write);
    // Drops earlier requests, so that the last one seen below belongs to this check.
    focus.clear();
    check(QStringLiteral("900"), QStringLiteral("000000"));
    EXPECT_EQ(approved.count(), 0);
    EXPECT_EQ(model.errorText(), QStringLiteral("Algo deu errado. Tente novamente."));
    EXPECT_EQ(model.pin(), QString());
    ASSERT_GE(focus.count(), 1);
    EXPECT_EQ(focus.last().at(0).toString(), QStringLiteral("pin"));
    EXPECT_FALSE(model.busy());
    EXPECT_TRUE(terminal.logger->contains(QStringLiteral("falha ao conferir a aprovação")));
}

TEST_F(ApprovalDialogModelTest, ClosingTheDialogDuringACheckIsSafe) {
    // On the heap, because it has to be deleted in the middle of a check, which the fixture's
    // model cannot be.
    auto* dialog = new ApprovalDialogModel;
    dialog->setAccess(terminal.access());
    QSignalSpy dialogApproved(dialog, &ApprovalDialogModel::approved);
    dialog->setOperatorCode(QStringLiteral("900"));
    dialog->setPin(QStringLiteral("135790"));
    dialog->submit();
    // Without a check still running at this point, the deletion below would prove nothing.
    ASSERT_TRUE(dialog->busy());
    delete dialog;
    // The check finishes on its own; nothing is told to the dialog that went away. The vault
    // answers in order: once a later lookup is answered, the dialog's check is in the queue, and
    // a later verification waits for it.
    await(terminal.services().offline->has(QStringLiteral("900")));
    await(terminal.services().offline->verify(QStringLiteral("900"), QStringLiteral("135790")));
    // Delivers what is still queued, so that a late approval would be counted before the spy is
    // read. The spy keeps its own list and can be read after the dialog is gone.
    trelva::testing::drainEvents();
    EXPECT_EQ(dialogApproved.count(), 0);
}

}  // namespace
