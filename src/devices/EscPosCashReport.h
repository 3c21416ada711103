#pragma once

#include <QByteArray>
#include <memory>

#include "cash/CashReportPrinter.h"
#include "devices/EscPosReceipt.h"
#include "devices/PrinterLink.h"

namespace trelva::core {
class Logger;
}

namespace trelva::devices {

// The shift's report as ESC/POS bytes, laid out as the receipt is: the printer reset, code page
// 860, the title centred in bold with the header lines, each section's heading in bold over its
// rows (label left, value flush right) in the paper's columns, and a partial cut.
QByteArray cashReportBytes(const cash::CashReportView& view, const PrinterOptions& options);

// The shift's reports over the printer's shared link; a report asked for while another is on its
// way is refused as "printer_busy", as receipts are.
class EscPosCashReportPrinter final : public cash::CashReportPrinter {
public:
    EscPosCashReportPrinter(std::shared_ptr<PrinterLink> link, PrinterOptions options,
                            core::Logger& logger);
    QCoro::Task<std::optional<QString>> print(cash::CashReportView view) override;

private:
    std::shared_ptr<PrinterLink> m_link;
    PrinterOptions m_options;
    core::Logger& m_logger;
    // Shared with the printing coroutine, which may outlive the printer.
    std::shared_ptr<bool> m_busy = std::make_shared<bool>(false);
};

}  // namespace trelva::devices
