/*
 * Drives the payment screen's model as a cashier would, by choosing a method, typing an amount and
 * pressing Enter, F10 or Esc, and checks the texts, entries and signals that come back. The
 * fixture opens a cash session in a real database, builds a sale of R$ 87,50 and starts the model
 * on it before each test. Card and Pix answers come from simulated devices, and time moves when a
 * test advances the fake timers. Tests that need a slow device build a second model next to the
 * fixture's one. Completed sales are read back through the sale service, so the stored record is
 * checked as well as the screen.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/TestApplication.h"
#include "cash/CashSession.h"
#include "core/IdFactory.h"
#include "sales/PaymentScreenModel.h"
#include "sales/SimulatedPaymentDevices.h"
#include "sales/TestCartLines.h"

using namespace trelva;
using namespace trelva::sales;
using domain::FiscalMode;
using domain::PaymentMethod;
using trelva::testing::await;
using trelva::testing::eventually;

using sales::testing::lineOf;

namespace {

const QString kNow = QStringLiteral("2026-12-15T13:00:00.000Z");
const QString kDevice = QStringLiteral("0193b1f0-0000-7000-8000-00000000de01");
const QString kCashier = QStringLiteral("0193b1f0-0000-7000-8000-00000000c001");
// The last two digits are the check digits. The same number ending in 24 serves below as the
// invalid one.
const QString kValidCpf = QStringLiteral("52998224725");

// Button indexes in the methods' order.
enum MethodKey { Cash = 0, Pix, Debit, Credit, PosManual, Voucher };

// A card terminal that answers only when the test's fake time reaches its delay, so that the
// screen can be looked at while it waits.
class SlowCardTerminal final : public CardTerminal {
public:
    explicit SlowCardTerminal(core::Timers& timers) : m_timers(timers) {}
    static constexpr qint64 kDelayMs = 5'000;
    QString name() const override { return QStringLiteral("TEF lento"); }
    QCoro::Task<CardChargeAnswer> charge(qint64, domain::PaymentMethod, QString) override {
        // Suspends on the fake timers, so the charge stays open until a test advances them by
        // 5'000 ms. No real time passes.
        co_await m_timers.sleep(kDelayMs);
        co_return CardApproved{QStringLiteral("777"), QStringLiteral("A1"), QStringLiteral("ELO")};
    }

private:
    core::Timers& m_timers;
};

// A Pix provider whose charge comes only when the test's fake time reaches its delay.
class SlowPixProvider final : public PixProvider {
public:
    SlowPixProvider(core::Timers& timers, PixProvider& inner) : m_timers(timers), m_inner(inner) {}
    static constexpr qint64 kDelayMs = 3'000;
    // Sleeps first and then asks the inner provider, so the charge is created at the end of the
    // delay, with the inner provider's own payload and expiry.
    QCoro::Task<PixCharge> createCharge(qint64 amountCents) override {
        co_await m_timers.sleep(kDelayMs);
        PixCharge charge = co_await m_inner.createCharge(amountCents);
        // Counted once the inner charge exists. A test can thus wait for an answer the model is
        // going to drop, which leaves no trace on the screen.
        ++answered;
        co_return charge;
    }
    int answered = 0;

private:
    core::Timers& m_timers;
    PixProvider& m_inner;
};

// The screen over the terminal's real sale service and database (offline, so contingency),
// the simulated devices and fake time.
class PaymentScreenModelTest : public ::testing::Test {
protected:
    // The constructor body runs after all members are built, so each test begins with the model
    // already showing m_sale.
    PaymentScreenModelTest() { m_model.start(m_sale); }

    app::AppServices& services() { return m_terminal.services(); }

    // Writes the session record straight to the ledger, with no event beside it, and returns its
    // id. It runs as the initialiser of m_session, before the sale that refers to it is built.
    QString openSession() {
        const cash::CashSession session{.id = services().idFactory->newId(),
                                        .deviceId = kDevice,
                                        .operatorUserId = kCashier,
                                        .operatorName = QStringLiteral("Ana"),
                                        .openingAmountCents = 10'000,
                                        .openedAt = kNow,
                                        .status = cash::CashSessionStatus::Open,
                                        .closedAt = {},
                                        .counted = {}};
        // Waits for the commit, because a completion looks for an open session on this terminal
        // and is refused without one.
        await(m_terminal.db().ledgerCommit(
            {.records = {cash::cashSessionRecord(session).toJson()}, .events = {}}));
        return session.id;
    }

    // Makes one cart line per amount, numbered from 1, under a fresh sale id: saleOf({8'750}) is a
    // single line of R$ 87,50. It reads m_session, so the session has to exist first.
    FinalizeRequest saleOf(std::initializer_list<qint64> lineCents) {
        FinalizeRequest sale{.saleId = services().sales->newSaleId(),
                             .deviceId = kDevice,
                             .cashSessionId = m_session,
                             .operatorUser = {kCashier, QStringLiteral("Ana"),
                                              QStringList{"sale:create", "sale:discount"}},
                             .storeName = QStringLiteral("Loja Centro"),
                             .terminalName = QStringLiteral("Caixa 01"),
                             .cart = {},
                             .payments = {}};
        int n = 0;
        for (const qint64 cents : lineCents)
            sale.cart.lines.append(lineOf(++n, cents));
        return sale;
    }

    // A second screen's services, online in the normal fiscal mode, with the given devices.
    PaymentScreenServices onlineWith(CardTerminal& card, PixProvider& pix) {
        // Holds the devices by reference, so a test declares its slow device before the model and
        // the model is destroyed first.
        return {.sales = *services().sales,
                .cardTerminal = card,
                .pixProvider = pix,
                .fiscalMode = [] { return FiscalMode::Normal; },
                .cloudReachable = [] { return true; },
                .clock = *m_terminal.clock,
                .timers = *m_terminal.timers,
                .logger = *m_terminal.logger};
    }

    // Chooses the method, types the amount (and NSU) and presses Enter.
    void pay(int method, qint64 cents, const QString& nsu = {}) {
        // Goes through the same setters as the screen. Cash and vouchers are entered by the time
        // this returns, while a card charge may still be running, so callers follow it with
        // settle().
        m_model.selectMethod(method);
        m_model.setAmountCents(cents);
        m_model.setNsuText(nsu);
        m_model.addPayment();
    }
    // A failed ASSERT leaves this helper and not the calling test, which then goes on to its own
    // checks.
    void settle() {
        ASSERT_TRUE(
            eventually([&] { return m_model.busyState() == PaymentScreenModel::Busy::None; }));
    }
    // Joins each row's label and amount as shown, for example "Dinheiro = R$ 100,00", so one
    // comparison covers order, texts and amounts.
    QStringList rowLabels() const {
        QStringList labels;
        for (const QVariant& row : m_model.entryRows())
            labels.append(row.toMap().value("label").toString() + " = " +
                          row.toMap().value("amount").toString());
        return labels;
    }

    // The order of these members matters: the session needs the application, the sale needs the
    // session, and the model needs the devices. The model stands last and so is destroyed first,
    // while what it refers to still exists.
    app::testing::TestApplication m_terminal;
    QString m_session = openSession();
    FinalizeRequest m_sale = saleOf({8'750});
    SimulatedCardTerminal m_card;
    SimulatedPixProvider m_pixProvider{*services().idFactory, *m_terminal.clock};
    // The model reads this and m_reachable through lambdas, so a test can change them after the
    // model has been built and started.
    FiscalMode m_mode = FiscalMode::Normal;
    bool m_reachable = true;
    PaymentScreenModel m_model{{.sales = *services().sales,
                                .cardTerminal = m_card,
                                .pixProvider = m_pixProvider,
                                .fiscalMode = [this] { return m_mode; },
                                .cloudReachable = [this] { return m_reachable; },
                                .clock = *m_terminal.clock,
                                .timers = *m_terminal.timers,
                                .logger = *m_terminal.logger}};
};

TEST_F(PaymentScreenModelTest, CashCoversTheTotalWithChangeShownBeforeAndAfter) {
    // Starting the screen proposes cash and the whole remaining amount, so an exact payment needs
    // no typing.
    EXPECT_EQ(m_model.amountCents(), 8'750);
    EXPECT_EQ(m_model.method(), PaymentMethod::Cash);
    m_model.setAmountCents(10'000);
    // R$ 100,00 against R$ 87,50 leaves 10'000 - 8'750 = 1'250 cents of change.
    EXPECT_EQ(m_model.changePreview(), QStringLiteral("Troco a devolver: R$ 12,50"));

    QSignalSpy focus(&m_model, &PaymentScreenModel::focusRequested);
    m_model.addPayment();
    EXPECT_EQ(rowLabels(), QStringList{"Dinheiro = R$ 100,00"});
    EXPECT_EQ(m_model.changeText(), QStringLiteral("R$ 12,50"));
    EXPECT_EQ(m_model.remainingText(), QStringLiteral("R$ 0,00"));
    // With nothing left to pay, the proposed amount falls to zero.
    EXPECT_EQ(m_model.amountCents(), 0);
    // The change is given: no preview any more, and the focus is back on the methods.
    EXPECT_EQ(m_model.changePreview(), QString());
    EXPECT_EQ(focus.takeLast().at(0).toString(), QStringLiteral("method"));

    // A cash amount within the remaining shows no preview.
    m_model.removeLast();
    // Removing the entry brings the remaining back to the full total, which is proposed again. It
    // equals the total, so there is no change to preview.
    EXPECT_EQ(m_model.amountCents(), 8'750);
    EXPECT_EQ(m_model.changePreview(), QString());
    m_model.selectMethod(Debit);
    m_model.setAmountCents(10'000);
    EXPECT_EQ(m_model.changePreview(), QString()) << "only cash gives change";
}

TEST_F(PaymentScreenModelTest, EachRefusalShowsItsTextAndLeavesTheEntriesAlone) {
    // Every case is tried with R$ 5,00 already entered and R$ 82,50 left to pay. An NSU made of
    // spaces counts as missing, not as malformed.
    const struct {
        const char* name;
        int method;
        qint64 cents;
        const char* nsu;
        const char* error;
    } cases[] = {
        {"card above the remaining", Debit, 10'000, "",
         "O valor passa do restante. Só dinheiro pode gerar troco."},
        {"zero", Cash, 0, "", "Informe um valor válido, por exemplo 50,00."},
        {"beyond the record's bound", Cash, 1'000'000'001, "",
         "Informe um valor válido, por exemplo 50,00."},
        {"machine without NSU", PosManual, 1'000, "   ", "Informe o NSU da maquininha."},
        {"machine with a dash", PosManual, 1'000, "12-AB",
         "NSU inválido: use letras e números, até 20 caracteres."},
        {"pix offline", Pix, 1'000, "", "Pix indisponível sem internet."},
    };
    // The Pix case needs the cloud to be unreachable. The other refusals do not depend on it.
    m_reachable = false;
    // Gives the refusals an entry to leave alone: the count must stay at one through all the
    // cases, where an empty list would prove less.
    pay(Voucher, 500);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pay(c.method, c.cents, QString::fromUtf8(c.nsu));
        EXPECT_EQ(m_model.errorText(), QString::fromUtf8(c.error));
        EXPECT_EQ(m_model.entries().size(), 1);
        EXPECT_FALSE(m_model.pixShown());
    }
    // The debit above the remaining was refused on the screen, so the terminal received no charge
    // for it.
    EXPECT_TRUE(m_card.requests().isEmpty());
    // The fiscal text follows the fiscal mode and not the connection: it still says normal
    // although the cloud is unreachable here.
    EXPECT_EQ(m_model.fiscalText(), QStringLiteral("NFC-e: emissão normal"));
    m_mode = FiscalMode::Contingency;
    EXPECT_EQ(m_model.fiscalText(), QStringLiteral("Sem conexão: NFC-e em contingência"));

    // Choosing a method clears the error; covering the total refuses any further payment.
    m_model.selectMethod(Cash);
    EXPECT_EQ(m_model.errorText(), QString());
    // 500 + 8'250 = 8'750 closes the total, so the next R$ 1,00 is refused even though it is cash,
    // which could otherwise give change.
    pay(Cash, 8'250);
    pay(Cash, 100);
    EXPECT_EQ(m_model.errorText(), QStringLiteral("O total já foi pago. Finalize a venda."));
}

TEST_F(PaymentScreenModelTest, CardAndMachinePaymentsAreLabelledWithTheirNsu) {
    pay(Debit, 2'000);
    // The card must have answered before the next payment, since a busy screen ignores method
    // changes and further payments.
    settle();
    // The spaces around the NSU are dropped before it is checked and stored, so the label shows
    // 12AB.
    pay(PosManual, 1'000, QStringLiteral(" 12AB "));
    pay(Voucher, 750);
    pay(Credit, 5'000);
    settle();
    // The four amounts add up to 2'000 + 1'000 + 750 + 5'000 = 8'750. The simulated terminal
    // numbers its own charges, so the credit gets 100002 although two other payments came in
    // between.
    EXPECT_EQ(
        rowLabels(),
        (QStringList{"Débito · NSU 100001 = R$ 20,00", "Maquininha avulsa · NSU 12AB = R$ 10,00",
                     "Vale / Crediário = R$ 7,50", "Crédito · NSU 100002 = R$ 50,00"}));
    ASSERT_EQ(m_card.requests().size(), 2);
    // The terminal is given the sale's id along with the amount and the method.
    EXPECT_EQ(m_card.requests()[0],
              (SimulatedCardTerminal::Request{2'000, PaymentMethod::Debit, m_sale.saleId}));
    EXPECT_EQ(m_model.entries()[0].authCode, QStringLiteral("A00001"));
    EXPECT_EQ(m_model.entries()[0].cardBrand, QStringLiteral("VISA DEBITO"));
    EXPECT_EQ(m_model.remainingText(), QStringLiteral("R$ 0,00"));
}

TEST_F(PaymentScreenModelTest, EachCardRefusalShowsItsMessageAndRecordsNothing) {
    const struct {
        CardRefusalReason reason;
        const char* text;
    } cases[] = {
        {CardRefusalReason::Declined, "Pagamento recusado pela maquininha."},
        {CardRefusalReason::Timeout, "A maquininha não respondeu a tempo."},
        {CardRefusalReason::Cancelled, "Cobrança cancelada na maquininha."},
        {CardRefusalReason::Unavailable, "Maquininha indisponível. Use a maquininha avulsa (5)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The queued answer is used up by the next charge, so each round sees its own refusal. The
        // earlier error does not linger, as the text compared is different every time.
        m_card.enqueue(CardRefused{c.reason});
        pay(Credit, 1'000);
        settle();
        EXPECT_EQ(m_model.errorText(), QString::fromUtf8(c.text));
        EXPECT_TRUE(m_model.entries().isEmpty());
    }
}

TEST_F(PaymentScreenModelTest, WhileTheCardTerminalWorksTheScreenIsBusy) {
    // Declared before the model that refers to it, so it is still there when the model is
    // destroyed.
    SlowCardTerminal slow(*m_terminal.timers);
    PaymentScreenModel model(onlineWith(slow, m_pixProvider));
    model.start(saleOf({1'000}));
    model.selectMethod(Debit);
    // No amount is typed: the proposed R$ 10,00 is charged. The call returns with the charge
    // suspended in the fake sleep, which lets the busy state be looked at.
    model.addPayment();
    EXPECT_EQ(model.busy(), QStringLiteral("tef"));
    EXPECT_EQ(model.addLabel(), QStringLiteral("Processando…"));
    EXPECT_EQ(model.tefWaitingText(), QStringLiteral("Aguardando a maquininha (TEF lento)…"));
    // Nothing else happens meanwhile: no method change, no second charge, no leaving.
    QSignalSpy back(&model, &PaymentScreenModel::backRequested);
    model.selectMethod(Cash);
    model.addPayment();
    model.escape();
    // F10 is ignored as well while the terminal works, so the sale cannot be completed with a
    // charge still open.
    model.functionKey(QStringLiteral("pay"));
    EXPECT_EQ(model.method(), PaymentMethod::Debit);
    EXPECT_EQ(back.count(), 0);

    // Wakes the terminal's coroutine. The model's own continuation may need the event loop, hence
    // the wait on the next line.
    m_terminal.timers->advance(SlowCardTerminal::kDelayMs);
    EXPECT_TRUE(eventually([&] { return model.idle(); }));
    EXPECT_EQ(model.entries().size(), 1);
    EXPECT_EQ(model.tefWaitingText(), QString());
    EXPECT_EQ(model.addLabel(), QStringLiteral("Adicionar pagamento"));
}

TEST_F(PaymentScreenModelTest, PixCountsDownToExpiryAndKeepsF10Away) {
    pay(Pix, 8'750);
    // The simulated provider answers at once, so the panel is up when pay() returns and there is
    // nothing to wait for.
    ASSERT_TRUE(m_model.pixShown());
    EXPECT_FALSE(m_model.idle());
    EXPECT_TRUE(m_model.pixPayload().startsWith(QStringLiteral("PIX-SIMULADO|")));
    EXPECT_EQ(m_model.pixStatus(), QStringLiteral("Aguardando pagamento Pix · expira em 05:00"));

    // F10 and the method keys do nothing while the charge is shown.
    QSignalSpy completed(&m_model, &PaymentScreenModel::saleCompleted);
    m_model.functionKey(QStringLiteral("pay"));
    m_model.selectMethod(Cash);
    // F10 with the total unpaid would normally show an error, so the empty text proves the key was
    // ignored and not merely refused.
    EXPECT_EQ(m_model.errorText(), QString());
    EXPECT_EQ(m_model.method(), PaymentMethod::Pix);

    QSignalSpy ticks(&m_model, &PaymentScreenModel::pixTimeChanged);
    m_terminal.timers->advance(1'000);
    EXPECT_EQ(ticks.count(), 1);
    EXPECT_EQ(m_model.pixTimeLeft(), QStringLiteral("04:59"));
    // At 1'500 ms the charge has 298.5 s left, but the text changes on whole-second ticks and so
    // stays at 04:59.
    m_terminal.timers->advance(500);  // between ticks the shown time stays
    EXPECT_EQ(m_model.pixTimeLeft(), QStringLiteral("04:59"));
    // 1'000 + 500 + 298'500 = 300'000 ms, exactly the five minutes of the charge. Expiry therefore
    // counts from the very moment the time runs out.
    m_terminal.timers->advance(298'500);
    EXPECT_TRUE(m_model.pixExpired());
    EXPECT_EQ(m_model.pixTimeLeft(), QStringLiteral("00:00"));
    EXPECT_EQ(m_model.pixStatus(), QStringLiteral("A cobrança Pix expirou. Gere outra."));
    // Once expired the countdown stops and confirming records nothing.
    EXPECT_EQ(m_terminal.timers->pending(), 0u);
    // An expired charge cannot be confirmed. The panel stays open so that the cashier can read
    // why.
    m_model.confirmPix();
    EXPECT_TRUE(m_model.pixShown());
    EXPECT_TRUE(m_model.entries().isEmpty());

    // Esc closes the panel; it does not leave the screen.
    QSignalSpy back(&m_model, &PaymentScreenModel::backRequested);
    // The sale was not completed either, as the zero count of saleCompleted shows at the end.
    m_model.escape();
    EXPECT_FALSE(m_model.pixShown());
    EXPECT_EQ(back.count(), 0);
    EXPECT_TRUE(m_model.idle());
    EXPECT_EQ(completed.count(), 0);
}

// The model must tell an answer it still wants from one it gave up on. The test cancels a charge
// that is under way, lets its answer arrive late, then asks for a new one and leaves.
TEST_F(PaymentScreenModelTest, EscWhileAPixChargeIsCreatedCancelsItAndStays) {
    SlowPixProvider slow(*m_terminal.timers, m_pixProvider);
    PaymentScreenModel model(onlineWith(m_card, slow));
    model.start(saleOf({1'000}));
    model.selectMethod(Pix);
    model.addPayment();
    ASSERT_FALSE(model.idle());
    QSignalSpy back(&model, &PaymentScreenModel::backRequested);
    QSignalSpy focus(&model, &PaymentScreenModel::focusRequested);
    model.escape();
    EXPECT_EQ(back.count(), 0) << "the first Esc cancels the charge, not the screen";
    // The screen is free at once, although the provider's coroutine is still asleep and will
    // answer later.
    EXPECT_TRUE(model.idle());
    ASSERT_EQ(focus.count(), 1);
    EXPECT_EQ(focus.takeFirst().at(0).toString(), QStringLiteral("amount"));

    // The charge that comes afterwards is dropped; the next Pix is asked for afresh.
    m_terminal.timers->advance(SlowPixProvider::kDelayMs);
    ASSERT_TRUE(eventually([&] { return slow.answered == 1; }));
    // answered goes up just before the provider returns, so the model's continuation may still be
    // queued. Running the events gives a late charge its chance to show before the next line
    // denies it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.pixShown());
    EXPECT_TRUE(model.idle());
    // Neither method nor amount is entered again: cancelling has kept Pix and the R$ 10,00 in
    // place.
    model.addPayment();
    m_terminal.timers->advance(SlowPixProvider::kDelayMs);
    EXPECT_TRUE(eventually([&] { return model.pixShown(); }));
    // The first Esc closes the Pix panel and the second leaves the screen, so backRequested comes
    // once.
    model.escape();
    model.escape();
    EXPECT_EQ(back.count(), 1);
}

TEST_F(PaymentScreenModelTest, AConfirmedPixIsRecordedWithTheChargeAmount) {
    pay(Pix, 3'000);
    // One minute of the five has passed, so the charge can still be confirmed.
    m_terminal.timers->advance(60'000);
    m_model.confirmPix();
    EXPECT_FALSE(m_model.pixShown());
    EXPECT_EQ(rowLabels(), QStringList{"Pix = R$ 30,00"});
    EXPECT_EQ(m_model.method(), PaymentMethod::Cash);
    // 8'750 - 3'000 = 5'750 cents remain. After the entry the screen goes back to cash and
    // proposes that amount.
    EXPECT_EQ(m_model.amountCents(), 5'750);
    EXPECT_EQ(m_terminal.timers->pending(), 0u) << "the countdown stops with the panel";
}

TEST_F(PaymentScreenModelTest, AnEleventhPaymentIsRefusedBeforeAnyDeviceIsAsked) {
    // Ten vouchers of R$ 1,00 leave R$ 77,50 unpaid, so the refusals that follow come from the
    // number of payments and not from a covered total.
    for (int i = 0; i < 10; ++i)
        pay(Voucher, 100);
    ASSERT_EQ(m_model.entries().size(), 10);
    for (const int method : {Cash, Debit, Pix}) {
        SCOPED_TRACE(method);
        pay(method, 100);
        EXPECT_EQ(m_model.errorText(),
                  QStringLiteral(
                      "Uma venda aceita no máximo 10 pagamentos. Remova um (Del) ou finalize."));
        EXPECT_EQ(m_model.entries().size(), 10);
    }
    // The limit is checked before a device is asked. Otherwise a customer could be charged for a
    // payment the sale cannot hold.
    EXPECT_TRUE(m_card.requests().isEmpty());
    EXPECT_FALSE(m_model.pixShown());
}

TEST_F(PaymentScreenModelTest, FinalizeStoresTheSaleWithTheCpfTypedHere) {
    // Nothing has been paid yet, so F10 is refused on the screen before anything is written.
    m_model.functionKey(QStringLiteral("pay"));
    EXPECT_EQ(m_model.errorText(), QStringLiteral("Os pagamentos ainda não fecham o total."));

    pay(Cash, 10'000);
    // The punctuation is added while typing: nine digits already show as 529.982.247.
    m_model.setCpfText(QStringLiteral("529982247"));
    EXPECT_EQ(m_model.cpfText(), QStringLiteral("529.982.247"));
    // Complete but with a wrong last digit, 24 in place of 25. Pressing F10 marks it and does not
    // complete the sale, though the total is covered.
    m_model.setCpfText(QStringLiteral("529.982.247-24"));
    QSignalSpy completed(&m_model, &PaymentScreenModel::saleCompleted);
    m_model.functionKey(QStringLiteral("pay"));
    EXPECT_TRUE(m_model.cpfInvalid());
    EXPECT_EQ(completed.count(), 0);
    m_model.setCpfText(kValidCpf);
    EXPECT_FALSE(m_model.cpfInvalid()) << "typing clears the mark";

    QSignalSpy cartChanged(&m_model, &PaymentScreenModel::cartChanged);
    m_model.functionKey(QStringLiteral("pay"));
    // The typed CPF goes into the cart when the sale is finalized, before the save has answered.
    // The owner hears of it through a single cartChanged, and the cart holds the bare digits.
    EXPECT_EQ(cartChanged.count(), 1);
    EXPECT_EQ(m_model.cart().customerCpf, kValidCpf);
    EXPECT_EQ(m_model.finalizeLabel(), QStringLiteral("Gravando…"));
    ASSERT_TRUE(eventually([&] { return completed.count() == 1; }));
    const QString saleId = completed.at(0).at(0).toString();
    // Busy until the owner replaces the screen.
    EXPECT_EQ(m_model.busy(), QStringLiteral("save"));

    // Reads the sale back from the store, which proves that the CPF and the R$ 12,50 of change
    // were recorded and not just shown.
    const auto receipt = await(services().sales->receipt(saleId));
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->snapshot.sale.customerCpf, kValidCpf);
    ASSERT_EQ(receipt->snapshot.sale.payments.size(), 1);
    EXPECT_EQ(receipt->snapshot.sale.payments[0].changeCents, 1'250);
}

TEST_F(PaymentScreenModelTest, ErasingTheCpfSellsWithoutTheOneFromTheSaleScreen) {
    auto sale = saleOf({8'750});
    // Stands for a customer already identified on the sale screen. Starting with this cart shows
    // the number formatted in the field.
    sale.cart = setCustomerCpf(sale.cart, kValidCpf);
    m_model.start(sale);
    EXPECT_EQ(m_model.cpfText(), QStringLiteral("529.982.247-25"));
    pay(Cash, 8'750);
    m_model.setCpfText({});
    QSignalSpy completed(&m_model, &PaymentScreenModel::saleCompleted);
    m_model.finalize();
    ASSERT_TRUE(eventually([&] { return completed.count() == 1; }));
    // An erased field removes the CPF from the cart altogether, leaving an empty optional and not
    // an empty text.
    EXPECT_FALSE(m_model.cart().customerCpf);
    const auto receipt = await(services().sales->receipt(completed.at(0).at(0).toString()));
    ASSERT_TRUE(receipt);
    EXPECT_FALSE(receipt->snapshot.sale.customerCpf);
}

TEST_F(PaymentScreenModelTest, AFailedCompletionKeepsTheEntriesAndSaysWhy) {
    // Each case alters an otherwise good sale before the screen starts on it, so the payment
    // closes and the refusal comes from the completion itself.
    const struct {
        const char* name;
        std::function<void(FinalizeRequest&)> change;
        const char* text;
    } cases[] = {
        {"no session here", [](auto& s) { s.cashSessionId = core::uuidV4(); },
         "Não há caixa aberto neste terminal."},
        {"discount beyond the operator's",
         [](auto& s) { s.cart = setDiscount(s.cart, PercentDiscount{5'000}, std::nullopt); },
         "O desconto precisa de aprovação do supervisor. Volte (Esc) e aplique o desconto de "
         "novo (F5)."},
        {"a record beyond its layout",
         [](auto& s) {
             // Adds 501 lines to the one already there, 502 in all, for a total of 8'750 + 501 x
             // 100 = 58'850 cents.
             for (int n = 0; n < 501; ++n)
                 s.cart.lines.append(lineOf(100 + n, 100));
         },
         "Não foi possível gravar a venda. Tente de novo."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sale = saleOf({8'750});
        c.change(sale);
        m_model.start(sale);
        // Pays the total of the altered cart. A fixed R$ 87,50 would not fit the discounted or the
        // lengthened sale, and the screen could stop before the completion.
        pay(Cash, cartTotals(sale.cart).totalCents);
        QSignalSpy completed(&m_model, &PaymentScreenModel::saleCompleted);
        m_model.finalize();
        // A failed completion frees the screen again, so settle() returns. After a successful one
        // it would stay busy with the save.
        settle();
        EXPECT_EQ(m_model.errorText(), QString::fromUtf8(c.text));
        EXPECT_EQ(m_model.entries().size(), 1);
        EXPECT_EQ(completed.count(), 0);
        EXPECT_EQ(m_model.finalizeLabel(), QStringLiteral("Finalizar venda"));
    }
}

TEST_F(PaymentScreenModelTest, EscGoesBackWithTheCartAsItWas) {
    auto sale = saleOf({8'750});
    sale.cart = setCustomerCpf(sale.cart, kValidCpf);
    m_model.start(sale);
    pay(Voucher, 1'000);
    // Erased in the field only. The cart keeps the CPF because the field is carried over when
    // finalizing, and Esc leaves before that.
    m_model.setCpfText({});
    QSignalSpy back(&m_model, &PaymentScreenModel::backRequested);
    QSignalSpy cartChanged(&m_model, &PaymentScreenModel::cartChanged);
    m_model.escape();
    EXPECT_EQ(back.count(), 1);
    EXPECT_EQ(cartChanged.count(), 0);
    EXPECT_EQ(m_model.cart(), sale.cart);

    // Shown again, the screen starts over: the entries went with the earlier showing.
    m_model.start(sale);
    // start() is used on the same model a second time here, so it has to clear what the earlier
    // showing left behind.
    EXPECT_TRUE(m_model.entries().isEmpty());
    EXPECT_EQ(m_model.amountCents(), 8'750);
}

// The keys are pressed in sequence on one model, so an ignored key must leave the method of the
// row before: 7, 0 and a all keep the cash chosen by 1. A digit picks the index one below it, as 2
// picks Pix at index 1.
TEST_F(PaymentScreenModelTest, DigitsSelectMethodsAndOtherKeysDoNothing) {
    const struct {
        const char* key;
        bool taken;
        PaymentMethod method;
    } cases[] = {
        {"2", true, PaymentMethod::Pix},       {"6", true, PaymentMethod::Voucher},
        {"1", true, PaymentMethod::Cash},      {"7", false, PaymentMethod::Cash},
        {"0", false, PaymentMethod::Cash},     {"a", false, PaymentMethod::Cash},
        {"5", true, PaymentMethod::PosManual},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(m_model.methodKey(QString::fromLatin1(c.key)), c.taken);
        EXPECT_EQ(m_model.method(), c.method);
    }
    // The last key taken was 5, the stand-alone machine, whose NSU has to be typed by hand.
    EXPECT_TRUE(m_model.nsuShown());
    QSignalSpy back(&m_model, &PaymentScreenModel::backRequested);
    // These function keys mean nothing on this screen: they must neither leave it nor put up an
    // error.
    for (const char* id : {"help", "discount", "customer", "closeCash", "switchOperator"})
        m_model.functionKey(QString::fromLatin1(id));
    EXPECT_EQ(back.count(), 0);
    EXPECT_EQ(m_model.errorText(), QString());
}

}  // namespace
