#pragma once

#include <QByteArray>

namespace trelva::core {
class MessageCatalog;
}
namespace trelva::sales {
struct ReceiptView;
}

namespace trelva::devices {

// How the printer draws the NFC-e code: with its own QR command, or as a picture of the
// modules for printers that lack the command.
enum class QrPrinting { Native, Raster };

struct PrinterOptions {
    int columns = 48;  // 48 on 80 mm paper, 32 on 58 mm
    QrPrinting qr = QrPrinting::Native;
};

// The receipt as ESC/POS bytes: the printer reset, code page 860, the receipt laid out in the
// paper's columns, the NFC-e code and a partial cut.
QByteArray receiptBytes(const sales::ReceiptView& view, const PrinterOptions& options,
                        const core::MessageCatalog& messages);

}  // namespace trelva::devices
