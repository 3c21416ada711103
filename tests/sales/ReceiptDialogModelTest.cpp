/*
 * Checks what a sale's receipt shows and prints, from the number formats up to the dialog. The
 * first tests call the formatting functions and build view values from receipts made by hand, with
 * no services involved. The dialog tests complete a sale through the real services, open the model
 * on it and wait for its loaded, emitting or printing state before checking, since that work
 * finishes asynchronously. Offline sales are in contingency and stay as they are; online ones make
 * the dialog ask a development back office for the fiscal note. Printing goes to a loopback
 * printer whose jobs are read back as papers.
 */
#include <gtest/gtest.h>

#include "app/OnlineTerminalFixture.h"
#include "app/TestApplication.h"
#include "cash/CashSessionService.h"
#include "core/IdFactory.h"
#include "devices/EscPosReceiptPrinter.h"
#include "fiscal/FiscalService.h"
#include "sales/ReceiptDialogModel.h"
#include "sales/ReceiptTestSupport.h"
#include "sales/SaleService.h"
#include "sales/TestCartLines.h"
#include "support/EscPosReader.h"
#include "support/FakeTime.h"
#include "support/LoopbackPrinter.h"
#include "support/RecordingLogger.h"

using namespace trelva;
using domain::FiscalMode;
using domain::FiscalStatus;
using domain::PaymentMethod;
using trelva::testing::await;
using trelva::testing::eventually;

using sales::testing::completeSale;
using sales::testing::entry;
using sales::testing::kPriceList;
using sales::testing::lineOf;
using sales::testing::LoopbackReceiptPrinter;
using sales::testing::productId;

namespace {

// Three hours behind UTC on the dates used here, so 13:05Z is shown as 10:05.
const QString kZone = QStringLiteral("America/Sao_Paulo");
const QString kAccessKey = QStringLiteral("35261212345678000190650010000000071000000071");

// The catalog is loaded on first use and kept for the whole run, so the returned reference stays
// valid in each test.
const core::MessageCatalog& messages() {
    static const auto catalog = core::MessageCatalog::loadBuiltIn();
    return catalog;
}

// ---- formats ---------------------------------------------------------------------------------

TEST(ReceiptFormats, SaleNumberIsPaddedToSixDigitsWithAPointAfterTheThird) {
    // The point goes after the third digit and is no thousands separator: 1234 is padded to 001234
    // and becomes 001.234, while the seven digits of 1'234'567 are kept and read 123.4567.
    const struct {
        qint64 number;
        const char* shown;
    } cases[] = {{1, "000.001"},
                 {7, "000.007"},
                 {1234, "001.234"},
                 {999'999, "999.999"},
                 {1'234'567, "123.4567"}};
    for (const auto& c : cases) {
        EXPECT_EQ(sales::formatSaleNumber(c.number), QString::fromLatin1(c.shown)) << c.number;
    }
}

TEST(ReceiptFormats, AccessKeyReadsInElevenGroupsOfFour) {
    const QString grouped = sales::groupAccessKey(kAccessKey);
    const QStringList groups = grouped.split(QLatin1Char(' '));
    ASSERT_EQ(groups.size(), 11) << grouped.toStdString();
    for (const QString& group : groups) {
        EXPECT_EQ(group.size(), 4) << grouped.toStdString();
    }
    // Joining the groups again proves that grouping adds spaces without losing or moving a digit.
    EXPECT_EQ(groups.join(QString()), kAccessKey);
    // Three groups with the space after each make 15 characters.
    EXPECT_EQ(grouped.left(15), QStringLiteral("3526 1212 3456 "));
}

// ---- what the receipt shows, from a receipt value ---------------------------------------------

domain::SaleItem itemOf(int n, qint64 unitCents, qint64 thousandths = 1'000) {
    // Quantities count thousandths of a unit: 1875 cents × 2000 / 1000 gives 3750. The integer
    // division drops any fraction of a cent.
    const qint64 total = unitCents * thousandths / 1'000;
    return {.productId = productId(n),
            .code = std::nullopt,
            .quantity = domain::Quantity{thousandths},
            .unitPriceCents = unitCents,
            .discountCents = 0,
            .totalCents = total,
            .priceListId = kPriceList};
}

// The change is not worked out here; a caller that overpays in cash has to pass it, as in 10'000
// with 1'250 against a total of 8'750.
domain::Payment paymentOf(PaymentMethod method, qint64 cents, qint64 change = 0,
                          std::optional<QString> nsu = std::nullopt) {
    return {.method = method,
            .amountCents = cents,
            .changeCents = change,
            .nsu = std::move(nsu),
            .authCode = std::nullopt,
            .cardBrand = std::nullopt};
}

// Sale number 7, two lines named in the snapshot (50,00 and 2 × 18,75), without discount.
sales::Receipt receiptOf(QList<domain::Payment> payments, qint64 discountCents = 0) {
    sales::Receipt receipt;
    auto& snapshot = receipt.snapshot;
    snapshot.number = 7;
    snapshot.storeName = QStringLiteral("Adega Centro");
    snapshot.terminalName = QStringLiteral("Caixa 01");
    snapshot.operatorName = QStringLiteral("Ana");
    // The view finds a line's name by its product id, so these ids must match those of the items
    // below.
    snapshot.lines = {{productId(1), QStringLiteral("Vinho Tinto 750 ml"), QStringLiteral("V1"), 1},
                      {productId(2), QStringLiteral("Cerveja Lata"), QStringLiteral("C2"), 1}};
    auto& sale = snapshot.sale;
    sale.items = {itemOf(1, 5'000), itemOf(2, 1'875, 2'000)};
    sale.discountCents = discountCents;
    // 8'750 is the sum of the two items, 5'000 + 3'750, written out by hand: changing an item
    // means changing this figure and the amounts the tests expect.
    sale.totalCents = 8'750 - discountCents;
    sale.payments = std::move(payments);
    sale.completedAt = QStringLiteral("2026-12-15T13:05:00.000Z");
    // A starting state only; tests about the fiscal blocks replace it with their own.
    receipt.fiscal = domain::FiscalState::initial(QStringLiteral("sale"), FiscalMode::Contingency);
    return receipt;
}

// Expected rows in display order. The labels carry accents, hence the decoding from UTF-8.
QList<sales::ReceiptSumRow> rows(std::initializer_list<std::pair<const char*, const char*>> list) {
    QList<sales::ReceiptSumRow> out;
    for (const auto& [label, amount] : list) {
        out.append({QString::fromUtf8(label), QString::fromUtf8(amount)});
    }
    return out;
}

TEST(ReceiptView, HeaderAndItemsAsSold) {
    auto receipt = receiptOf({paymentOf(PaymentMethod::Cash, 8'750)});
    receipt.snapshot.lines.removeLast();  // a line whose name went missing shows its product id
    const auto view = sales::receiptView(receipt, messages(), kZone);
    EXPECT_EQ(view.storeName, QStringLiteral("Adega Centro"));
    EXPECT_EQ(view.saleLine, QStringLiteral("Venda nº 000.007 · 15/12/2026 10:05"));
    EXPECT_EQ(view.terminalLine, QStringLiteral("Caixa 01 · Operador: Ana"));
    // The second row falls back to the product id but keeps its quantity and prices, which come
    // from the sale's items and not from the snapshot's lines.
    EXPECT_EQ(view.items, (QList<sales::ReceiptItemRow>{
                              {QStringLiteral("Vinho Tinto 750 ml"), QStringLiteral("1"),
                               QStringLiteral("R$ 50,00"), QStringLiteral("R$ 50,00")},
                              {productId(2), QStringLiteral("2"), QStringLiteral("R$ 18,75"),
                               QStringLiteral("R$ 37,50")}}));
    EXPECT_EQ(view.cpfLine, QString());
}

TEST(ReceiptView, SumsShowDiscountAndChangeOnlyWhenThereAreAny) {
    // In the second case the cash row shows the 100,00 handed over and the change follows as a row
    // of its own. In the third, 87,50 less 8,75 leaves 78,75, which the debit of 50,00 and the
    // voucher of 28,75 cover exactly.
    const struct {
        const char* what;
        sales::Receipt receipt;
        QList<sales::ReceiptSumRow> sums;
    } cases[] = {
        {"exact cash: no discount, no change", receiptOf({paymentOf(PaymentMethod::Cash, 8'750)}),
         rows({{"Subtotal", "R$ 87,50"}, {"Total", "R$ 87,50"}, {"Dinheiro", "R$ 87,50"}})},
        {"cash 100,00 on 87,50: the amount given and the change",
         receiptOf({paymentOf(PaymentMethod::Cash, 10'000, 1'250)}),
         rows({{"Subtotal", "R$ 87,50"},
               {"Total", "R$ 87,50"},
               {"Dinheiro", "R$ 100,00"},
               {"Troco", "R$ 12,50"}})},
        {"a discount, a debit with its NSU and a voucher",
         receiptOf({paymentOf(PaymentMethod::Debit, 5'000, 0, QStringLiteral("100001")),
                    paymentOf(PaymentMethod::Voucher, 2'875)},
                   875),
         rows({{"Subtotal", "R$ 87,50"},
               {"Desconto", "R$ 8,75"},
               {"Total", "R$ 78,75"},
               {"Débito · NSU 100001", "R$ 50,00"},
               {"Vale / Crediário", "R$ 28,75"}})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sales::receiptView(c.receipt, messages(), kZone).sums, c.sums) << c.what;
    }
}

TEST(ReceiptView, FiscalBlocksFollowModeStatusAndDocument) {
    // Protocol, QR code address and rejection reason stay unset, so each case adds what its status
    // calls for. The rejected document keeps the gap on purpose: its line then ends in a dash.
    const auto documentWith = [](FiscalStatus status) {
        domain::FiscalDocument document;
        document.id = productId(90);
        document.saleId = productId(91);
        document.series = 1;
        document.number = 7;
        document.accessKey = kAccessKey;
        document.status = status;
        document.issuedAt = QStringLiteral("2026-12-15T13:05:01.000Z");
        return document;
    };
    auto authorized = documentWith(FiscalStatus::Authorized);
    authorized.protocol = QStringLiteral("135260000000007");
    authorized.qrCodeUrl = QStringLiteral("https://nfce.example/qrcode?p=1");
    auto rejected = documentWith(FiscalStatus::Rejected);

    struct Case {
        const char* what;
        domain::FiscalState state;
        // The expected flags: contingency follows the mode and so stays on after authorisation,
        // while pending needs both normal mode and a pending status. Contingency and authorized
        // can therefore be true together.
        bool contingency, pending, authorized;
        QString rejectedLine;
    };
    const auto state = [](FiscalMode mode, FiscalStatus status,
                          std::optional<domain::FiscalDocument> document = std::nullopt) {
        return domain::FiscalState{QStringLiteral("sale"), mode, status, std::move(document), {}};
    };
    const Case cases[] = {
        {"contingency, not yet transmitted: no pending line",
         state(FiscalMode::Contingency, FiscalStatus::ContingencyPending),
         true,
         false,
         false,
         {}},
        {"contingency later authorised",
         state(FiscalMode::Contingency, FiscalStatus::Authorized, authorized),
         true,
         false,
         true,
         {}},
        {"normal, pending after a failed attempt",
         state(FiscalMode::Normal, FiscalStatus::Pending),
         false,
         true,
         false,
         {}},
        {"normal, authorised",
         state(FiscalMode::Normal, FiscalStatus::Authorized, authorized),
         false,
         false,
         true,
         {}},
        {"normal, rejected without a reason",
         state(FiscalMode::Normal, FiscalStatus::Rejected, rejected), false, false, false,
         QStringLiteral("NFC-e rejeitada: —")},
    };
    for (const auto& c : cases) {
        auto receipt = receiptOf({paymentOf(PaymentMethod::Cash, 8'750)});
        receipt.fiscal = c.state;
        const auto view = sales::receiptView(receipt, messages(), kZone);
        EXPECT_EQ(view.contingency, c.contingency) << c.what;
        EXPECT_EQ(view.pendingNormal, c.pending) << c.what;
        EXPECT_EQ(view.authorized, c.authorized) << c.what;
        EXPECT_EQ(view.rejectedLine, c.rejectedLine) << c.what;
        // These lines have expected values only where a case carries the authorised document.
        if (c.authorized) {
            EXPECT_EQ(view.documentLine, QStringLiteral("NFC-e nº 7 · série 1")) << c.what;
            EXPECT_EQ(view.accessKey, sales::groupAccessKey(kAccessKey)) << c.what;
            EXPECT_EQ(view.protocolLine, QStringLiteral("Protocolo 135260000000007")) << c.what;
            EXPECT_EQ(view.qrCodeUrl, *authorized.qrCodeUrl) << c.what;
        }
    }
}

TEST(ReceiptView, AContingencyNoteWaitingShowsItsDeadlineOnTheStoresClock) {
    const auto state = [](FiscalMode mode, FiscalStatus status) {
        return domain::FiscalState{QStringLiteral("sale"), mode, status, std::nullopt, {}};
    };
    const auto waiting = state(FiscalMode::Contingency, FiscalStatus::ContingencyPending);
    // The deadline is 24 hours after completion, shown in the store's zone to the minute. For
    // example, 02:30Z on 15/12 is 23:30 on 14/12 in São Paulo, so the line says 15/12 at 23:30; in
    // Manaus, an hour further behind, it says 22:30. Dropping the seconds turns 13:05:42Z into
    // 10:05. A note already authorised, or one in normal mode, has no deadline line.
    const struct {
        const char* what;
        const char* completedAt;
        QString zone;
        domain::FiscalState state;
        QString line;
    } cases[] = {
        {"a day after the sale, at its minute", "2026-12-15T13:05:42.000Z", kZone, waiting,
         QStringLiteral("Transmitir até 16/12 às 10:05")},
        {"the store's day, not UTC's", "2026-12-15T02:30:00.000Z", kZone, waiting,
         QStringLiteral("Transmitir até 15/12 às 23:30")},
        {"another zone's store", "2026-12-15T02:30:00.000Z", QStringLiteral("America/Manaus"),
         waiting, QStringLiteral("Transmitir até 15/12 às 22:30")},
        {"into the new year", "2026-12-31T12:00:00.000Z", kZone, waiting,
         QStringLiteral("Transmitir até 01/01 às 09:00")},
        {"transmitted since",
         "2026-12-15T13:05:00.000Z",
         kZone,
         state(FiscalMode::Contingency, FiscalStatus::Authorized),
         {}},
        {"a normal note still pending",
         "2026-12-15T13:05:00.000Z",
         kZone,
         state(FiscalMode::Normal, FiscalStatus::Pending),
         {}},
    };
    for (const auto& c : cases) {
        auto receipt = receiptOf({paymentOf(PaymentMethod::Cash, 8'750)});
        receipt.snapshot.sale.completedAt = QString::fromLatin1(c.completedAt);
        receipt.fiscal = c.state;
        EXPECT_EQ(sales::receiptView(receipt, messages(), c.zone).deadlineLine, c.line) << c.what;
    }
}

// ---- the dialog over the real services -------------------------------------------------------

// A dialog model over the composition's services, opened on a sale.
struct OpenedReceipt {
    // The model is given a pointer to the source, so the source is declared first and destroyed
    // last.
    sales::ServiceReceiptSource source;
    sales::ReceiptDialogModel model;

    explicit OpenedReceipt(app::AppServices& services)
        : source(*services.sales, *services.fiscal, *services.logger) {
        model.setSource(&source);
        // Set by name through Qt's property system: a misspelt name would compile and leave the
        // model's zone unset. Both settings belong before open(), which starts the reading.
        model.setProperty("timeZone", kZone);
    }
    // Call it after loaded() has turned true; the view is dereferenced without a check.
    const QList<sales::ReceiptSumRow>& sums() const { return model.view()->sums; }
};

const cash::CashOperator kOfflineCashier{QStringLiteral("0193b1f0-0000-7000-8000-00000000c001"),
                                         QStringLiteral("Ana"), QStringList{"sale:create"}};
const QString kOfflineDevice = QStringLiteral("0193b1f0-0000-7000-8000-00000000de01");

TEST(ReceiptDialogOffline, AContingencySaleShowsItsBlockNoPendingLineAndAsksNothing) {
    app::testing::TestApplication terminal;
    // Cash 20,00, debit 30,00 and cash 50,00 on 87,50: the change goes to the last cash entry.
    const QString saleId =
        completeSale(terminal.services(), kOfflineDevice, kOfflineCashier,
                     {entry(PaymentMethod::Cash, 2'000),
                      entry(PaymentMethod::Debit, 3'000, QStringLiteral("100001")),
                      entry(PaymentMethod::Cash, 5'000)});
    OpenedReceipt receipt(terminal.services());
    // Emitting can come and go between two checks, so it is latched at each change instead of
    // being read once at the end.
    bool everEmitting = false;
    QObject::connect(&receipt.model, &sales::ReceiptDialogModel::viewChanged,
                     [&] { everEmitting = everEmitting || receipt.model.emitting(); });

    EXPECT_FALSE(receipt.model.loaded());
    receipt.model.open(saleId);
    ASSERT_TRUE(eventually([&] { return receipt.model.loaded(); }));

    // Payments appear one by one in the order taken, with the two cash entries kept apart.
    // Together they make 100,00, and the 12,50 over the total comes as a single change row at the
    // end.
    EXPECT_EQ(receipt.sums(), rows({{"Subtotal", "R$ 87,50"},
                                    {"Total", "R$ 87,50"},
                                    {"Dinheiro", "R$ 20,00"},
                                    {"Débito · NSU 100001", "R$ 30,00"},
                                    {"Dinheiro", "R$ 50,00"},
                                    {"Troco", "R$ 12,50"}}));
    const auto stored = await(terminal.services().sales->receipt(saleId));
    ASSERT_TRUE(stored);
    // The stored sale says which entry gave the change: none from the first cash payment, 1'250
    // cents from the last.
    EXPECT_EQ(stored->snapshot.sale.payments[0].changeCents, 0);
    EXPECT_EQ(stored->snapshot.sale.payments[2].changeCents, 1'250);
    // The first 16 characters end with the number; the date and time after it depend on when the
    // sale was completed.
    EXPECT_EQ(receipt.model.saleLine().left(16), QStringLiteral("Venda nº 000.001"));
    EXPECT_TRUE(receipt.model.showContingency());
    EXPECT_FALSE(receipt.model.showPending());
    EXPECT_FALSE(receipt.model.showAuthorized());
    EXPECT_FALSE(everEmitting) << "a contingency sale is not emitted from the receipt";
}

TEST(ReceiptDialogOffline, PrintingFailuresGiveTheirNoticeAndLeaveTheReceiptPrintable) {
    app::testing::TestApplication terminal;
    const QString saleId = completeSale(terminal.services(), kOfflineDevice, kOfflineCashier,
                                        {entry(PaymentMethod::Cash, 10'000)});
    // False leaves automatic printing off, so this test starts each print itself.
    LoopbackReceiptPrinter printer(false);
    OpenedReceipt receipt(terminal.services());
    EXPECT_FALSE(receipt.model.canPrint()) << "no printer: no print action";
    receipt.model.setPrinter(printer.printer.get());
    receipt.model.open(saleId);
    ASSERT_TRUE(eventually([&] { return receipt.model.loaded(); }));
    // Gives an automatic print the chance to start, without which the count of 0 connections would
    // prove nothing.
    trelva::testing::drainEvents();
    EXPECT_EQ(printer.device.connections(), 0) << "no automatic printing unless configured";

    // The order matters further down: the run without paper becomes papers[0] and the good one
    // papers[1].
    const struct {
        trelva::testing::LoopbackPrinter::Paper paper;
        const char* notice;
        bool failed;
    } cases[] = {
        {trelva::testing::LoopbackPrinter::Paper::Out,
         "Impressora sem papel. Troque a bobina e imprima de novo.", true},
        {trelva::testing::LoopbackPrinter::Paper::Present, "Cupom enviado à impressora.", false},
    };
    for (const auto& c : cases) {
        printer.device.setPaper(c.paper);
        ASSERT_TRUE(receipt.model.canPrint());
        receipt.model.sendToPrinter();
        // Checked before any events run, so the model must enter the printing state inside
        // sendToPrinter() itself. That is what blocks a second press of the button.
        EXPECT_TRUE(receipt.model.printing());
        EXPECT_FALSE(receipt.model.canPrint()) << "one print at a time";
        ASSERT_TRUE(eventually([&] { return !receipt.model.printing(); }));
        EXPECT_EQ(receipt.model.printNotice(), QString::fromUtf8(c.notice));
        EXPECT_EQ(receipt.model.printFailed(), c.failed);
        // Holds after the failure too, so the user can change the roll and try again.
        EXPECT_TRUE(receipt.model.canPrint());
    }
    // Both attempts reach the device as jobs, including the one that found no paper. The model may
    // finish before the device has recorded the last one, hence the wait.
    ASSERT_TRUE(eventually([&] { return printer.device.jobs().size() == 2; }));
    const auto papers = printer.papers();
    EXPECT_TRUE(papers[0].lines.isEmpty()) << "nothing printed without paper";
    const QStringList printed = papers[1].texts();
    // The product name has to be a text of its own on the paper, whereas the contingency heading
    // is looked for in the joined text and may be split between texts at a space.
    EXPECT_TRUE(printed.contains(QStringLiteral("Produto 1"))) << printed.join(u'\n').toStdString();
    EXPECT_TRUE(printed.join(u' ').contains(QStringLiteral("EMITIDA EM CONTINGÊNCIA")));
    EXPECT_TRUE(papers[1].partialCut);
    // One line for two prints: the failure is logged here and the success is not.
    ASSERT_EQ(printer.logger.lines().size(), 1);
    EXPECT_TRUE(printer.logger.contains(QStringLiteral("printer_no_paper")))
        << "the failure's code is logged readable: " << printer.logger.lines()[0].toStdString();

    // With the device off the connection itself is refused, which gets a different notice from the
    // paper failure and again leaves printing available.
    printer.device.switchOff();
    receipt.model.sendToPrinter();
    ASSERT_TRUE(eventually([&] { return !receipt.model.printing(); }));
    EXPECT_EQ(receipt.model.printNotice(),
              QStringLiteral("A impressora recusou a conexão. Verifique se está ligada e imprima "
                             "de novo."));
    EXPECT_TRUE(receipt.model.canPrint());
}

TEST(ReceiptDialogOffline, AnUnknownSaleLeavesTheDialogEmptyAndClosingTellsOnce) {
    app::testing::TestApplication terminal;
    OpenedReceipt receipt(terminal.services());
    int closed = 0;
    QObject::connect(&receipt.model, &sales::ReceiptDialogModel::closed, [&] { ++closed; });
    // The terminal was just created and has no sale under this id.
    receipt.model.open(productId(404));
    trelva::testing::drainEvents();
    await(terminal.services().sales->receipt(productId(404)));  // the model's read is done too
    trelva::testing::drainEvents();
    EXPECT_FALSE(receipt.model.loaded());
    EXPECT_EQ(receipt.model.items(), QVariantList());
    receipt.model.close();
    // The second call must be harmless: the signal has been sent and is not repeated.
    receipt.model.close();
    EXPECT_EQ(closed, 1);
}

// A terminal logged in online: its sales are completed in normal mode and the receipt asks the
// development back office for the note.
class ReceiptDialogOnline : public app::testing::OnlineTerminalFixture {
protected:
    void beforePairing() override {
        // Installed before the terminal is paired, so the count covers requests to the note's path
        // from the very start, whatever their outcome.
        m_backOffice->watchRequests([this](const backoffice::HttpRequest& request) {
            if (request.path == QLatin1String("/v1/fiscal/nfce")) {
                ++noteRequests;
            }
        });
    }
    // Pays the exact total in cash, so these receipts have no change row.
    QString sell() {
        return completeSale(services(), deviceId, cashier, {entry(PaymentMethod::Cash, 8'750)});
    }
    // Loaded alone is not enough, because the receipt is shown while its note is still being asked
    // for. The limit of 30 seconds leaves room for the exchange with the back office.
    bool settled(const sales::ReceiptDialogModel& model) {
        return eventually([&] { return model.loaded() && !model.emitting(); }, 30'000);
    }

    int noteRequests = 0;
};

TEST_F(ReceiptDialogOnline, ANormalSaleIsEmittedOnceWhileTheDialogSaysSoAndShowsItsNote) {
    const QString saleId = sell();
    OpenedReceipt receipt(services());
    // One value for each change signalled, since emitting is over again by the time the dialog has
    // settled.
    QList<bool> emittingSeen;
    QObject::connect(&receipt.model, &sales::ReceiptDialogModel::viewChanged,
                     [&] { emittingSeen.append(receipt.model.emitting()); });
    receipt.model.open(saleId);
    ASSERT_TRUE(settled(receipt.model));

    EXPECT_TRUE(emittingSeen.contains(true)) << "\"Emitindo NFC-e…\" while it is asked for";
    // Opening the dialog led to a single request, so loading and refreshing the view do not ask
    // for the note again.
    EXPECT_EQ(noteRequests, 1);
    EXPECT_TRUE(receipt.model.showAuthorized());
    EXPECT_FALSE(receipt.model.showPending());
    EXPECT_FALSE(receipt.model.showContingency());
    const auto state = await(services().fiscal->state(saleId));
    // Stops before the document is dereferenced when the note was not stored.
    ASSERT_TRUE(state && state->document);
    EXPECT_EQ(receipt.model.accessKey(), sales::groupAccessKey(state->document->accessKey));
    EXPECT_EQ(receipt.model.accessKey().split(QLatin1Char(' ')).size(), 11);
    EXPECT_EQ(receipt.model.qrCodeUrl(), state->document->qrCodeUrl.value_or(QString()));
    // The comparison above would also pass with both sides empty, so the address is required
    // separately.
    EXPECT_FALSE(receipt.model.qrCodeUrl().isEmpty());
}

TEST_F(ReceiptDialogOnline, AutomaticPrintingPrintsThePendingReceiptThenTheAuthorisedOne) {
    const QString saleId = sell();
    // True turns automatic printing on; nothing in this test calls sendToPrinter().
    LoopbackReceiptPrinter printer(true);
    OpenedReceipt receipt(services());
    // The printer has to be in place before open(), or the first, pending receipt would find none
    // to print on.
    receipt.model.setPrinter(printer.printer.get());
    receipt.model.open(saleId);
    ASSERT_TRUE(settled(receipt.model));
    // Settling covers the emission and not the paper, so the two jobs are waited for on their own,
    // and then the end of the last print.
    ASSERT_TRUE(eventually([&] { return printer.device.jobs().size() == 2; }, 30'000));
    ASSERT_TRUE(eventually([&] { return !receipt.model.printing(); }));
    EXPECT_EQ(receipt.model.printNotice(), QStringLiteral("Cupom enviado à impressora."));

    const auto papers = printer.papers();
    const auto state = await(services().fiscal->state(saleId));
    ASSERT_TRUE(state && state->document && state->document->qrCodeUrl);
    const QString pending = papers[0].texts().join(u' ');
    EXPECT_TRUE(pending.contains(QStringLiteral("NFC-e pendente"))) << pending.toStdString();
    // The pending receipt has no note yet and therefore no address to encode.
    EXPECT_TRUE(papers[0].qrPayloads.isEmpty());
    const QString authorised = papers[1].texts().join(u' ');
    EXPECT_TRUE(authorised.contains(QStringLiteral("NFC-e autorizada")))
        << authorised.toStdString();
    EXPECT_TRUE(authorised.contains(sales::groupAccessKey(state->document->accessKey)));
    // Comparing whole lists also proves there is one QR code on the paper and no more, holding the
    // address of the stored note byte for byte.
    EXPECT_EQ(papers[1].qrPayloads, QList<QByteArray>{state->document->qrCodeUrl->toUtf8()});
}

TEST_F(ReceiptDialogOnline, AFailedEmissionShowsThePendingLineOnceTheEmittingLineIsGone) {
    const QString saleId = sell();
    // Makes the back office answer one request for a note with 503. It is set after the sale and
    // before open(), so the dialog's own emission runs into it.
    const QJsonObject fault{{"path", "/v1/fiscal/nfce"}, {"status", 503}, {"count", 1}};
    ASSERT_EQ(admin("POST", "/admin/faults", fault).status, 201);
    OpenedReceipt receipt(services());
    QList<std::pair<bool, bool>> seen;  // (emitting, pending line) at each change
    QObject::connect(&receipt.model, &sales::ReceiptDialogModel::viewChanged, [&] {
        // Both flags are read at the same signal, as a screen bound to them would; read
        // separately, a moment showing both lines could be missed.
        seen.append({receipt.model.emitting(), receipt.model.showPending()});
    });
    receipt.model.open(saleId);
    ASSERT_TRUE(settled(receipt.model));

    EXPECT_TRUE(receipt.model.showPending());
    EXPECT_FALSE(receipt.model.showAuthorized());
    for (const auto& [emitting, pending] : seen) {
        EXPECT_FALSE(emitting && pending) << "never both lines at once";
    }
    // The failure leaves the stored state pending as well, so the line on the dialog matches what
    // the fiscal service holds.
    EXPECT_EQ(await(services().fiscal->state(saleId))->status, FiscalStatus::Pending);
}

TEST_F(ReceiptDialogOnline, ClosingDropsTheOutcomeButTheEmissionIsStored) {
    const QString saleId = sell();
    OpenedReceipt receipt(services());
    // Closed the moment the emission starts, as "Nova venda" pressed at once would.
    QObject::connect(&receipt.model, &sales::ReceiptDialogModel::viewChanged, [&] {
        // Closes the model from inside its own change signal, so close() has to cope with being
        // called while the model is still notifying.
        if (receipt.model.emitting()) {
            receipt.model.close();
        }
    });
    receipt.model.open(saleId);
    // Waits for the close and not for settled(): after closing, emitting stays true and settled()
    // would run into its time limit.
    ASSERT_TRUE(eventually([&] { return receipt.model.isClosed(); }, 30'000));

    // Queued behind the dialog's emission: returns once that one is stored, asking nothing.
    const auto stored = await(services().fiscal->emitNote(saleId));
    // Delivers whatever the finished emission still has queued for the model, so the checks below
    // see a late outcome being ignored and not one that has yet to arrive.
    trelva::testing::drainEvents();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, FiscalStatus::Authorized);
    EXPECT_FALSE(receipt.model.showAuthorized()) << "the outcome arrived after closing";
    EXPECT_TRUE(receipt.model.emitting()) << "nothing changed after closing";
}

}  // namespace
