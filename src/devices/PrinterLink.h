#pragma once

#include <qcorotask.h>

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "core/Timers.h"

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

// Sends a job's bytes to a printer, never blocking the event loop.
class PrinterLink {
public:
    virtual ~PrinterLink() = default;
    // Nothing once every byte went out; the failure otherwise.
    virtual QCoro::Task<std::optional<PrintError>> send(QByteArray bytes) = 0;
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
    QCoro::Task<std::optional<PrintError>> send(QByteArray bytes) override;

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
    QCoro::Task<std::optional<PrintError>> send(QByteArray bytes) override;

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
