#pragma once

#include <QString>
#include <QStringList>
#include <expected>
#include <optional>

#include "devices/EscPosReceipt.h"
#include "devices/EscPosWriter.h"

class QTextStream;

namespace trelva::devices {

// Where the receipt bytes go: a network printer's raw port, a device file, or a printer
// installed in Windows, whose spooler passes the bytes on untouched.
struct PrinterTarget {
    enum class Kind { Tcp, Device, Spooler };
    Kind kind = Kind::Tcp;
    QString host;  // Tcp
    quint16 port = 0;
    QString path;  // Device
    QString name;  // Spooler

    bool operator==(const PrinterTarget&) const = default;
};

// Machine code of a target that does not read: "printer_target_invalid".
struct PrinterTargetError {
    QString code;
    QString detail;
};

// Whether a target may name an installed printer: only Windows has a spooler to send to.
enum class PrinterNames { Refused, Accepted };
#ifdef Q_OS_WIN
inline constexpr PrinterNames kSystemPrinterNames = PrinterNames::Accepted;
#else
inline constexpr PrinterNames kSystemPrinterNames = PrinterNames::Refused;
#endif

// "tcp://HOST:PORT" (port 1 to 65535), an absolute device path ("/dev/usb/lp0"), or where names
// are accepted any other text without a scheme, taken as the installed printer's name.
std::expected<PrinterTarget, PrinterTargetError> parsePrinterTarget(
    const QString& uri, PrinterNames names = kSystemPrinterNames);

struct PrinterConfig {
    PrinterTarget target;
    PrinterOptions options;
    bool autoPrint = false;
    // The cash drawer on the printer's drawer port; absent: the terminal has none.
    std::optional<DrawerPulse> drawer;
};

// The printer's settings file beside the database: "trelva-pdv-printer.ini" in dataFolder.
QString printerSettingsPath(const QString& dataFolder);

// The configured printer, or nothing when the file is missing, names no target or names one
// that does not read (the terminal then behaves as without a printer). The file, group
// [printer]: target=tcp://192.168.0.50:9100, paper=80 or 58 (mm, 80 by default),
// autoPrint=true|false (false by default), qr=native|raster (native by default); group [drawer]:
// present=true|false (false by default), pin=2|5 (2 by default), pulseMs (100 by default). A
// drawer whose pin or pulse does not read counts as none.
std::optional<PrinterConfig> loadPrinterConfig(const QString& settingsPath,
                                               PrinterNames names = kSystemPrinterNames);

// Checks the target and writes it, keeping the file's other settings.
std::expected<void, PrinterTargetError> savePrinterTarget(const QString& settingsPath,
                                                          const QString& uri,
                                                          PrinterNames names = kSystemPrinterNames);

// The drawer as `--drawer` takes it: "PIN[:PULSE_MS]" (2 or 5; 2 to 510 ms, 100 when left out)
// or "off". Nothing for off; "drawer_setting_invalid" for anything else.
std::expected<std::optional<DrawerPulse>, PrinterTargetError> parseDrawerSetting(
    const QString& text);

// Writes the drawer, group [drawer]: present=true|false, pin=2|5, pulseMs=100, keeping the
// file's other settings; "off" writes present=false.
std::expected<std::optional<DrawerPulse>, PrinterTargetError> saveDrawerSetting(
    const QString& settingsPath, const QString& text);

// The value of a command-line setter of the device settings: "--name VALUE" or "--name=VALUE"
// (an empty text when the value is missing); nothing when the option is not there.
std::optional<QString> settingOption(const QStringList& arguments, const QString& option);

// `trelva-pdv --printer URI` (or --printer=URI): writes the target and tells the outcome on
// out. Nothing when the arguments do not ask for it; otherwise the program's exit code: 0
// written, 2 a target missing or that does not read, 1 a file that cannot be written.
std::optional<int> runPrinterCommand(const QStringList& arguments, const QString& settingsPath,
                                     QTextStream& out, PrinterNames names = kSystemPrinterNames);

// `trelva-pdv --drawer PIN[:PULSE_MS]|off` (or --drawer=…): writes the drawer and tells the
// outcome on out, with the same exit codes as --printer.
std::optional<int> runDrawerCommand(const QStringList& arguments, const QString& settingsPath,
                                    QTextStream& out);

}  // namespace trelva::devices
