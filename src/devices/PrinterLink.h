#pragma once

#include <qcorotask.h>

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/SerialQueue.h"
#include "core/Timers.h"

namespace trelva::core {
class Logger;
}

namespace trelva::devices {

enum class PrintError {
    Unreachable,  // no route to the printer, unknown host, or the device does not open
    Refused,      // the printer's port refused the connection (usually: switched off)
    TimedOut,     // no answer within the time-out
    NoPaper,      // the printer reports its paper roll at its end
    WriteFailed,  // the connection or the device failed while the receipt went out
};

// Machine code, also the catalogue key under "pdv:printer.error": "printer_unreachable",
// "printer_refused", "printer_timeout", "printer_no_paper", "printer_write_failed".
QString printErrorCode(PrintError error);

// A job's outcome as its printer answers it: nothing once sent, else the failure's code, logged
// as `what` failed.
std::optional<QString> jobOutcome(const std::optional<PrintError>& error, core::Logger& logger,
                                  const QString& what);

// Whether a job needs paper: a receipt does, the drawer's pulse does not (the drawer opens
// with the roll at its end).
enum class PaperCheck { Required, Skipped };

// Sends a job's bytes to a printer, never blocking the event loop.
class PrinterLink {
public:
    virtual ~PrinterLink() = default;
    // Nothing once every byte went out; the failure otherwise.
    virtual QCoro::Task<std::optional<PrintError>> send(
        QByteArray bytes, PaperCheck paper = PaperCheck::Required) = 0;
};

// One job at a time over a link the receipt printer, the drawer and the cash reports share: a
// job waits for the one before it to end, so that a receipt asked for right after the drawer's
// pulse follows it on the paper instead of failing or interleaving with it.
class SerialPrinterLink final : public PrinterLink {
public:
    explicit SerialPrinterLink(std::unique_ptr<PrinterLink> link);
    QCoro::Task<std::optional<PrintError>> send(QByteArray bytes,
                                                PaperCheck paper = PaperCheck::Required) override;

private:
    std::unique_ptr<PrinterLink> m_link;
    // After the link: jobs still waiting get Cancelled before the link goes.
    core::SerialQueue m_queue;
};

struct PrinterTimeouts {
    qint64 totalMs = 10'000;  // from the connection attempt to the last byte sent
    // Printers without the real-time status command never answer it; past this wait the job
    // goes out as if the paper were there.
    qint64 statusMs = 1'500;
};

// A network printer's raw port (usually 9100): asks the paper sensor status (DLE EOT 4)
// first, then sends the job and closes the connection.
class TcpPrinterLink final : public PrinterLink {
public:
    TcpPrinterLink(QString host, quint16 port, core::Timers& timers, PrinterTimeouts timeouts = {});
    // Without the paper check the job goes out as soon as the connection is up.
    QCoro::Task<std::optional<PrintError>> send(QByteArray bytes,
                                                PaperCheck paper = PaperCheck::Required) override;

private:
    QString m_host;
    quint16 m_port;
    core::Timers& m_timers;
    PrinterTimeouts m_timeouts;
};

// Hands each job to a blocking write run on a worker thread, so that the event loop never waits
// on it. The write must end by itself (a device file gives up at its deadline).
class BlockingPrinterLink : public PrinterLink {
public:
    using Write = std::function<std::optional<PrintError>(const QByteArray& bytes)>;
    explicit BlockingPrinterLink(Write write);
    // The write sees no paper status either way.
    QCoro::Task<std::optional<PrintError>> send(QByteArray bytes,
                                                PaperCheck paper = PaperCheck::Required) override;

private:
    Write m_write;
};

// A printer's device file (/dev/usb/lp0), written off the main thread. The device gives no status
// back, so only failures to open or to write are seen, and a printer that stops taking bytes
// (switched off, jammed) gives TimedOut once the total time-out has passed. A missing file is
// Unreachable: it is never created.
class DevicePrinterLink final : public BlockingPrinterLink {
public:
    explicit DevicePrinterLink(QString path, PrinterTimeouts timeouts = {});
};

}  // namespace trelva::devices
