/*
 * Reads and writes the terminal's printer and cash drawer settings in an INI file, and carries out
 * the two command-line options that set them. Text from the file and text from an argument meet
 * the same checks: a target goes through parsePrinterTarget, a drawer's pin and pulse through
 * readDrawerPulse. The setters check before they open the file, so refused text leaves it as it
 * was. This code keeps no settings between calls; the file is what a save and a later load share.
 * Failures travel as codes, which the commands turn into a catalogue message and an exit code.
 */
#include "PrinterSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTextStream>
#include <QUrl>

#include "core/MessageCatalog.h"

namespace trelva::devices {

namespace {

// QSettings takes the part before the slash as the INI group, so this is "target" under [printer].
// Loading and saving share these keys; renaming one orphans the value in files already written.
const QString kTarget = QStringLiteral("printer/target");
const QString kPaper = QStringLiteral("printer/paper");
const QString kAutoPrint = QStringLiteral("printer/autoPrint");
const QString kQr = QStringLiteral("printer/qr");
const QString kDrawerPresent = QStringLiteral("drawer/present");
const QString kDrawerPin = QStringLiteral("drawer/pin");
const QString kDrawerPulse = QStringLiteral("drawer/pulseMs");
// Stands in both for a missing pulseMs key and for a pulse left out on the command line;
// DrawerPulse::onMs has the same default.
constexpr int kDefaultPulseMs = 100;

PrinterTargetError invalid(const QString& detail) {
    return {QStringLiteral("printer_target_invalid"), detail};
}

QString expectedTargets(PrinterNames names) {
    return names == PrinterNames::Accepted
               ? QStringLiteral("expected tcp://HOST:PORT, a device path or a printer name")
               : QStringLiteral("expected tcp://HOST:PORT or a device path");
}

// Pin and pulse as text, both or nothing. An empty pulse means the default, an empty pin does not
// read: "5" with "" gives pin 5 and 100 ms, "2" with "511" gives nothing.
std::optional<DrawerPulse> readDrawerPulse(const QString& pinText, const QString& pulseText) {
    bool pinRead = false;
    const int pin = pinText.trimmed().toInt(&pinRead);
    bool pulseRead = pulseText.trimmed().isEmpty();
    const int pulse = pulseRead ? kDefaultPulseMs : pulseText.trimmed().toInt(&pulseRead);
    if (!pinRead || (pin != 2 && pin != 5) || !pulseRead || pulse < 2 || pulse > 510) {
        return std::nullopt;
    }
    return DrawerPulse{.pin = pin == 5 ? DrawerPin::Pin5 : DrawerPin::Pin2, .onMs = pulse};
}

// The values go back to text so that a hand-edited file meets the same limits as the command line.
// The defaults given to value() cover missing keys only: a pin key that is there but empty gives
// no drawer.
std::optional<DrawerPulse> loadDrawer(const QSettings& settings) {
    if (!settings.value(kDrawerPresent, false).toBool()) {
        return std::nullopt;
    }
    return readDrawerPulse(settings.value(kDrawerPin, 2).toString(),
                           settings.value(kDrawerPulse, kDefaultPulseMs).toString());
}

}  // namespace

std::expected<PrinterTarget, PrinterTargetError> parsePrinterTarget(const QString& uri,
                                                                    PrinterNames names) {
    const QString text = uri.trimmed();
    if (text.startsWith(QStringLiteral("tcp://"), Qt::CaseInsensitive)) {
        const QUrl url(text, QUrl::StrictMode);
        // -1 marks a port left out, which the range check then refuses: there is no default port.
        const int port = url.port(-1);
        if (!url.isValid() || url.host().isEmpty() || port < 1 || port > 65535 ||
            !url.path().isEmpty() || url.hasQuery() || !url.userInfo().isEmpty()) {
            return std::unexpected(invalid(QStringLiteral("expected tcp://HOST:PORT")));
        }
        return PrinterTarget{.kind = PrinterTarget::Kind::Tcp,
                             .host = url.host(),
                             .port = quint16(port),
                             .path = {},
                             .name = {}};
    }
    if (text.isEmpty() || text.contains(QStringLiteral("://"))) {
        return std::unexpected(invalid(expectedTargets(names)));
    }
    // Tested before names, so an absolute path is a device even where names are accepted.
    if (QDir::isAbsolutePath(text)) {
        return PrinterTarget{
            .kind = PrinterTarget::Kind::Device, .host = {}, .port = 0, .path = text, .name = {}};
    }
    if (names == PrinterNames::Accepted) {
        return PrinterTarget{
            .kind = PrinterTarget::Kind::Spooler, .host = {}, .port = 0, .path = {}, .name = text};
    }
    return std::unexpected(invalid(expectedTargets(names)));
}

QString printerSettingsPath(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("trelva-pdv-printer.ini"));
}

std::optional<PrinterConfig> loadPrinterConfig(const QString& settingsPath, PrinterNames names) {
    if (!QFileInfo::exists(settingsPath)) {
        return std::nullopt;
    }
    const QSettings settings(settingsPath, QSettings::IniFormat);
    // A missing key reads as empty text, which the parser refuses. A file that holds only a drawer
    // therefore gives no configuration at all, drawer included.
    auto target = parsePrinterTarget(settings.value(kTarget).toString(), names);
    if (!target) {
        return std::nullopt;
    }
    PrinterConfig config;
    config.target = *target;
    // Only "58" selects the narrow paper; any other text, or none, gives 48 columns. The QR choice
    // below falls back to native in the same way.
    config.options.columns = settings.value(kPaper).toString().trimmed() == u"58" ? 32 : 48;
    config.options.qr = settings.value(kQr).toString().trimmed().compare(QStringLiteral("raster"),
                                                                         Qt::CaseInsensitive) == 0
                            ? QrPrinting::Raster
                            : QrPrinting::Native;
    config.autoPrint = settings.value(kAutoPrint, false).toBool();
    config.drawer = loadDrawer(settings);
    return config;
}

std::expected<void, PrinterTargetError> savePrinterTarget(const QString& settingsPath,
                                                          const QString& uri, PrinterNames names) {
    if (auto target = parsePrinterTarget(uri, names); !target) {
        return std::unexpected(target.error());
    }
    QDir().mkpath(QFileInfo(settingsPath).absolutePath());
    QSettings settings(settingsPath, QSettings::IniFormat);
    settings.setValue(kTarget, uri.trimmed());
    // setValue() changes only the values in memory; sync() writes them out, and only after it does
    // status() tell whether the file could be written.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        return std::unexpected(
            PrinterTargetError{QStringLiteral("printer_settings_unwritable"), settingsPath});
    }
    return {};
}

std::expected<std::optional<DrawerPulse>, PrinterTargetError> parseDrawerSetting(
    const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QStringLiteral("off"), Qt::CaseInsensitive) == 0) {
        // A success holding no drawer, unlike the std::unexpected below: callers must test the
        // outer result first, then the inner one.
        return std::nullopt;
    }
    const QStringList parts = trimmed.split(QLatin1Char(':'));
    // value() gives empty text past the end of the list, so "2" alone gets the default pulse,
    // while "5:200" gives pin 5 and 200 ms. Three parts or more are refused.
    const auto pulse =
        parts.size() <= 2 ? readDrawerPulse(parts.value(0), parts.value(1)) : std::nullopt;
    // "2:" reads as no pulse given: the colon asks for one.
    if (!pulse || (parts.size() == 2 && parts[1].trimmed().isEmpty())) {
        return std::unexpected(PrinterTargetError{QStringLiteral("drawer_setting_invalid"), text});
    }
    return pulse;
}

std::expected<std::optional<DrawerPulse>, PrinterTargetError> saveDrawerSetting(
    const QString& settingsPath, const QString& text) {
    const auto drawer = parseDrawerSetting(text);
    if (!drawer) {
        return drawer;
    }
    QDir().mkpath(QFileInfo(settingsPath).absolutePath());
    QSettings settings(settingsPath, QSettings::IniFormat);
    // The arrow reaches the inner optional: false here means "off", since a failed parse has
    // already returned.
    settings.setValue(kDrawerPresent, drawer->has_value());
    // "off" leaves an earlier pin and pulseMs in the file; loadDrawer does not read them while
    // present is false.
    if (*drawer) {
        settings.setValue(kDrawerPin, (*drawer)->pin == DrawerPin::Pin5 ? 5 : 2);
        settings.setValue(kDrawerPulse, (*drawer)->onMs);
    }
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        return std::unexpected(
            PrinterTargetError{QStringLiteral("drawer_unwritable"), settingsPath});
    }
    return drawer;
}

std::optional<QString> settingOption(const QStringList& arguments, const QString& option) {
    // Starts at 1 because argument 0 is the program itself. The first match wins, and in the
    // spaced form the next argument is the value whatever it looks like.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == option) {
            return i + 1 < arguments.size() ? arguments[i + 1] : QString();
        }
        if (arguments[i].startsWith(option + QLatin1Char('='))) {
            // Skips the option and its "=": for "--printer=X" that is 9 + 1 characters, leaving
            // "X".
            return arguments[i].mid(option.size() + 1);
        }
    }
    return std::nullopt;
}

std::optional<int> runPrinterCommand(const QStringList& arguments, const QString& settingsPath,
                                     QTextStream& out, PrinterNames names) {
    const std::optional<QString> uri = settingOption(arguments, QStringLiteral("--printer"));
    if (!uri) {
        return std::nullopt;
    }
    const auto messages = core::MessageCatalog::loadBuiltIn();
    const auto saved = savePrinterTarget(settingsPath, *uri, names);
    if (saved) {
        out << messages.text(QStringLiteral("pdv:printer.command.saved"),
                             {{QStringLiteral("target"), uri->trimmed()},
                              {QStringLiteral("file"), settingsPath}})
            << Qt::endl;
        return 0;
    }
    const bool invalidTarget = saved.error().code == u"printer_target_invalid";
    // Where printer names are accepted, the hint names them too.
    const QString suffix = invalidTarget && names == PrinterNames::Accepted
                               ? QStringLiteral("_with_names")
                               : QString();
    // The error code is part of the message key, so a new code in savePrinterTarget needs its own
    // catalogue entry.
    out << messages.text(QStringLiteral("pdv:printer.command.") + saved.error().code + suffix,
                         {{QStringLiteral("file"), settingsPath}})
        << Qt::endl;
    return invalidTarget ? 2 : 1;
}

}  // namespace trelva::devices

namespace trelva::devices {

std::optional<int> runDrawerCommand(const QStringList& arguments, const QString& settingsPath,
                                    QTextStream& out) {
    const std::optional<QString> text = settingOption(arguments, QStringLiteral("--drawer"));
    if (!text) {
        return std::nullopt;
    }
    const auto messages = core::MessageCatalog::loadBuiltIn();
    const auto saved = saveDrawerSetting(settingsPath, *text);
    if (!saved) {
        out << messages.text(QStringLiteral("pdv:drawer.") + saved.error().code,
                             {{QStringLiteral("file"), settingsPath}})
            << Qt::endl;
        return saved.error().code == u"drawer_unwritable" ? 1 : 2;
    }
    // "off" was written successfully, so it has its own message and still exits with 0.
    if (!*saved) {
        out << messages.text(QStringLiteral("pdv:drawer.cleared"),
                             {{QStringLiteral("file"), settingsPath}})
            << Qt::endl;
        return 0;
    }
    // Shows the values as saved, not as typed: "--drawer 5" reports a pulse of 100.
    out << messages.text(QStringLiteral("pdv:drawer.saved"),
                         {{QStringLiteral("pin"), (*saved)->pin == DrawerPin::Pin5 ? 5 : 2},
                          {QStringLiteral("pulse"), (*saved)->onMs},
                          {QStringLiteral("file"), settingsPath}})
        << Qt::endl;
    return 0;
}

}  // namespace trelva::devices
