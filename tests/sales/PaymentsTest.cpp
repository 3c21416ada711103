/*
 * Checks the payment rules of a sale and the simulated card and Pix devices, mostly with tables of
 * cases worked against a total of 10'000 cents. The rules are exercised as plain functions over
 * the list of entries taken so far: one sums up progress, one accepts or refuses the next payment,
 * one turns the finished list into the sale's payments with their change. The device tests await
 * each answer, and the last test looks at the devices the application's composition installs.
 */
#include <gtest/gtest.h>

#include "app/TestApplication.h"
#include "core/IdFactory.h"
#include "core/MessageCatalog.h"
#include "sales/Payments.h"
#include "sales/SimulatedPaymentDevices.h"
#include "support/Await.h"
#include "support/FakeTime.h"

using namespace trelva;
using namespace trelva::sales;
using domain::PaymentMethod;
using trelva::testing::await;
namespace refusals = payment_refusals;

namespace {

// The counter lives as long as the process, so entry ids differ between entries but depend on
// which tests ran before; no check should name a particular id.
PaymentEntry entry(PaymentMethod method, qint64 cents) {
    static int next = 0;
    return PaymentEntry{.entryId = QString::number(++next), .method = method, .amountCents = cents};
}

constexpr qint64 kHundredReais = 10'000;

class FixedIds final : public core::IdFactory {
public:
    // Repeats one id on each call, so a charge's id and payload can be compared with literals. It
    // cannot serve a test that needs two distinct ids.
    QString newId() override { return QStringLiteral("0193b1f0-0000-7000-8000-000000000001"); }
};

}  // namespace

TEST(Payments, MethodsComeInTheirFixedOrderWithTheirLabels) {
    // Array equality also compares positions, so reordering the methods fails here. The labels
    // below are matched by index and must follow the same order.
    const std::array expected{PaymentMethod::Cash,      PaymentMethod::Pix,
                              PaymentMethod::Debit,     PaymentMethod::Credit,
                              PaymentMethod::PosManual, PaymentMethod::Voucher};
    EXPECT_EQ(kPaymentMethods, expected);
    const auto catalog = core::MessageCatalog::loadBuiltIn();
    const char* labels[] = {"Dinheiro",        "Pix", "Débito", "Crédito", "Maquininha avulsa",
                            "Vale / Crediário"};
    for (std::size_t i = 0; i < kPaymentMethods.size(); ++i) {
        EXPECT_EQ(catalog.text(paymentMethodLabelKey(kPaymentMethods[i])),
                  QString::fromUtf8(labels[i]));
    }
}

TEST(Payments, ProgressCoversTheTotalWithChangeOnlyFromCash) {
    struct Case {
        const char* name;
        qint64 total;
        QList<PaymentEntry> entries;
        // Fields a case leaves out keep their defaults: "part paid" thereby expects no change and
        // an open sale.
        PaymentProgress progress;
    };
    // Change is the excess over the total, as long as the cash can cover it. Voucher 3000 plus
    // cash 10'000 makes 13'000, so 3000 goes back out of 10'000 in cash. With debit 9000, cash
    // 1000 and voucher 2000 the excess is 2000 but the cash just 1000: the payment is an invalid
    // overpay, with no change and not closed.
    const Case cases[] = {
        {"nothing paid",
         kHundredReais,
         {},
         {.totalCents = kHundredReais, .remainingCents = kHundredReais}},
        {"cash 200 on 100",
         kHundredReais,
         {entry(PaymentMethod::Cash, 20'000)},
         {.totalCents = kHundredReais,
          .paidCents = 20'000,
          .cashCents = 20'000,
          .changeCents = kHundredReais,
          .closed = true}},
        {"voucher 30 then cash 100",
         kHundredReais,
         {entry(PaymentMethod::Voucher, 3000), entry(PaymentMethod::Cash, kHundredReais)},
         {.totalCents = kHundredReais,
          .paidCents = 13'000,
          .cashCents = kHundredReais,
          .changeCents = 3000,
          .closed = true}},
        {"an excess larger than the cash",
         kHundredReais,
         {entry(PaymentMethod::Debit, 9000), entry(PaymentMethod::Cash, 1000),
          entry(PaymentMethod::Voucher, 2000)},
         {.totalCents = kHundredReais,
          .paidCents = 12'000,
          .cashCents = 1000,
          .invalidOverpay = true}},
        {"part paid",
         kHundredReais,
         {entry(PaymentMethod::Pix, 4000)},
         {.totalCents = kHundredReais, .paidCents = 4000, .remainingCents = 6000}},
        {"a total of 0 is never closed", 0, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(paymentProgress(c.total, c.entries), c.progress) << c.name;
    }
}

TEST(Payments, ValidateTakesTheFirstFailingRule) {
    struct Case {
        const char* name;
        QList<PaymentEntry> entries;
        PaymentCandidate candidate;
        // Empty means the candidate is accepted.
        std::optional<QLatin1StringView> refusal;
    };
    // Leaves nothing remaining, which lets the cases below set "already paid" against good and bad
    // amounts.
    const QList<PaymentEntry> covered{entry(PaymentMethod::Cash, kHundredReais)};
    // The amount is valid and below the remaining, so the NSU alone decides these cases.
    const auto posManual = [](std::optional<QString> nsu) {
        return PaymentCandidate{.method = PaymentMethod::PosManual, .amountCents = 100, .nsu = nsu};
    };
    // The order of the rules shows where a candidate breaks two of them: already paid comes before
    // the amount, and the amount before the NSU. Cash may exceed the remaining because it can give
    // change; debit may reach it exactly, as 6000 does after 4000 of the 10'000 is paid, but not
    // pass it. A blank NSU counts as missing, not as malformed, and 20 characters pass where 21 do
    // not.
    const Case cases[] = {
        {"cash over the remaining", {}, {.method = PaymentMethod::Cash, .amountCents = 12'000}, {}},
        {"debit over the remaining",
         {},
         {.method = PaymentMethod::Debit, .amountCents = 12'000},
         refusals::exceedsRemaining},
        {"debit of exactly the remaining",
         {entry(PaymentMethod::Cash, 4000)},
         {.method = PaymentMethod::Debit, .amountCents = 6000},
         {}},
        {"already paid wins over a bad amount",
         covered,
         {.method = PaymentMethod::Cash, .amountCents = 0},
         refusals::alreadyPaid},
        {"already paid, any amount",
         covered,
         {.method = PaymentMethod::Cash, .amountCents = 1},
         refusals::alreadyPaid},
        {"zero", {}, {.method = PaymentMethod::Cash, .amountCents = 0}, refusals::invalidAmount},
        {"negative",
         {},
         {.method = PaymentMethod::Pix, .amountCents = -5},
         refusals::invalidAmount},
        {"past the largest amount",
         {},
         {.method = PaymentMethod::Cash, .amountCents = 1'000'000'001},
         refusals::invalidAmount},
        {"bad amount wins over the NSU",
         {},
         {.method = PaymentMethod::PosManual, .amountCents = 0},
         refusals::invalidAmount},
        {"pos_manual 12AB", {}, posManual(QStringLiteral("12AB")), {}},
        {"pos_manual 12-AB", {}, posManual(QStringLiteral("12-AB")), refusals::nsuInvalid},
        {"pos_manual with 21 characters", {}, posManual(QString(21, u'7')), refusals::nsuInvalid},
        {"pos_manual with 20 characters", {}, posManual(QString(20, u'7')), {}},
        {"pos_manual without NSU", {}, posManual(std::nullopt), refusals::nsuRequired},
        {"pos_manual with a blank NSU", {}, posManual(QStringLiteral("  ")), refusals::nsuRequired},
        {"voucher needs no NSU", {}, {.method = PaymentMethod::Voucher, .amountCents = 100}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validatePayment(kHundredReais, c.entries, c.candidate), c.refusal) << c.name;
    }
}

TEST(Payments, SalePaymentsGiveTheChangeFromTheLastCashEntryBack) {
    struct Case {
        const char* name;
        QList<PaymentEntry> entries;
        QList<qint64> change;  // per entry, in the order taken
    };
    // Cash 5000 and 6000 exceed the total by 1000, which is taken from the second entry. In the
    // last case 8000 + 2000 + 500 exceeds it by 500, exactly the last cash entry, so that one is
    // given back whole and the first cash entry keeps a change of 0.
    const Case cases[] = {
        {"cash 50 then cash 60",
         {entry(PaymentMethod::Cash, 5000), entry(PaymentMethod::Cash, 6000)},
         {0, 1000}},
        {"voucher 30 then cash 100",
         {entry(PaymentMethod::Voucher, 3000), entry(PaymentMethod::Cash, kHundredReais)},
         {0, 3000}},
        {"change beyond the last cash entry",
         {entry(PaymentMethod::Cash, 8000), entry(PaymentMethod::Debit, 2000),
          entry(PaymentMethod::Cash, 500)},
         {0, 0, 500}},
    };
    for (const auto& c : cases) {
        const auto payments = salePayments(kHundredReais, c.entries);
        ASSERT_TRUE(payments.has_value()) << c.name;
        // The loop indexes the case's entries by the result's size, so a mismatch has to stop the
        // test here.
        ASSERT_EQ(payments->size(), c.entries.size()) << c.name;
        for (qsizetype i = 0; i < payments->size(); ++i) {
            EXPECT_EQ(payments->at(i).method, c.entries[i].method) << c.name;
            EXPECT_EQ(payments->at(i).amountCents, c.entries[i].amountCents) << c.name;
            EXPECT_EQ(payments->at(i).changeCents, c.change[i]) << c.name << " entry " << i;
        }
    }
    // 9000 leaves 1000 open, and a total of 0 is refused even though nothing is owed.
    EXPECT_EQ(salePayments(kHundredReais, {entry(PaymentMethod::Cash, 9000)}),
              std::unexpected(sale_errors::paymentsDoNotClose));
    EXPECT_EQ(salePayments(0, {}), std::unexpected(sale_errors::paymentsDoNotClose));
}

TEST(Payments, SalePaymentsCarryOnlyNonEmptyCardReferences) {
    auto card = entry(PaymentMethod::Credit, kHundredReais);
    card.nsu = QStringLiteral("100001");
    card.authCode = QStringLiteral("");
    card.cardBrand = QStringLiteral("VISA");
    const auto payments = salePayments(kHundredReais, {card});
    ASSERT_TRUE(payments.has_value());
    EXPECT_EQ(payments->at(0).nsu, QStringLiteral("100001"));
    EXPECT_EQ(payments->at(0).authCode, std::nullopt);
    EXPECT_EQ(payments->at(0).cardBrand, QStringLiteral("VISA"));
    // Reading the JSON back guards against a payment that can be written but is rejected when the
    // sale is loaded.
    EXPECT_TRUE(domain::Payment::fromJson(payments->at(0).toJson()).has_value())
        << "a sale record accepts what it produces";
}

TEST(SimulatedCardTerminal, NumbersItsApprovalsAndReturnsQueuedAnswersFirst) {
    SimulatedCardTerminal terminal;
    EXPECT_EQ(terminal.name(), QStringLiteral("TEF simulado"));
    struct Case {
        PaymentMethod method;
        std::optional<CardChargeAnswer> queued;
        CardChargeAnswer answer;
    };
    const Case cases[] = {
        {PaymentMethod::Debit, {}, CardApproved{"100001", "A00001", "VISA DEBITO"}},
        {PaymentMethod::Credit, CardRefused{CardRefusalReason::Timeout},
         CardRefused{CardRefusalReason::Timeout}},
        {PaymentMethod::Credit, {}, CardApproved{"100002", "A00002", "VISA"}},
        {PaymentMethod::Debit, {}, CardApproved{"100003", "A00003", "VISA DEBITO"}},
    };
    // One terminal serves the whole table, so the rows depend on their order. The queued timeout
    // uses up no number: the approval after it is 100002, directly following 100001.
    for (const auto& c : cases) {
        if (c.queued) {
            terminal.enqueue(*c.queued);
        }
        EXPECT_EQ(await(terminal.charge(500, c.method, QStringLiteral("sale-1"))), c.answer);
    }
    // The refused charge is recorded as well, which makes four requests for three approvals.
    ASSERT_EQ(terminal.requests().size(), 4);
    // The extra parentheses keep the commas inside the braces from being read as macro arguments.
    EXPECT_EQ(terminal.requests()[1],
              (SimulatedCardTerminal::Request{500, PaymentMethod::Credit, "sale-1"}));
    EXPECT_EQ(cardRefusalCode(CardRefusalReason::Unavailable), QLatin1StringView("unavailable"));
}

TEST(SimulatedPixProvider, ChargeNamesItsIdAndAmountAndLastsFiveMinutes) {
    core::FakeClock clock(1'765'800'000'000);
    // Ids and clock are declared before the provider built on them, so they are destroyed after
    // it.
    FixedIds ids;
    SimulatedPixProvider pix(ids, clock);
    const auto charge = await(pix.createCharge(1234));
    EXPECT_EQ(charge.amountCents, 1234);
    EXPECT_EQ(charge.id, QStringLiteral("0193b1f0-0000-7000-8000-000000000001"));
    EXPECT_EQ(charge.payload,
              QStringLiteral("PIX-SIMULADO|0193b1f0-0000-7000-8000-000000000001|1234"));
    // Five minutes are 300'000 ms on top of the clock's 1'765'800'000'000.
    EXPECT_EQ(charge.expiresAt, 1'765'800'300'000);
}

TEST(PaymentDevices, TheCompositionInstallsTheSimulatedOnesByDefault) {
    app::testing::TestApplication application;
    auto& services = application.services();
    ASSERT_NE(services.cardTerminal, nullptr);
    EXPECT_EQ(services.cardTerminal->name(), QStringLiteral("TEF simulado"));
    ASSERT_NE(services.pixProvider, nullptr);
    const auto charge = await(services.pixProvider->createCharge(100));
    EXPECT_EQ(charge.expiresAt, application.clock->nowMs() + 300'000);
    // In the text form of a UUID 14 characters come before the version digit: eight, a hyphen,
    // four and a hyphen.
    EXPECT_EQ(charge.id.mid(14, 1), QStringLiteral("7")) << "ids come from the UUIDv7 factory";
}
