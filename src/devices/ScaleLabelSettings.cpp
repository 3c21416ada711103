/*
 * Reads, writes and reports a single setting, the scale label layout, in an INI file through
 * QSettings. Text from the file and from the command line goes through layoutOf, so both sources
 * follow the same rules. Results have two levels: the outer expected tells an error from an
 * answer, the inner optional tells a layout from none. The command runs from runScaleLabelsCommand
 * through saveScaleLabelLayout, and the error code that comes back picks both the message and the
 * exit code.
 */
#include "devices/ScaleLabelSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTextStream>

#include "core/MessageCatalog.h"
#include "devices/PrinterSettings.h"

namespace trelva::devices {

namespace {

const QString kLayout = QStringLiteral("scaleLabels/layout");
const QString kUnwritable = QStringLiteral("scale_labels_unwritable");

bool isOff(const QString& text) {
    return text.trimmed().compare(QStringLiteral("off"), Qt::CaseInsensitive) == 0;
}

// An empty text is not "off" and goes on to the parser. The error carries the text exactly as
// given, so that a message can quote it.
std::expected<std::optional<sales::ScaleLabelLayout>, ScaleLabelSettingsError> layoutOf(
    const QString& text) {
    if (isOff(text)) {
        return std::nullopt;
    }
    const auto layout = sales::parseScaleLabelLayout(text);
    if (!layout) {
        return std::unexpected(ScaleLabelSettingsError{
            .code = QString(sales::scaleLayoutErrorCode(layout.error())), .detail = text});
    }
    return *layout;
}

}  // namespace

std::expected<std::optional<sales::ScaleLabelLayout>, ScaleLabelSettingsError> loadScaleLabelLayout(
    const QString& settingsPath) {
    if (!QFileInfo::exists(settingsPath)) {
        return std::nullopt;
    }
    const QSettings settings(settingsPath, QSettings::IniFormat);
    // A file that QSettings cannot read or parse must not pass for one that merely lacks the key,
    // so the status is checked before contains().
    if (settings.status() != QSettings::NoError) {
        return std::unexpected(ScaleLabelSettingsError{
            .code = QString(sales::scaleLayoutErrorCode(sales::ScaleLayoutError::Syntax)),
            .detail = settingsPath});
    }
    if (!settings.contains(kLayout)) {
        return std::nullopt;
    }
    // A list (a comma in the value) is not a layout either.
    const QVariant value = settings.value(kLayout);
    // Joining turns the list back into one text: "weight:5:5,x" is read as two items and reaches
    // layoutOf as "weight:5:5,x" again, so an error can quote all of it.
    return layoutOf(value.typeId() == QMetaType::QString ? value.toString()
                                                         : value.toStringList().join(u','));
}

std::expected<std::optional<sales::ScaleLabelLayout>, ScaleLabelSettingsError> saveScaleLabelLayout(
    const QString& settingsPath, const QString& text) {
    // Checked before the directory or the file is touched, so a text that does not read leaves the
    // stored layout as it was.
    const auto layout = layoutOf(text);
    if (!layout) {
        return layout;
    }
    QDir().mkpath(QFileInfo(settingsPath).absolutePath());
    QSettings settings(settingsPath, QSettings::IniFormat);
    if (*layout) {
        settings.setValue(kLayout, sales::formatScaleLabelLayout(**layout));
    } else {
        settings.remove(kLayout);
    }
    // Until here the change may be in memory only; sync() writes it out, and the status read after
    // it covers that write.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        return std::unexpected(
            ScaleLabelSettingsError{.code = kUnwritable, .detail = settingsPath});
    }
    return layout;
}

// The code is the last part of the catalogue key, so a new error code needs its own text under
// pdv:scaleLabels.
QString scaleLabelSettingsMessage(const ScaleLabelSettingsError& error) {
    return core::MessageCatalog::loadBuiltIn().text(QStringLiteral("pdv:scaleLabels.") + error.code,
                                                    {{QStringLiteral("file"), error.detail}});
}

ScaleLabelSettingsUnreadable::ScaleLabelSettingsUnreadable(const QString& settingsPath,
                                                           const ScaleLabelSettingsError& error)
    : std::runtime_error(core::MessageCatalog::loadBuiltIn()
                             .text(QStringLiteral("pdv:scaleLabels.unreadable"),
                                   {{QStringLiteral("file"), settingsPath},
                                    {QStringLiteral("layout"), error.detail},
                                    {QStringLiteral("reason"), scaleLabelSettingsMessage(error)}})
                             .toStdString()) {}

std::optional<int> runScaleLabelsCommand(const QStringList& arguments, const QString& settingsPath,
                                         QTextStream& out) {
    const std::optional<QString> text = settingOption(arguments, QStringLiteral("--scale-labels"));
    if (!text) {
        return std::nullopt;
    }
    const auto saved = saveScaleLabelLayout(settingsPath, *text);
    if (!saved) {
        out << scaleLabelSettingsMessage(saved.error()) << Qt::endl;
        // Only kUnwritable means the file failed; other codes come from the layout text itself.
        return saved.error().code == kUnwritable ? 1 : 2;
    }
    const auto messages = core::MessageCatalog::loadBuiltIn();
    // The first dereference reaches the optional, which is empty after "off"; the second reaches
    // the layout.
    out << (*saved
                ? messages.text(QStringLiteral("pdv:scaleLabels.saved"),
                                {{QStringLiteral("layout"), sales::formatScaleLabelLayout(**saved)},
                                 {QStringLiteral("file"), settingsPath}})
                : messages.text(QStringLiteral("pdv:scaleLabels.cleared"),
                                {{QStringLiteral("file"), settingsPath}}))
        << Qt::endl;
    return 0;
}

}  // namespace trelva::devices
