/*
 * Prints receipts by turning each view into printer bytes and sending them over a link. The
 * factory picks that link from the configured target, TCP or a device path, and the printer then
 * owns it. Jobs aren't queued: one at a time is sent.
 */
#include "EscPosReceiptPrinter.h"

#include <QJsonObject>
#include <QPointer>

#include "app/EscPosReceipt.h"
#include "core/Logger.h"
#include "sales/ReceiptDialogModel.h"

namespace trelva::app {

EscPosReceiptPrinter::EscPosReceiptPrinter(std::unique_ptr<PrinterLink> link,
                                           PrinterOptions options, bool autoPrint,
                                           core::Logger& logger, QObject* parent)
    : sales::ReceiptPrinter(parent),
      m_link(std::move(link)),
      m_options(options),
      m_autoPrint(autoPrint),
      m_logger(logger) {}

QCoro::Task<std::optional<QString>> EscPosReceiptPrinter::print(sales::ReceiptView view) {
    // A second call during a send gets "printer_busy" at once and sends nothing.
    if (m_busy) {
        co_return QStringLiteral("printer_busy");
    }
    m_busy = true;
    const QPointer<EscPosReceiptPrinter> self(this);
    const auto error = co_await m_link->send(receiptBytes(view, m_options, m_messages));
    // The printer can be destroyed during the wait, after which no member may be touched; the
    // caller then gets the same empty result as on success.
    if (!self) {
        co_return std::nullopt;
    }
    // Reset before the error is examined, so a failed receipt can be printed again.
    m_busy = false;
    if (!error) {
        co_return std::nullopt;
    }
    const QString code = printErrorCode(*error);
    m_logger.warn(QStringLiteral("impressão do cupom falhou"),
                  QJsonObject{{QStringLiteral("code"), code}});
    co_return code;
}

std::unique_ptr<sales::ReceiptPrinter> createReceiptPrinter(const PrinterConfig& config,
                                                            core::Timers& timers,
                                                            core::Logger& logger,
                                                            PrinterTimeouts timeouts) {
    std::unique_ptr<PrinterLink> link;
    if (config.target.kind == PrinterTarget::Kind::Tcp) {
        link = std::make_unique<TcpPrinterLink>(config.target.host, config.target.port, timers,
                                                timeouts);
    } else {
        link = std::make_unique<DevicePrinterLink>(config.target.path, timeouts);
    }
    return std::make_unique<EscPosReceiptPrinter>(std::move(link), config.options, config.autoPrint,
                                                  logger);
}

}  // namespace trelva::app
