#pragma once

#include <memory>

#include "cash/CashDrawer.h"
#include "cash/CashReportPrinter.h"
#include "core/MessageCatalog.h"
#include "devices/PrinterLink.h"
#include "devices/PrinterSettings.h"
#include "sales/ReceiptPrinter.h"

namespace trelva::core {
class Logger;
}

namespace trelva::devices {

// The receipt as ESC/POS bytes over the configured link, one job at a time: a print asked for
// while another is on its way is refused as "printer_busy" rather than queued, so that a
// stalled printer never piles up copies.
class EscPosReceiptPrinter final : public sales::ReceiptPrinter {
public:
    EscPosReceiptPrinter(std::shared_ptr<PrinterLink> link, PrinterOptions options, bool autoPrint,
                         core::Logger& logger, QObject* parent = nullptr);

    bool autoPrint() const override { return m_autoPrint; }
    QCoro::Task<std::optional<QString>> print(sales::ReceiptView view) override;

private:
    std::shared_ptr<PrinterLink> m_link;
    PrinterOptions m_options;
    bool m_autoPrint;
    core::Logger& m_logger;
    const core::MessageCatalog m_messages = core::MessageCatalog::loadBuiltIn();
    bool m_busy = false;
};

// The printer for a configuration, over a network, a device or (on Windows) a spooler link; the
// network and device links give up after timeouts.totalMs.
std::unique_ptr<sales::ReceiptPrinter> createReceiptPrinter(const PrinterConfig& config,
                                                            core::Timers& timers,
                                                            core::Logger& logger,
                                                            PrinterTimeouts timeouts = {});

// What hangs on a configured printer: the receipt printer, the shift's reports and, when the
// settings say there is one, the cash drawer, all over one link that sends a job at a time.
struct PrinterDevices {
    std::unique_ptr<sales::ReceiptPrinter> receipts;
    std::unique_ptr<cash::CashReportPrinter> cashReports;
    std::unique_ptr<cash::CashDrawer> drawer;  // null without a drawer
};
PrinterDevices createPrinterDevices(const PrinterConfig& config, core::Timers& timers,
                                    core::Logger& logger, PrinterTimeouts timeouts = {});

}  // namespace trelva::devices
