/*
 * Turns a receipt view into printer bytes, block by block: header, items, sums and fiscal part,
 * then the cut. All blocks write to one EscPosWriter, whose alignment and bold stay in force until
 * changed, so each block switches back what it switched on. Fixed wording comes from the message
 * catalog, while amounts and sale lines arrive already formatted in the view. Optional lines are
 * left out when their text is empty.
 */
#include "EscPosReceipt.h"

#include <algorithm>

#include "core/MessageCatalog.h"
#include "devices/EscPosWriter.h"
#include "sales/ReceiptView.h"
#include "ui/QrMatrix.h"

namespace trelva::devices {

namespace {

QString text(const core::MessageCatalog& messages, const char* key) {
    return messages.text(QString::fromLatin1(key));
}

void writeHeader(EscPosWriter& out, const sales::ReceiptView& view) {
    out.align(Align::Center);
    out.bold(true);
    out.paragraph(view.storeName);
    out.bold(false);
    out.paragraph(view.saleLine);
    out.paragraph(view.terminalLine);
    if (!view.copyLine.isEmpty()) {
        out.bold(true);
        out.paragraph(view.copyLine);
        out.bold(false);
    }
    out.align(Align::Left);
    out.rule();
}

void writeItems(EscPosWriter& out, const sales::ReceiptView& view) {
    for (const auto& item : view.items) {
        out.paragraph(item.name);
        out.spread(QStringLiteral("  %1 x %2").arg(item.quantity, item.unitPrice), item.total);
    }
    out.rule();
}

void writeSums(EscPosWriter& out, const sales::ReceiptView& view,
               const core::MessageCatalog& messages) {
    const QString total = text(messages, "pdv:receipt.total");
    for (const auto& sum : view.sums) {
        // The total is recognised by its label alone, so the view's label has to equal the
        // catalog's text exactly; any difference prints the total without bold.
        const bool isTotal = sum.label == total;
        out.bold(isTotal);
        out.spread(sum.label, sum.amount);
    }
    out.bold(false);
    if (!view.cpfLine.isEmpty()) {
        out.paragraph(view.cpfLine);
    }
    out.rule();
}

void writeQr(EscPosWriter& out, const QString& address, const PrinterOptions& options) {
    const bool wide = options.columns >= 48;
    if (options.qr == QrPrinting::Native) {
        // The module size is fixed by the paper here and does not depend on how much the code
        // holds, unlike the raster branch below.
        out.nativeQr(address.toUtf8(), wide ? 6 : 4);
        // Ends the line after the native code; rasterQr() adds its own line feed, so the other
        // branch has no such call.
        out.feed();
        return;
    }
    const auto matrix = ui::encodeQr(address);
    if (!matrix) {
        return;  // the address is printed as text below the block anyway
    }
    // 576 dots across 80 mm paper, 384 across 58 mm; at most 6 dots a module.
    const int paperDots = wide ? 576 : 384;
    // The whole division keeps the picture within the paper. On 58 mm, 73 modules give 384 / 73 =
    // 5 dots, 365 in all; 33 modules would allow 11 and are held to 6.
    out.rasterQr(*matrix, std::clamp(paperDots / matrix->size(), 1, 6));
}

// The conditions are independent, not alternatives: a view with several of these flags set prints
// each of their blocks, in this order.
void writeFiscal(EscPosWriter& out, const sales::ReceiptView& view, const PrinterOptions& options,
                 const core::MessageCatalog& messages) {
    out.align(Align::Center);
    if (view.contingency) {
        out.bold(true);
        out.paragraph(text(messages, "pdv:receipt.fiscal.contingency"));
        out.bold(false);
        out.paragraph(text(messages, "pdv:receipt.fiscal.contingencyText"));
        if (!view.deadlineLine.isEmpty()) {
            out.bold(true);
            out.paragraph(view.deadlineLine);
            out.bold(false);
        }
    }
    if (view.authorized) {
        out.bold(true);
        out.paragraph(text(messages, "pdv:receipt.fiscal.authorized"));
        out.bold(false);
        out.paragraph(view.documentLine);
        out.paragraph(text(messages, "pdv:receipt.fiscal.key"));
        out.paragraph(view.accessKey);
        if (!view.protocolLine.isEmpty()) {
            out.paragraph(view.protocolLine);
        }
        if (!view.qrCodeUrl.isEmpty()) {
            writeQr(out, view.qrCodeUrl, options);
            out.paragraph(text(messages, "pdv:receipt.fiscal.qrLabel"));
        }
    }
    if (!view.rejectedLine.isEmpty()) {
        out.paragraph(view.rejectedLine);
    }
    if (view.pendingNormal) {
        out.paragraph(text(messages, "pdv:receipt.fiscal.pending"));
    }
    // On every printed receipt: the paper must never pass for a fiscal document.
    out.paragraph(text(messages, "pdv:receipt.fiscal.simulated"));
    out.align(Align::Left);
}

}  // namespace

// The reset has to come first, as it also selects the code page that the text bytes rely on, and
// the cut last, after the fiscal block.
QByteArray receiptBytes(const sales::ReceiptView& view, const PrinterOptions& options,
                        const core::MessageCatalog& messages) {
    EscPosWriter out(options.columns);
    out.initialise();
    writeHeader(out, view);
    writeItems(out, view);
    writeSums(out, view, messages);
    writeFiscal(out, view, options, messages);
    out.finish();
    return out.bytes();
}

}  // namespace trelva::devices
