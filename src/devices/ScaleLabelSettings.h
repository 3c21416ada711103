#pragma once

#include <QString>
#include <QStringList>
#include <expected>
#include <optional>
#include <stdexcept>

#include "sales/ScaleLabel.h"

class QTextStream;

namespace trelva::devices {

// Machine code of a layout that does not read (sales::scaleLayoutErrorCode, for example
// "scale_labels_code_digits"), or "scale_labels_unwritable"; detail: the text or the file.
struct ScaleLabelSettingsError {
    QString code;
    QString detail;
};

// The scale labels' layout in the device settings file (the printer's, printerSettingsPath),
// group [scaleLabels]: layout=weight:5:5 (sales::parseScaleLabelLayout). Nothing when the file
// or the key is missing or the layout is "off"; an error when the layout does not read, so that
// the till never starts with a layout it only half understood.
std::expected<std::optional<sales::ScaleLabelLayout>, ScaleLabelSettingsError> loadScaleLabelLayout(
    const QString& settingsPath);

// Writes the layout ("off" removes it), keeping the file's other settings; the layout written.
std::expected<std::optional<sales::ScaleLabelLayout>, ScaleLabelSettingsError> saveScaleLabelLayout(
    const QString& settingsPath, const QString& text);

// The pt-BR text of an error, from the message catalogue.
QString scaleLabelSettingsMessage(const ScaleLabelSettingsError& error);

// A start over a layout that does not read: its what() is the pt-BR text for the log.
class ScaleLabelSettingsUnreadable : public std::runtime_error {
public:
    ScaleLabelSettingsUnreadable(const QString& settingsPath, const ScaleLabelSettingsError& error);
};

// `trelva-pdv --scale-labels LAYOUT|off` (or --scale-labels=…): writes the layout and tells the
// outcome on out. Nothing when the arguments do not ask for it; otherwise the program's exit
// code: 0 written, 2 a layout that does not read, 1 a file that cannot be written.
std::optional<int> runScaleLabelsCommand(const QStringList& arguments, const QString& settingsPath,
                                         QTextStream& out);

}  // namespace trelva::devices
