/*
 * Checks the receipt as it comes out on paper. A sample sale goes through receiptView and
 * receiptBytes, and the resulting ESC/POS bytes are read back into lines, styles, QR codes and
 * pictures, so the tests judge the print and not the commands. Individual tests change one part of
 * the sample, such as the names or the fiscal state, and most look at both paper widths, 48 and 32
 * columns. The code page tests come first because the layout depends on how characters are
 * replaced.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/MessageCatalog.h"
#include "devices/Cp860.h"
#include "devices/EscPosReceipt.h"
#include "sales/ReceiptDialogModel.h"
#include "sales/SaleService.h"
#include "support/EscPosReader.h"
#include "ui/QrDecoder.h"

using namespace trelva;
using domain::FiscalMode;
using domain::FiscalStatus;
using domain::PaymentMethod;
using trelva::testing::PrintedPaper;
using trelva::testing::readEscPos;

namespace {

// In December this zone is three hours behind UTC, so the sale completed at 13:05Z prints as
// 10:05.
const QString kZone = QStringLiteral("America/Sao_Paulo");
const QString kAccessKey = QStringLiteral("35261212345678000190650010000000071000000071");
const QString kQrAddress = QStringLiteral(
    "https://nfce.example/qrcode?p=35261212345678000190650010000000071000000071|2|1|1|"
    "5F3A0C");

// Loaded once, on first use, and shared by the tests. It is returned by const reference, so no
// test can change the texts for another.
const core::MessageCatalog& messages() {
    static const auto catalog = core::MessageCatalog::loadBuiltIn();
    return catalog;
}

TEST(Cp860, PortugueseLettersHaveTheirOwnBytesAndTheRestAPlainForm) {
    // Some expected strings are split in two, as in "\xA3" "car". A hex escape takes in as many
    // hex digits as follow it, so the c and a of "car" would otherwise become part of the number.
    const struct {
        const char* text;
        QByteArray bytes;
    } cases[] = {
        {"Pão de Açúcar",
         "P\x84o de A\x87\xA3"
         "car"},
        {"ÉÁÍÓÚÃÕÂÊÔÇÀ", "\x90\x86\x8B\x9F\x96\x8E\x99\x8F\x89\x8C\x80\x91"},
        {"nº 7, 2ª via", "n\xA7 7, 2\xA6 via"},
        {"Emitindo NFC-e…", "Emitindo NFC-e..."},
        {"Caixa 01 · Operador", "Caixa 01 \xFA Operador"},
        {"R$\u00A012,50", "R$ 12,50"},         // no-break space
        {"“aspas” — ‘x’", "\"aspas\" - 'x'"},  // typographic punctuation
        {"2 × 3", "2 x 3"},
        {"Crème brûlée à la Ÿ",
         "Cr\x8Ame brul\x82"
         "e \x85 la Y"},  // accent dropped only where missing
        {"ﬁno", "fino"},  // compatibility form
        {"日本 →", "?? ?"},
        {"a\x1B@b\nc", "a @b c"},  // never a printer command
    };
    for (const auto& c : cases) {
        // A character with its own byte keeps it (ã is 0x84). Otherwise a plainer form is tried:
        // "…" becomes three dots, Ÿ becomes Y, the ligature ﬁ becomes two letters. What has no
        // such form prints as "?". Control characters never get through: ESC and the line feed
        // both turn into spaces, so a product name cannot start a printer command or break a line.
        EXPECT_EQ(devices::toCp860(QString::fromUtf8(c.text)), c.bytes) << c.text;
    }
}

TEST(Cp860, EveryLetterOfPortugueseReadsBack) {
    // Includes ª and º, which are not accented letters but are common in Portuguese ordinals and
    // abbreviations.
    const QString letters = QStringLiteral("áàâãéêíóôõúüçÁÀÂÃÉÊÍÓÔÕÚÜÇªº");
    EXPECT_EQ(devices::fromCp860(devices::toCp860(letters)), letters);
}

// ---- the receipt on paper --------------------------------------------------------------------

domain::SaleItem itemOf(int n, qint64 unitCents, qint64 thousandths) {
    // Quantities are in thousandths: 2,000 is two units, so 125 cents give 125 * 2,000 / 1,000 =
    // 250. The integer division drops fractions of a cent; the sample avoids them by using whole
    // quantities.
    return {.productId = QStringLiteral("p%1").arg(n),
            .code = std::nullopt,
            .quantity = domain::Quantity{thousandths},
            .unitPriceCents = unitCents,
            .discountCents = 0,
            .totalCents = unitCents * thousandths / 1'000,
            .priceListId = QStringLiteral("list")};
}

// A complete note, with protocol, access key and QR address. Tests that need another outcome copy
// it and change the status.
domain::FiscalDocument authorisedDocument() {
    domain::FiscalDocument document;
    document.id = QStringLiteral("doc");
    document.saleId = QStringLiteral("sale");
    document.series = 1;
    document.number = 7;
    document.accessKey = kAccessKey;
    document.status = FiscalStatus::Authorized;
    document.issuedAt = QStringLiteral("2026-12-15T13:05:01.000Z");
    document.protocol = QStringLiteral("135260000000007");
    document.qrCodeUrl = kQrAddress;
    return document;
}

// Sale 7 of Padaria São João: two breads, a long-named cake, a discount, a debit with its NSU
// and cash with change, a CPF, and the NFC-e authorised.
sales::Receipt saleReceipt() {
    sales::Receipt receipt;
    auto& snapshot = receipt.snapshot;
    snapshot.number = 7;
    snapshot.storeName = QStringLiteral("Padaria São João");
    snapshot.terminalName = QStringLiteral("Caixa 01");
    snapshot.operatorName = QStringLiteral("Conceição");
    // In the same order as the sale's items below, and with the same product ids, p1 and p2. The
    // second name, at 45 characters, is too long for the 32-column paper and has to wrap there.
    snapshot.lines = {
        {QStringLiteral("p1"), QStringLiteral("Pão francês"), QStringLiteral("PF"), 1},
        {QStringLiteral("p2"), QStringLiteral("Bolo de fubá com goiabada cascão fatia grande"),
         QStringLiteral("BF"), 1}};
    auto& sale = snapshot.sale;
    // The amounts agree with one another: 250 + 1,890 is 2,140, less the discount of 140 is 2,000.
    // The payments give the same: 1,500 by debit plus 1,000 in cash less 500 of change. Change one
    // figure and the others must follow.
    sale.items = {itemOf(1, 125, 2'000), itemOf(2, 1'890, 1'000)};
    sale.discountCents = 140;
    sale.totalCents = 2'000;
    sale.payments = {{.method = PaymentMethod::Debit,
                      .amountCents = 1'500,
                      .changeCents = 0,
                      .nsu = QStringLiteral("100001"),
                      .authCode = std::nullopt,
                      .cardBrand = std::nullopt},
                     {.method = PaymentMethod::Cash,
                      .amountCents = 1'000,
                      .changeCents = 500,
                      .nsu = std::nullopt,
                      .authCode = std::nullopt,
                      .cardBrand = std::nullopt}};
    sale.customerCpf = QStringLiteral("52998224725");
    // Completion time in UTC. The printed date, the printed hour and the contingency deadline in
    // later tests are all worked out from it.
    sale.completedAt = QStringLiteral("2026-12-15T13:05:00.000Z");
    receipt.fiscal = domain::FiscalState{QStringLiteral("sale"),
                                         FiscalMode::Normal,
                                         FiscalStatus::Authorized,
                                         authorisedDocument(),
                                         {}};
    return receipt;
}

// Runs the whole path from receipt to paper, with only the printer options left to the caller.
PrintedPaper printed(const sales::Receipt& receipt, devices::PrinterOptions options) {
    return readEscPos(
        devices::receiptBytes(sales::receiptView(receipt, messages(), kZone), options, messages()));
}

bool hasLine(const PrintedPaper& paper, const QString& text) {
    // Compares whole lines, spaces included, so it also checks alignment.
    return paper.texts().contains(text);
}

TEST(EscPosReceipt, PaperCarriesTheSaleInItsColumns) {
    // The same view the printed bytes are made from. It supplies the access key and the sums, so
    // that this test does not repeat their formatting.
    const auto view = sales::receiptView(saleReceipt(), messages(), kZone);
    for (const int columns : {48, 32}) {
        SCOPED_TRACE(columns);
        const PrintedPaper paper = printed(saleReceipt(), {.columns = columns});
        ASSERT_TRUE(paper.problem.isEmpty()) << paper.problem.toStdString();
        EXPECT_TRUE(paper.reset);
        // The code table has to be selected, or the printer would show its own characters for the
        // bytes above 127.
        EXPECT_EQ(paper.codeTable, 3);  // code page 860
        EXPECT_TRUE(paper.partialCut);
        for (const auto& line : paper.lines) {
            // One character too many and the printer would wrap the line by itself, which would
            // spoil the columns.
            EXPECT_LE(line.text.size(), columns) << line.text.toStdString();
        }
        // Lines are joined and runs of spaces reduced to one, so a text that wraps on the narrow
        // paper is still found as a whole.
        const QString all = paper.texts().join(QLatin1Char(' ')).simplified();
        const auto contains = [&](const QString& text) {
            EXPECT_TRUE(all.contains(text.simplified())) << text.toStdString();
        };
        ASSERT_FALSE(paper.lines.isEmpty());
        EXPECT_EQ(paper.lines[0].text, QStringLiteral("Padaria São João"));
        EXPECT_TRUE(paper.lines[0].bold && paper.lines[0].centred);
        contains(QStringLiteral("Venda nº 000.007 · 15/12/2026 10:05"));
        contains(QStringLiteral("Caixa 01 · Operador: Conceição"));
        contains(QStringLiteral("Bolo de fubá com goiabada cascão fatia grande"));
        // Only the last two digits of 52998224725 are printed.
        contains(QStringLiteral("CPF: ***.***.***-25"));
        contains(QStringLiteral("NFC-e nº 7 · série 1"));
        contains(view.accessKey);
        contains(QStringLiteral("Protocolo 135260000000007"));
        contains(QStringLiteral("Documento simulado, sem valor fiscal."));
        // Quantity × unit price on the left, the line's total flush right.
        const QString breads = QStringLiteral("  2 x R$ 1,25");
        // 13 characters on the left and the 7 of "R$ 2,50" on the right leave 28 spaces on 48
        // columns and 12 on 32. The × of the view prints as x in this code page.
        EXPECT_TRUE(hasLine(paper, breads + QString(columns - breads.size() - 7, u' ') +
                                       QStringLiteral("R$ 2,50")));
        // Label and amount stand at opposite edges, with the gap filling the line to exactly the
        // paper's width.
        for (const auto& sum : view.sums) {
            const QString row = sum.label +
                                QString(columns - sum.label.size() - sum.amount.size(), u' ') +
                                sum.amount;
            EXPECT_TRUE(hasLine(paper, row)) << row.toStdString();
        }
        const auto total = std::find_if(paper.lines.begin(), paper.lines.end(), [](const auto& l) {
            return l.text.startsWith(QStringLiteral("Total "));
        });
        ASSERT_NE(total, paper.lines.end());
        EXPECT_TRUE(total->bold);
        // By default the code goes to the printer as data for it to draw, so the paper has a
        // payload and no picture.
        EXPECT_EQ(paper.qrPayloads, QList<QByteArray>{kQrAddress.toUtf8()});
        EXPECT_TRUE(paper.pictures.isEmpty());
    }
}

TEST(EscPosReceipt, LinesAreMeasuredAsPrintedInCodePage860) {
    // "…" prints as "..." and "€" as "EUR": measured before that, these lines overran the paper.
    auto receipt = saleReceipt();
    // 30 characters as typed, which would seem to fit either paper, but 72 columns once each "…"
    // takes three and the € becomes EUR.
    receipt.snapshot.storeName = QString(20, u'…') + QStringLiteral(" Empório €");
    receipt.snapshot.lines[1].name =
        QStringLiteral("Vinho ") + QString(14, u'…') + QStringLiteral(" €€€€€€€€€€ reserva");
    // 12 characters that print as 36 columns, more than the narrow paper holds by themselves.
    receipt.snapshot.operatorName = QString(12, u'€');
    for (const int columns : {48, 32}) {
        SCOPED_TRACE(columns);
        const PrintedPaper paper = printed(receipt, {.columns = columns});
        ASSERT_TRUE(paper.problem.isEmpty()) << paper.problem.toStdString();
        for (const auto& line : paper.lines) {
            EXPECT_LE(line.text.size(), columns) << line.text.toStdString();
        }
        // Joined with nothing in between, so a run of EUR split over two lines is still found.
        const QString all = paper.texts().join(QString());
        EXPECT_TRUE(all.contains(QStringLiteral("EUREUR"))) << all.toStdString();
    }
}

TEST(EscPosReceipt, RasterCodeReadsAsTheNfceAddress) {
    for (const int columns : {48, 32}) {
        const PrintedPaper paper =
            printed(saleReceipt(), {.columns = columns, .qr = devices::QrPrinting::Raster});
        ASSERT_TRUE(paper.problem.isEmpty()) << paper.problem.toStdString();
        EXPECT_TRUE(paper.qrPayloads.isEmpty());
        ASSERT_EQ(paper.pictures.size(), 1) << columns;
        // 48 columns are 576 dots and 32 are 384, which is 12 dots a column; a wider picture would
        // not fit the line.
        EXPECT_LE(paper.pictures[0].width(), columns == 48 ? 576 : 384);
        // The picture goes through a real QR decoder, so the test covers whether the code can be
        // read and not only whether something was drawn.
        EXPECT_EQ(trelva::testing::decodeQrCodes(paper.pictures[0]),
                  QList<QByteArray>{kQrAddress.toUtf8()})
            << columns;
    }
}

TEST(EscPosReceipt, FiscalBlockFollowsTheNote) {
    // The sample sale with another fiscal state in place of its own. Mode and status are separate:
    // a sale issued in contingency can be authorised later.
    const auto withFiscal = [](FiscalMode mode, FiscalStatus status,
                               std::optional<domain::FiscalDocument> document) {
        auto receipt = saleReceipt();
        receipt.fiscal =
            domain::FiscalState{QStringLiteral("sale"), mode, status, std::move(document), {}};
        return receipt;
    };
    // Still carries the protocol and the QR address of the authorised note. When the rejected
    // receipt leaves them out, it is because of the status and not because they were missing.
    auto rejected = authorisedDocument();
    rejected.status = FiscalStatus::Rejected;
    rejected.rejectionReason = QStringLiteral("Duplicidade de NF-e");
    const struct {
        const char* what;
        sales::Receipt receipt;
        // Texts that must be on the paper, and below them texts that must not be. The deadline of
        // the contingency rows, 16/12 at 10:05, is 24 hours after the sale's completion at 10:05
        // on the 15th.
        QStringList shown;
        QStringList absent;
    } cases[] = {
        {"contingency",
         withFiscal(FiscalMode::Contingency, FiscalStatus::ContingencyPending, std::nullopt),
         {QStringLiteral("EMITIDA EM CONTINGÊNCIA"), QStringLiteral("Sem conexão."),
          QStringLiteral("Transmitir até 16/12 às 10:05")},
         {QStringLiteral("NFC-e autorizada")}},
        {"contingency, transmitted since",
         withFiscal(FiscalMode::Contingency, FiscalStatus::Authorized, authorisedDocument()),
         {QStringLiteral("EMITIDA EM CONTINGÊNCIA"), QStringLiteral("NFC-e autorizada")},
         {QStringLiteral("Transmitir até")}},
        {"rejected",
         withFiscal(FiscalMode::Normal, FiscalStatus::Rejected, rejected),
         {QStringLiteral("NFC-e rejeitada: Duplicidade de NF-e")},
         {QStringLiteral("NFC-e autorizada"), QStringLiteral("Protocolo")}},
        {"pending",
         withFiscal(FiscalMode::Normal, FiscalStatus::Pending, std::nullopt),
         {QStringLiteral("NFC-e pendente:")},
         {QStringLiteral("NFC-e autorizada")}},
    };
    for (const auto& c : cases) {
        const PrintedPaper paper = printed(c.receipt, {.columns = 48});
        const QString all = paper.texts().join(QLatin1Char(' '));
        for (const auto& text : c.shown) {
            EXPECT_TRUE(all.contains(text)) << c.what << ": " << text.toStdString();
        }
        for (const auto& text : c.absent) {
            EXPECT_FALSE(all.contains(text)) << c.what << ": " << text.toStdString();
        }
        EXPECT_TRUE(all.contains(QStringLiteral("Documento simulado, sem valor fiscal.")))
            << c.what;
        // Only an authorised note has a code to scan, whether it was issued normally or
        // transmitted after a contingency.
        const bool authorised = c.receipt.fiscal->status == FiscalStatus::Authorized;
        EXPECT_EQ(paper.qrPayloads.size(), authorised ? 1 : 0) << c.what;
    }
}

TEST(EscPosReceipt, AContingencyDeadlineIsABoldCentredLineOnEitherPaper) {
    auto receipt = saleReceipt();
    // A contingency that has just begun: nothing has been transmitted, so the deadline still
    // applies.
    receipt.fiscal = domain::FiscalState::initial(QStringLiteral("sale"), FiscalMode::Contingency);
    for (const int columns : {48, 32}) {
        const PrintedPaper paper = printed(receipt, {.columns = columns});
        // Matches the full text of a line, so the deadline must stand alone and unbroken. Its 29
        // characters fit within the narrower paper's 32.
        const auto line =
            std::ranges::find(paper.lines, QStringLiteral("Transmitir até 16/12 às 10:05"),
                              &trelva::testing::PrintedLine::text);
        // Stops the test when the line is missing, because the checks below dereference the
        // iterator.
        ASSERT_NE(line, paper.lines.end()) << columns;
        EXPECT_TRUE(line->bold) << columns;
        EXPECT_TRUE(line->centred) << columns;
    }
}

}  // namespace
