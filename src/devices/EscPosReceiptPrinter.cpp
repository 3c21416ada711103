#include "EscPosReceiptPrinter.h"

#include <QJsonObject>
#include <QPointer>

#include "core/Logger.h"
#include "devices/EscPosReceipt.h"
#include "sales/ReceiptView.h"

#ifdef Q_OS_WIN
#include "devices/WindowsSpooler.h"
#endif

namespace trelva::devices {

EscPosReceiptPrinter::EscPosReceiptPrinter(std::unique_ptr<PrinterLink> link,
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
    const QPointer<EscPosReceiptPrinter> self(this);
    const auto error = co_await m_link->send(receiptBytes(view, m_options, m_messages));
    if (!self) {
        co_return std::nullopt;
    }
    m_busy = false;
    if (!error) {
        co_return std::nullopt;
    }
    const QString code = printErrorCode(*error);
    // Not under "code": the log redacts that key, which also names operator and pairing codes.
    m_logger.warn(QStringLiteral("impressão do cupom falhou"),
                  QJsonObject{{QStringLiteral("reason"), code}});
    co_return code;
}

namespace {

// Only Windows has a spooler; elsewhere a printer name never reads as a target, and a
// configuration made for Windows finds no printer.
std::unique_ptr<PrinterLink> spoolerLink(const QString& printerName) {
#ifdef Q_OS_WIN
    return std::make_unique<BlockingPrinterLink>(
        [name = printerName.toStdWString()](const QByteArray& bytes) -> std::optional<PrintError> {
            const auto failure = sendRawToSpooler(
                name, std::string_view(bytes.constData(), size_t(bytes.size())), L"Cupom");
            if (!failure) {
                return std::nullopt;
            }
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
    return spoolerLink(target.name);
}

}  // namespace

std::unique_ptr<sales::ReceiptPrinter> createReceiptPrinter(const PrinterConfig& config,
                                                            core::Timers& timers,
                                                            core::Logger& logger,
                                                            PrinterTimeouts timeouts) {
    return std::make_unique<EscPosReceiptPrinter>(linkTo(config.target, timers, timeouts),
                                                  config.options, config.autoPrint, logger);
}

}  // namespace trelva::devices
