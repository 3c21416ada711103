#pragma once

#include <QString>
#include <QStringList>
#include <expected>
#include <optional>
#include <stdexcept>

class QTextStream;

namespace trelva::devices {

// How the till talks to its checkout scale. One protocol so far: the till sends ENQ, the scale
// answers STX, the weight in grams as five or six ASCII digits, ETX.
enum class ScaleProtocol { Enq };

// The protocol's name in the settings: "enq".
QString scaleProtocolName(ScaleProtocol protocol);

// The checkout scale on a serial port: the port's name (/dev/ttyUSB0, COM3) and its speed in
// bits per second (2400, 4800 or 9600), eight data bits, no parity, one stop bit.
struct ScaleConfig {
    QString port;
    int speed = 9600;
    ScaleProtocol protocol = ScaleProtocol::Enq;

    bool operator==(const ScaleConfig&) const = default;
};

// Machine code of a setting that does not read ("scale_port_missing", "scale_speed_invalid",
// "scale_protocol_unknown") or "scale_unwritable"; detail: the text or the file.
struct ScaleSettingsError {
    QString code;
    QString detail;
};

// "PORT:SPEED[:PROTOCOL]" as --scale takes it (/dev/ttyUSB0:9600, COM3:4800:enq); the speed is
// 9600 and the protocol enq when left out.
std::expected<ScaleConfig, ScaleSettingsError> parseScaleSetting(const QString& text);
QString formatScaleSetting(const ScaleConfig& config);

// The scale in the device settings file (the printer's, printerSettingsPath), group [scale]:
// port=/dev/ttyUSB0, speed=9600, protocol=enq. Nothing when the file or the port is missing; an
// error when a value does not read, so that the till never starts against a scale it would
// misread.
std::expected<std::optional<ScaleConfig>, ScaleSettingsError> loadScaleConfig(
    const QString& settingsPath);

// Writes the scale ("off" removes it), keeping the file's other settings; the scale written.
std::expected<std::optional<ScaleConfig>, ScaleSettingsError> saveScaleSetting(
    const QString& settingsPath, const QString& text);

// The pt-BR text of an error, from the message catalogue.
QString scaleSettingsMessage(const ScaleSettingsError& error);

// A start over a scale setting that does not read: its what() is the pt-BR text for the log.
class ScaleSettingsUnreadable : public std::runtime_error {
public:
    ScaleSettingsUnreadable(const QString& settingsPath, const ScaleSettingsError& error);
};

// `trelva-pdv --scale PORT:SPEED|off` (or --scale=…): writes the scale and tells the outcome on
// out. Nothing when the arguments do not ask for it; otherwise the program's exit code: 0
// written, 2 a setting that does not read, 1 a file that cannot be written.
std::optional<int> runScaleCommand(const QStringList& arguments, const QString& settingsPath,
                                   QTextStream& out);

}  // namespace trelva::devices
