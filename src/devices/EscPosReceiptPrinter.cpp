/*
 * Prints receipts over a printer link and builds the links and devices a configuration asks for.
 * linkTo() picks the transport from the target's kind. createReceiptPrinter() gives that link to
 * one receipt printer, while createPrinterDevices() wraps it once and shares it among receipts,
 * reports and drawer. A print builds its bytes, waits for the link and reports the outcome, with a
 * busy flag held across the wait.
 */
#include "EscPosReceiptPrinter.h"

#include <QPointer>

#include "core/Logger.h"
#include "devices/EscPosCashDrawer.h"
#include "devices/EscPosCashReport.h"
#include "devices/EscPosReceipt.h"
#include "sales/ReceiptView.h"

#ifdef Q_OS_WIN
#include "devices/WindowsSpooler.h"
#endif

namespace trelva::devices {

// The logger is held by reference and must outlive the printer.
EscPosReceiptPrinter::EscPosReceiptPrinter(std::shared_ptr<PrinterLink> link,
                                           PrinterOptions options, bool autoPrint,
                                           core::Logger& logger, QObject* parent)
    : sales::ReceiptPrinter(parent),
      m_link(std::move(link)),
      m_options(options),
      m_autoPrint(autoPrint),
      m_logger(logger) {}

QCoro::Task<std::optional<QString>> EscPosReceiptPrinter::print(sales::ReceiptView view) {
    if (m_busy) {
        co_return QStringLiteral("printer_busy");
    }
    m_busy = true;
    // The printer can be destroyed while the job is on its way. This guard tells so afterwards,
    // and the local copy of the link keeps the link alive until the send returns.
    const QPointer<EscPosReceiptPrinter> self(this);
    const std::shared_ptr<PrinterLink> link = m_link;
    const auto error = co_await link->send(receiptBytes(view, m_options, m_messages));
    // With the printer gone, neither the busy flag nor the logger member may be touched, so the
    // coroutine ends without a code.
    if (!self) {
        co_return std::nullopt;
    }
    m_busy = false;
    co_return jobOutcome(error, m_logger, QStringLiteral("impressão do cupom falhou"));
}

namespace {

// Only Windows has a spooler; elsewhere a printer name never reads as a target, and a
// configuration made for Windows finds no printer.
std::unique_ptr<PrinterLink> spoolerLink(const QString& printerName) {
#ifdef Q_OS_WIN
    // The name is converted and captured by value, so the link does not depend on the caller's
    // string.
    return std::make_unique<BlockingPrinterLink>(
        [name = printerName.toStdWString()](const QByteArray& bytes) -> std::optional<PrintError> {
            const auto failure = sendRawToSpooler(
                name, std::string_view(bytes.constData(), size_t(bytes.size())), L"Cupom");
            if (!failure) {
                return std::nullopt;
            }
            // Only a failure to open the printer counts as unreachable; a failure at any other
            // step is reported as a failed write.
            return failure->step == SpoolerFailure::Step::Open ? PrintError::Unreachable
                                                               : PrintError::WriteFailed;
        });
#else
    Q_UNUSED(printerName);
    return std::make_unique<BlockingPrinterLink>(
        [](const QByteArray&) -> std::optional<PrintError> { return PrintError::Unreachable; });
#endif
}

std::unique_ptr<PrinterLink> linkTo(const PrinterTarget& target, core::Timers& timers,
                                    PrinterTimeouts timeouts) {
    switch (target.kind) {
        case PrinterTarget::Kind::Tcp:
            return std::make_unique<TcpPrinterLink>(target.host, target.port, timers, timeouts);
        case PrinterTarget::Kind::Device:
            return std::make_unique<DevicePrinterLink>(target.path, timeouts);
        case PrinterTarget::Kind::Spooler:
            return spoolerLink(target.name);
    }
    // Reached only when kind holds none of the listed values; it is then treated as a spooler
    // name.
    return spoolerLink(target.name);
}

}  // namespace

std::unique_ptr<sales::ReceiptPrinter> createReceiptPrinter(const PrinterConfig& config,
                                                            core::Timers& timers,
                                                            core::Logger& logger,
                                                            PrinterTimeouts timeouts) {
    // Here the link has a single user, whose busy flag already keeps its jobs apart, so it goes in
    // without the serial wrapper.
    return std::make_unique<EscPosReceiptPrinter>(linkTo(config.target, timers, timeouts),
                                                  config.options, config.autoPrint, logger);
}

PrinterDevices createPrinterDevices(const PrinterConfig& config, core::Timers& timers,
                                    core::Logger& logger, PrinterTimeouts timeouts) {
    // The receipt and report printers each have their own busy flag and the drawer has none, so
    // those flags cannot keep a receipt, a report and a pulse apart. The common wrapper does that,
    // which is why all three must get this same pointer.
    const auto link = std::make_shared<SerialPrinterLink>(linkTo(config.target, timers, timeouts));
    PrinterDevices devices{
        .receipts =
            std::make_unique<EscPosReceiptPrinter>(link, config.options, config.autoPrint, logger),
        .cashReports = std::make_unique<EscPosCashReportPrinter>(link, config.options, logger),
        .drawer = nullptr};
    if (config.drawer) {
        devices.drawer = std::make_unique<EscPosCashDrawer>(link, *config.drawer);
    }
    return devices;
}

}  // namespace trelva::devices
