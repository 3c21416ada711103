/*
 * Keeps the checkout scale's port, speed and protocol in the [scale] group of an INI file, and
 * converts them to and from the one-line form used on the command line. Both sources end in
 * configOf, which checks the three texts and fills in defaults, so a setting accepted by --scale
 * is judged by the same rules when loaded. Saving validates first, then replaces the whole group
 * and syncs. Failures travel as a code with a detail, from which the message and the exit code are
 * derived.
 */
#include "devices/ScaleSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTextStream>
#include <algorithm>
#include <array>

#include "core/MessageCatalog.h"
#include "devices/PrinterSettings.h"

namespace trelva::devices {

namespace {

const QString kGroup = QStringLiteral("scale");
const QString kPort = QStringLiteral("scale/port");
const QString kSpeed = QStringLiteral("scale/speed");
const QString kProtocol = QStringLiteral("scale/protocol");
const QString kUnwritable = QStringLiteral("scale_unwritable");
const QString kEnq = QStringLiteral("enq");
// The speeds configOf accepts; another number is refused even if the serial port could run at it.
constexpr std::array kSpeeds{2400, 4800, 9600};

std::unexpected<ScaleSettingsError> error(const char* code, const QString& detail) {
    return std::unexpected(ScaleSettingsError{.code = QString::fromLatin1(code), .detail = detail});
}

// The checks the command line and the file share; empty speed and protocol take the defaults.
std::expected<ScaleConfig, ScaleSettingsError> configOf(const QString& port, const QString& speed,
                                                        const QString& protocol) {
    // The checks run in the order port, speed, protocol, and the first that fails decides the
    // error. Each error quotes the text before trimming.
    const QString name = port.trimmed();
    // No port name holds a space or a comma (a list in the file).
    if (name.isEmpty() ||
        std::ranges::any_of(name, [](QChar c) { return c.isSpace() || c == u','; })) {
        return error("scale_port_missing", port);
    }
    // Speed and protocol start at the defaults of ScaleConfig, and an empty text below leaves them
    // there.
    ScaleConfig config{.port = name};
    if (!speed.trimmed().isEmpty()) {
        bool number = false;
        // toInt gives 0 when the text is not a number, so the flag is checked as well as the list:
        // "fast" fails on the flag, "1200" on the list.
        config.speed = speed.trimmed().toInt(&number);
        if (!number || std::ranges::find(kSpeeds, config.speed) == kSpeeds.end()) {
            return error("scale_speed_invalid", speed);
        }
    }
    // compare() returns 0 on a match, so a nonzero result means another name. "ENQ" and "enq" both
    // pass, and config.protocol needs no assignment while Enq is the only value.
    if (!protocol.trimmed().isEmpty() && protocol.trimmed().compare(kEnq, Qt::CaseInsensitive)) {
        return error("scale_protocol_unknown", protocol);
    }
    return config;
}

}  // namespace

// The argument is ignored because the enum has one value. A second protocol needs its name here
// and its own branch in configOf.
QString scaleProtocolName(ScaleProtocol /*protocol*/) {
    return kEnq;
}

std::expected<ScaleConfig, ScaleSettingsError> parseScaleSetting(const QString& text) {
    // "COM3:4800" gives two parts, and value(2) is then an empty text, which configOf reads as the
    // default protocol. Four parts or more are refused as a whole, since it is not clear which
    // part would be the port.
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() > 3) {
        return error("scale_port_missing", text);
    }
    return configOf(parts.value(0), parts.value(1), parts.value(2));
}

// Speed and protocol are written out even when they are the defaults: port COM3 with nothing else
// set gives "COM3:9600:enq".
QString formatScaleSetting(const ScaleConfig& config) {
    return QStringLiteral("%1:%2:%3")
        .arg(config.port)
        .arg(config.speed)
        .arg(scaleProtocolName(config.protocol));
}

std::expected<std::optional<ScaleConfig>, ScaleSettingsError> loadScaleConfig(
    const QString& settingsPath) {
    if (!QFileInfo::exists(settingsPath)) {
        return std::nullopt;
    }
    const QSettings settings(settingsPath, QSettings::IniFormat);
    // The port key alone decides whether a scale is configured: a speed without a port counts as
    // none, while a port key with an empty value goes on to configOf and is an error.
    if (!settings.contains(kPort)) {
        return std::nullopt;
    }
    // A value with a comma reads as a list, which no setting here is.
    const auto text = [&settings](const QString& key) {
        // A missing key gives an invalid QVariant, which ends as an empty text, so a file with
        // only a port gets the default speed and protocol.
        const QVariant value = settings.value(key);
        return value.typeId() == QMetaType::QString ? value.toString()
                                                    : value.toStringList().join(u',');
    };
    return configOf(text(kPort), text(kSpeed), text(kProtocol));
}

std::expected<std::optional<ScaleConfig>, ScaleSettingsError> saveScaleSetting(
    const QString& settingsPath, const QString& text) {
    std::optional<ScaleConfig> config;
    // "off" is caught before parsing, because parseScaleSetting would take it for a port name. An
    // empty config from here on means that the scale is to be removed.
    if (text.trimmed().compare(QStringLiteral("off"), Qt::CaseInsensitive) != 0) {
        const auto parsed = parseScaleSetting(text);
        if (!parsed) {
            return std::unexpected(parsed.error());
        }
        config = *parsed;
    }
    QDir().mkpath(QFileInfo(settingsPath).absolutePath());
    QSettings settings(settingsPath, QSettings::IniFormat);
    // Clears the old keys in both cases, so "off" leaves none behind. It removes the group "scale"
    // and what is under it; [scaleLabels] is a different group and stays.
    settings.remove(kGroup);
    if (config) {
        settings.setValue(kPort, config->port);
        settings.setValue(kSpeed, config->speed);
        settings.setValue(kProtocol, scaleProtocolName(config->protocol));
    }
    // The status is only meaningful for the write once sync() has tried to put the changes in the
    // file.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        // This code must stay equal to kUnwritable, which runScaleCommand compares against to
        // choose exit code 1.
        return error("scale_unwritable", settingsPath);
    }
    return config;
}

// The detail fills the "file" placeholder for every code, even where it holds the refused text and
// not a path.
QString scaleSettingsMessage(const ScaleSettingsError& error) {
    return core::MessageCatalog::loadBuiltIn().text(QStringLiteral("pdv:scale.") + error.code,
                                                    {{QStringLiteral("file"), error.detail}});
}

ScaleSettingsUnreadable::ScaleSettingsUnreadable(const QString& settingsPath,
                                                 const ScaleSettingsError& error)
    : std::runtime_error(core::MessageCatalog::loadBuiltIn()
                             .text(QStringLiteral("pdv:scale.unreadable"),
                                   {{QStringLiteral("file"), settingsPath},
                                    {QStringLiteral("reason"), scaleSettingsMessage(error)}})
                             .toStdString()) {}

std::optional<int> runScaleCommand(const QStringList& arguments, const QString& settingsPath,
                                   QTextStream& out) {
    const std::optional<QString> text = settingOption(arguments, QStringLiteral("--scale"));
    if (!text) {
        return std::nullopt;
    }
    const auto saved = saveScaleSetting(settingsPath, *text);
    if (!saved) {
        out << scaleSettingsMessage(saved.error()) << Qt::endl;
        // A file that cannot be written gives 1; the codes from configOf and parseScaleSetting
        // give 2.
        return saved.error().code == kUnwritable ? 1 : 2;
    }
    const auto messages = core::MessageCatalog::loadBuiltIn();
    out << (*saved ? messages.text(QStringLiteral("pdv:scale.saved"),
                                   {{QStringLiteral("scale"), formatScaleSetting(**saved)},
                                    {QStringLiteral("file"), settingsPath}})
                   : messages.text(QStringLiteral("pdv:scale.cleared"),
                                   {{QStringLiteral("file"), settingsPath}}))
        << Qt::endl;
    return 0;
}

}  // namespace trelva::devices
