/*
 * Checks the list of a shift's sales from a single row up to the terminal's real services. Row
 * tests turn a built sale into display text; dialog tests drive the model over a canned source to
 * pin paging, selection and opening receipts. The service tests complete sales first, then build
 * the model over the open session, offline with contingency notes and online with pending ones.
 * Reads and retries finish asynchronously, so the tests wait with eventually for something to
 * happen and drain events before claiming that nothing more did.
 */
#include <gtest/gtest.h>

#include "app/OnlineTerminalFixture.h"
#include "app/TestApplication.h"
#include "cash/CashDesk.h"
#include "core/Timestamp.h"
#include "e2e/SampleShiftSales.h"
#include "fiscal/FiscalService.h"
#include "sales/ReceiptDialogModel.h"
#include "sales/ReceiptTestSupport.h"
#include "sales/ShiftSalesDialogModel.h"
#include "storage/LedgerRecord.h"

using namespace trelva;
using domain::FiscalMode;
using domain::FiscalStatus;
using domain::PaymentMethod;
using sales::NoteState;
using sales::testing::completeSale;
using sales::testing::entry;
using sales::testing::LoopbackReceiptPrinter;
using trelva::testing::await;
using trelva::testing::eventually;

namespace {

const QString kZone = QStringLiteral("America/Sao_Paulo");

// Loaded at the first call and shared by the row tests, which compare against its Portuguese
// texts.
const core::MessageCatalog& messages() {
    static const auto catalog = core::MessageCatalog::loadBuiltIn();
    return catalog;
}

domain::Payment paymentOf(PaymentMethod method, qint64 cents) {
    return {.method = method,
            .amountCents = cents,
            .changeCents = 0,
            .nsu = std::nullopt,
            .authCode = std::nullopt,
            .cardBrand = std::nullopt};
}

// Pads n with zeros to twelve decimal digits, so 7 ends in 000000000007 and different numbers give
// different IDs of the same length.
QString saleIdOf(int n) {
    return QStringLiteral("0193b1f0-0000-7000-8000-%1").arg(n, 12, 10, QChar('0'));
}

// Sale number n of two lines and 87,50, completed at 13:05 UTC plus n minutes.
sales::SessionSale saleOf(int n, std::optional<domain::FiscalState> fiscal = std::nullopt) {
    sales::SessionSale sale;
    sale.saleId = saleIdOf(n);
    sale.record.number = n;
    auto& completed = sale.record.sale;
    // Two default lines are enough for the item count. The total below is set by hand and doesn't
    // come from them.
    completed.items.resize(2);
    completed.totalCents = 8'750;
    // Cash comes twice on purpose: 5'000 + 2'000 + 1'750 makes the 8'750 total, yet the row must
    // name the method once, in the order of first use.
    completed.payments = {paymentOf(PaymentMethod::Cash, 5'000),
                          paymentOf(PaymentMethod::Debit, 2'000),
                          paymentOf(PaymentMethod::Cash, 1'750)};
    completed.completedAt =
        core::toIsoUtc(*core::parseIsoUtc("2026-12-15T13:05:00.000Z") + qint64{n} * 60'000);
    sale.fiscal = std::move(fiscal);
    return sale;
}

// ---- a row, from a sale ----------------------------------------------------------------------

TEST(ShiftSaleRow, ShowsNumberTimeInTheStoresZoneItemsTotalAndEachMethodOnce) {
    const auto row = sales::shiftSaleRow(saleOf(7), messages(), kZone);
    EXPECT_EQ(row.saleId, saleIdOf(7));
    EXPECT_EQ(row.number, QStringLiteral("000.007"));
    // Sale 7 is completed at 13:12 UTC, and São Paulo is three hours behind.
    EXPECT_EQ(row.time, QStringLiteral("10:12"));
    EXPECT_EQ(row.itemCount, 2);
    EXPECT_EQ(row.total, QStringLiteral("R$ 87,50"));
    EXPECT_EQ(row.payments, QStringLiteral("Dinheiro, Débito"));
}

TEST(ShiftSaleRow, TheNoteFollowsTheFiscalRecordAndOnlyAPendingNormalNoteIsRetried) {
    // Sets the status straight onto an initial state, without passing through the fiscal service.
    // A document is attached only when a reason is given, which lets a case be rejected with no
    // document at all.
    const auto stateOf = [](FiscalMode mode, FiscalStatus status,
                            std::optional<QString> reason = std::nullopt) {
        auto state = domain::FiscalState::initial(saleIdOf(1), mode);
        state.status = status;
        if (reason) {
            domain::FiscalDocument document;
            document.status = status;
            document.rejectionReason = reason;
            state.document = document;
        }
        return state;
    };
    // Mode and status decide together: a pending note can be retried in normal mode but not in
    // contingency mode. The reason stays empty except for a rejected note, which shows a dash when
    // no document holds one.
    const struct {
        const char* what;
        std::optional<domain::FiscalState> fiscal;
        NoteState note;
        const char* text;
        const char* reason;
        bool canRetry;
    } cases[] = {
        {"no fiscal record", std::nullopt, NoteState::None, "—", "", false},
        {"normal, pending", stateOf(FiscalMode::Normal, FiscalStatus::Pending), NoteState::Pending,
         "Pendente", "", true},
        {"normal, authorised", stateOf(FiscalMode::Normal, FiscalStatus::Authorized),
         NoteState::Authorized, "Autorizada", "", false},
        {"contingency, waiting", stateOf(FiscalMode::Contingency, FiscalStatus::ContingencyPending),
         NoteState::Contingency, "Contingência", "", false},
        {"contingency mode, pending: the server issues it",
         stateOf(FiscalMode::Contingency, FiscalStatus::Pending), NoteState::Pending, "Pendente",
         "", false},
        {"rejected with its reason",
         stateOf(FiscalMode::Normal, FiscalStatus::Rejected, QStringLiteral("Rejeição: NCM")),
         NoteState::Rejected, "Rejeitada", "Rejeição: NCM", false},
        {"rejected without a document", stateOf(FiscalMode::Normal, FiscalStatus::Rejected),
         NoteState::Rejected, "Rejeitada", "—", false},
        {"cancelled", stateOf(FiscalMode::Normal, FiscalStatus::Canceled), NoteState::Canceled,
         "Cancelada", "", false},
    };
    for (const auto& c : cases) {
        const auto row = sales::shiftSaleRow(saleOf(1, c.fiscal), messages(), kZone);
        EXPECT_EQ(row.note, c.note) << c.what;
        EXPECT_EQ(row.noteText, QString::fromUtf8(c.text)) << c.what;
        EXPECT_EQ(row.reason, QString::fromUtf8(c.reason)) << c.what;
        EXPECT_EQ(row.canRetry, c.canRetry) << c.what;
    }
}

// ---- the dialog's model over a source of canned sales ----------------------------------------

using trelva::testing::CannedShiftSales;
using trelva::testing::sampleShiftSaleId;

TEST(ShiftSalesDialog, TheKeysMoveWithinWhatWasReadAndTheNextPageIsReadAhead) {
    using Model = sales::ShiftSalesDialogModel;
    CannedShiftSales source(250);
    Model model;
    model.setSource(&source);
    // Sets how many rows a Page key covers; the expected positions below are worked out from these
    // 10.
    model.setProperty("pageRows", 10);
    EXPECT_EQ(model.currentIndex(), -1);
    int rowsWhenLoaded = 0;
    // Takes the row count at the moment the signal fires. Reading it after the wait could already
    // include the page that is read ahead.
    QObject::connect(&model, &Model::loadedChanged,
                     [&] { rowsWhenLoaded = model.sales()->count(); });
    model.open();
    ASSERT_TRUE(eventually([&] { return model.loaded(); }));
    EXPECT_EQ(rowsWhenLoaded, Model::kFirstPage) << "a short first page shows first";
    EXPECT_EQ(model.sales()->rows().first().number, QStringLiteral("000.250")) << "newest first";
    EXPECT_EQ(model.currentIndex(), 0);
    // The selection is already within kReadAhead rows of its end: the next page follows.
    ASSERT_TRUE(
        eventually([&] { return model.sales()->count() == Model::kFirstPage + Model::kPageSize; }));
    // Lets any further read start before the requests are compared, so that one page too many
    // would show up in the list.
    trelva::testing::drainEvents();
    // The first request has no starting point, the second names the oldest sale read so far.
    // Numbers run down from 250, so a first page of 30 rows, for example, would end at sale 221.
    EXPECT_EQ(source.asked,
              (QStringList{QString(), sampleShiftSaleId(250 - Model::kFirstPage + 1)}))
        << "each page from the last row read";

    // The presses run in order on one model, each starting where the last one ended: 0, 1, 11, 1,
    // and then 0 again, because ten rows up from 1 is held at the top.
    const struct {
        const char* key;
        std::function<void()> press;
        int current;
    } keys[] = {
        {"Up at the top", [&] { model.move(-1); }, 0},
        {"Down", [&] { model.move(1); }, 1},
        {"Page Down", [&] { model.moveByPage(1); }, 11},
        {"Page Up", [&] { model.moveByPage(-1); }, 1},
        {"Page Up past the top", [&] { model.moveByPage(-1); }, 0},
    };
    for (const auto& k : keys) {
        k.press();
        EXPECT_EQ(model.currentIndex(), k.current) << k.key;
    }
    EXPECT_EQ(source.asked.size(), 2) << "far from the end: nothing more is read";

    // Ten pages of ten rows move the selection from 0 to 100, near enough to the end of what was
    // read to start the third read.
    model.moveByPage(10);
    EXPECT_EQ(model.currentIndex(), 100);
    ASSERT_TRUE(eventually([&] { return model.sales()->count() == 230; }));
    // A move beyond the end stops at the last row read, 229 of 230, and doesn't wait for more.
    // Landing there starts the fourth read, which brings the remaining 20 sales; only then can the
    // same move reach 249.
    model.move(1'000);
    EXPECT_EQ(model.currentIndex(), 229) << "held within the rows read";
    ASSERT_TRUE(eventually([&] { return model.sales()->count() == 250; }));
    EXPECT_FALSE(model.hasMore());
    model.move(1'000);
    EXPECT_EQ(model.currentIndex(), 249);
    EXPECT_EQ(model.sales()->rows().last().number, QStringLiteral("000.001"));
    trelva::testing::drainEvents();
    EXPECT_EQ(source.asked.size(), 4) << "nothing is read past the last page";
}

TEST(ShiftSalesDialog, EnterOpensTheSelectedReceiptAndThePartialReadingNeedsItsAction) {
    CannedShiftSales source(3);
    sales::ShiftSalesDialogModel model;
    model.setSource(&source);
    model.openReceipt();
    EXPECT_EQ(model.receiptSaleId(), QString()) << "nothing selected yet";
    model.open();
    ASSERT_TRUE(eventually([&] { return model.loaded(); }));

    // The three sales are listed newest first, so index 1 is sale 2.
    model.move(1);
    model.openReceipt();
    EXPECT_EQ(model.receiptSaleId(), sampleShiftSaleId(2));
    model.move(1);
    model.openReceipt();
    EXPECT_EQ(model.receiptSaleId(), sampleShiftSaleId(2)) << "one receipt at a time";
    model.closeReceipt();
    EXPECT_EQ(model.receiptSaleId(), QString());

    EXPECT_FALSE(model.canPrintPartialReading());
    model.printPartialReading();  // no action given: nothing happens
    int printed = 0;
    // The source is taken away and given again after the action is set, so the expectations below
    // hold for an action that was already there when the model received its source.
    source.setPartialReading([&] { ++printed; });
    model.setSource(nullptr);
    model.setSource(&source);
    EXPECT_TRUE(model.canPrintPartialReading());
    model.printPartialReading();
    EXPECT_EQ(printed, 1);
}

TEST(ShiftSalesDialog, ClosingBeforeThePageArrivesShowsNothing) {
    CannedShiftSales source(3);
    sales::ShiftSalesDialogModel model;
    model.setSource(&source);
    // No events are run between open and close. Draining them afterwards gives a late page its
    // chance to arrive, and the model must still be unloaded and empty.
    model.open();
    model.close();
    trelva::testing::drainEvents();
    EXPECT_FALSE(model.loaded());
    EXPECT_EQ(model.sales()->count(), 0);
}

// ---- over the terminal's services ------------------------------------------------------------

const cash::CashOperator kCashier{QStringLiteral("0193b1f0-0000-7000-8000-00000000c001"),
                                  QStringLiteral("Ana"), QStringList{"sale:create"}};
const QString kDevice = QStringLiteral("0193b1f0-0000-7000-8000-00000000de01");

// The dialog's model over the workspace's source for the terminal's open session.
struct ShiftSalesOver {
    // The order of these members matters: the source is built with the desk and the model points
    // to the source, so the model is destroyed first and the desk last.
    cash::CashDesk desk;
    sales::ServiceShiftSalesSource source;
    sales::ShiftSalesDialogModel model;

    ShiftSalesOver(app::AppServices& services, const QString& deviceId,
                   const cash::CashOperator& cashier)
        : desk({*services.cash, *services.settings, *services.sync, *services.logger},
               {deviceId, QStringLiteral("Caixa 01"), kZone, cashier}),
          source(*services.sales, *services.fiscal, desk, deviceId, *services.logger) {
        // The session is read once, here. Sales that should be listed must therefore be completed,
        // and their session open, before this object is built.
        desk.setSession(await(services.cash->current(deviceId)));
        model.setSource(&source);
        model.setProperty("timeZone", kZone);
    }
    bool open() {
        model.open();
        return eventually([&] { return model.loaded(); });
    }
    // Gives the number of rows when the sale isn't listed, so row() may be called only for a sale
    // that the list has read.
    int rowOf(const QString& saleId) {
        const auto& rows = model.sales()->rows();
        return static_cast<int>(std::ranges::find(rows, saleId, &sales::ShiftSaleRow::saleId) -
                                rows.begin());
    }
    // The reference points into the list's own rows. Copy what must outlast an update, as the
    // retry test does with the sale number.
    const sales::ShiftSaleRow& row(const QString& saleId) {
        return model.sales()->rows().at(rowOf(saleId));
    }
};

TEST(ShiftSalesOffline, ListsTheOpenSessionsSalesNewestFirst) {
    app::testing::TestApplication terminal;
    auto& services = terminal.services();
    QStringList sold;
    // Each sale comes to R$ 87,50. The first is paid with 100,00 in cash and so has change; the
    // last splits 30,00 and 57,50 over two methods, which the row names in the order they were
    // paid.
    const QList<QList<sales::PaymentEntry>> payments = {
        {entry(PaymentMethod::Cash, 10'000)},
        {entry(PaymentMethod::Pix, 8'750)},
        {entry(PaymentMethod::Debit, 3'000, QStringLiteral("100001")),
         entry(PaymentMethod::Cash, 5'750)}};
    for (const auto& paid : payments) {
        // Prepending keeps the IDs newest first, the order in which the list is expected to show
        // them.
        sold.prepend(completeSale(services, kDevice, kCashier, paid));
        terminal.clock->advance(90'000);
    }
    // A sale of another session is not this shift's.
    const auto session = await(services.cash->current(kDevice));
    ASSERT_TRUE(session);
    // Copies the stored record of the newest sale and changes nothing but its ID and session. If
    // it turned up as a fourth row, the list would not be selecting by session.
    auto other = await(terminal.db().ledgerGet(sold.first()));
    ASSERT_TRUE(other);
    other->insert("id", saleIdOf(99));
    other->insert("cashSessionId", saleIdOf(98));
    await(terminal.db().ledgerCommit({.records = {*other}, .events = {}}));

    ShiftSalesOver shift(services, kDevice, kCashier);
    ASSERT_TRUE(shift.open());
    const auto& rows = shift.model.sales()->rows();
    ASSERT_EQ(rows.size(), 3);
    QStringList ids;
    QStringList summary;
    for (const auto& row : rows) {
        ids.append(row.saleId);
        summary.append(QStringList{row.number, QString::number(row.itemCount), row.total,
                                   row.payments, row.noteText}
                           .join(QStringLiteral(" | ")));
    }
    EXPECT_EQ(ids, sold);
    EXPECT_EQ(summary, (QStringList{"000.003 | 2 | R$ 87,50 | Débito, Dinheiro | Contingência",
                                    "000.002 | 2 | R$ 87,50 | Pix | Contingência",
                                    "000.001 | 2 | R$ 87,50 | Dinheiro | Contingência"}));
    // The expected time comes from the stored completion time, so the test does not depend on
    // where the terminal's clock starts.
    const auto stored = await(services.sales->receipt(sold.first()));
    EXPECT_EQ(rows.first().time,
              core::formatStoreTime(*core::parseIsoUtc(stored->snapshot.sale.completedAt), kZone));
    EXPECT_EQ(shift.model.currentIndex(), 0);
    EXPECT_FALSE(shift.model.canRetry()) << "a contingency note is the server's to issue";
}

TEST(ShiftSalesOffline, TheReceiptOpenedFromTheListPrintsOnlyOnCtrlPAsASecondCopy) {
    app::testing::TestApplication terminal;
    const QString saleId =
        completeSale(terminal.services(), kDevice, kCashier, {entry(PaymentMethod::Cash, 10'000)});
    LoopbackReceiptPrinter printer(true);  // automatic printing on: a copy still waits for Ctrl+P
    sales::ServiceReceiptSource source(*terminal.services().sales, *terminal.services().fiscal,
                                       *terminal.services().logger);
    // Opens the receipt in a fresh model each time and returns how many jobs that added. The
    // printer is shared between calls, hence the difference from the count before.
    const auto printedBy = [&](bool copy, bool askToPrint) {
        sales::ReceiptDialogModel receipt;
        receipt.setSource(&source);
        receipt.setCopy(copy);
        receipt.setPrinter(printer.printer.get());
        const auto before = printer.device.jobs().size();
        receipt.open(saleId);
        EXPECT_TRUE(eventually([&] { return receipt.loaded(); }));
        // An automatic print may start just after loading. Without draining events first, the wait
        // below could see printing() still false and end too early.
        trelva::testing::drainEvents();
        EXPECT_TRUE(eventually([&] { return !receipt.printing(); }));
        if (askToPrint) {
            receipt.sendToPrinter();
            // Waits for the job to arrive before waiting for printing to end: right after the
            // request, printing() alone can't tell a finished job from one not yet begun. The
            // model must also be done before it goes out of scope.
            EXPECT_TRUE(eventually([&] { return printer.device.jobs().size() > before; }));
            EXPECT_TRUE(eventually([&] { return !receipt.printing(); }));
        }
        return printer.device.jobs().size() - before;
    };

    EXPECT_EQ(printedBy(true, false), 0) << "a copy prints nothing by itself";
    EXPECT_EQ(printedBy(true, true), 1);
    const auto copy = printer.papers().last();
    const QStringList lines = copy.texts();
    ASSERT_TRUE(lines.contains(QStringLiteral("2ª via"))) << lines.join(u'\n').toStdString();
    EXPECT_LT(lines.indexOf(QStringLiteral("Caixa 01 · Operador: Ana")),
              lines.indexOf(QStringLiteral("2ª via")))
        << "under the header";
    // The lines are joined first, so the sale number is found wherever it stands in a longer line.
    EXPECT_TRUE(lines.join(u' ').contains(QStringLiteral("Venda nº 000.001")));
    EXPECT_TRUE(copy.partialCut);

    EXPECT_EQ(printedBy(false, false), 1) << "the receipt after a sale prints by itself";
    EXPECT_FALSE(printer.papers().last().texts().contains(QStringLiteral("2ª via")));
}

// A terminal logged in online: its sales are completed in normal mode, their notes pending
// until asked for, and the development back office answers.
class ShiftSalesOnline : public app::testing::OnlineTerminalFixture {
protected:
    // Installs the counter before the terminal pairs, so that no note request can go uncounted.
    // Other paths are ignored, since pairing and syncing talk to the same server.
    void beforePairing() override {
        m_backOffice->watchRequests([this](const backoffice::HttpRequest& request) {
            if (request.path == QLatin1String("/v1/fiscal/nfce")) {
                ++noteRequests;
            }
        });
    }
    QString sell() {
        return completeSale(services(), deviceId, cashier, {entry(PaymentMethod::Cash, 8'750)});
    }
    // A failed ASSERT ends this helper alone, not the test that called it; the test is still
    // marked as failed.
    void fault(const QJsonObject& json) {
        ASSERT_EQ(admin("POST", "/admin/faults", json).status, 201);
    }
    // The note a server sends when the state refuses it.
    QJsonObject rejection(const QString& saleId) const {
        return backoffice::testing::fiscalNote(saleId, FiscalStatus::Rejected).toJson();
    }

    // Counts from before pairing onwards. A test that wants the requests of one action must set it
    // to zero first.
    int noteRequests = 0;
};

TEST_F(ShiftSalesOnline, APendingNoteIsAskedForOnceAtATimeAndItsRowShowsTheOutcome) {
    const struct {
        const char* what;
        std::optional<QJsonObject> fault;
        const char* note;
        const char* notice;
        bool canRetryAfter;
    } cases[] = {
        {"the server authorises it", std::nullopt, "Autorizada", "NFC-e da venda {n} autorizada.",
         false},
        {"the server fails",
         QJsonObject{{"path", "/v1/fiscal/nfce"}, {"status", 503}, {"count", 1}}, "Pendente",
         "A NFC-e da venda {n} continua pendente. Tente de novo mais tarde.", true},
    };
    // Both cases run on the same terminal, so the second list also holds the first sale. The new
    // sale is still the one selected, because it is the newest.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString saleId = sell();
        if (c.fault) {
            // Set after the sale and before the retry, and limited to one answer, so it is the
            // retry's request that meets the 503.
            fault(*c.fault);
        }
        ShiftSalesOver shift(services(), deviceId, cashier);
        ASSERT_TRUE(shift.open());
        ASSERT_EQ(shift.model.currentIndex(), shift.rowOf(saleId)) << "the newest is selected";
        const QString number = shift.row(saleId).number;
        EXPECT_EQ(shift.row(saleId).noteText, QStringLiteral("Pendente"));
        ASSERT_TRUE(shift.model.canRetry());
        // From here the count covers the retry alone. It must end at 1 even when the server fails,
        // which shows that neither the second press nor the failure sends another request.
        noteRequests = 0;

        shift.model.retry();
        EXPECT_TRUE(shift.model.retrying());
        EXPECT_FALSE(shift.model.canRetry()) << "one at a time";
        // The row itself must also report that it is being retried, through the role its view
        // reads, and not just the model as a whole.
        EXPECT_TRUE(shift.model.sales()
                        ->data(shift.model.sales()->index(shift.rowOf(saleId)),
                               sales::ShiftSalesList::RetryingRole)
                        .toBool());
        EXPECT_EQ(shift.model.notice(),
                  QStringLiteral("Enviando a NFC-e da venda %1…").arg(number));
        shift.model.retry();  // pressed again meanwhile: ignored
        ASSERT_TRUE(eventually([&] { return !shift.model.retrying(); }, 30'000));

        EXPECT_EQ(noteRequests, 1);
        EXPECT_EQ(shift.row(saleId).noteText, QString::fromUtf8(c.note));
        EXPECT_EQ(shift.model.notice(), QString::fromUtf8(c.notice).replace("{n}", number));
        EXPECT_EQ(shift.model.canRetry(), c.canRetryAfter);
        // Compares the row with a fresh read of the stored state, so a row updated on screen but
        // not saved would fail.
        EXPECT_EQ(sales::noteState(await(services().fiscal->state(saleId))), shift.row(saleId).note)
            << "the row shows what the fiscal service stored";
    }
}

TEST_F(ShiftSalesOnline, ARejectedNoteShowsItsReasonAndIsNotRetried) {
    const QString saleId = sell();
    // The fault answers with status 200 and a refused note as its body, so this is a valid reply
    // that settles the note, unlike the 503 that leaves it pending. The body carries the sale's
    // ID, so the sale must come first.
    fault({{"path", "/v1/fiscal/nfce"}, {"status", 200}, {"body", rejection(saleId)}});
    ShiftSalesOver shift(services(), deviceId, cashier);
    ASSERT_TRUE(shift.open());
    shift.model.retry();
    ASSERT_TRUE(eventually([&] { return !shift.model.retrying(); }, 30'000));

    EXPECT_EQ(shift.row(saleId).noteText, QStringLiteral("Rejeitada"));
    EXPECT_EQ(shift.model.currentReason(), QStringLiteral("Rejeição: NCM inexistente"));
    EXPECT_EQ(shift.model.notice(),
              QStringLiteral("NFC-e da venda 000.001 rejeitada: Rejeição: NCM inexistente"));
    EXPECT_FALSE(shift.model.canRetry());

    // Opened again later: read from the ledger, the reason is still there.
    ShiftSalesOver again(services(), deviceId, cashier);
    ASSERT_TRUE(again.open());
    EXPECT_EQ(again.model.currentReason(), QStringLiteral("Rejeição: NCM inexistente"));
}

TEST_F(ShiftSalesOnline, TheReceiptOfAPendingSaleOpenedAsACopyAsksForNothing) {
    const QString saleId = sell();
    sales::ServiceReceiptSource source(*services().sales, *services().fiscal, *services().logger);
    sales::ReceiptDialogModel receipt;
    receipt.setSource(&source);
    receipt.setCopy(true);
    receipt.open(saleId);
    ASSERT_TRUE(eventually([&] { return receipt.loaded(); }));
    // Gives an unwanted request time to start. The count has run since before pairing, so zero
    // also means that completing the sale asked for no note.
    trelva::testing::drainEvents();
    EXPECT_TRUE(receipt.showPending());
    EXPECT_FALSE(receipt.emitting());
    EXPECT_EQ(noteRequests, 0) << "the list's retry is where a note is asked for again";
}

}  // namespace
