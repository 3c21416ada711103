/*
 * Checks how the layout of scale labels is read from the settings file and how the command-line
 * option changes it. The layout shares its INI file with the printer, so the tests also look at
 * what happens to the neighbouring section. Reading has three outcomes that must stay apart: a
 * layout, no layout, or an error. The first test writes raw file text and loads it, while the
 * second runs a chain of commands on one file and looks at the exit code, the message and the
 * stored values.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include "devices/PrinterSettings.h"
#include "devices/ScaleLabelSettings.h"

using namespace trelva;
using sales::ScaleLabelLayout;
using Value = ScaleLabelLayout::Value;

namespace {

// Replaces the whole file with raw bytes, so a row controls the exact text, including forms
// QSettings would not write itself. The folder must exist. A failed assertion leaves only this
// helper, not the calling test; the file is closed on return, before the loader opens it.
void writeSettings(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

}  // namespace

TEST(ScaleLabelSettings, FileGivesTheLayoutNothingOrTheErrorNeverHalfALayout) {
    QTemporaryDir folder;
    const QString path = devices::printerSettingsPath(folder.path());
    // Two levels: the outer value says the settings were read without error, the inner one whether
    // they hold a layout. A missing file is no error, just no layout.
    const auto none = devices::loadScaleLabelLayout(path);
    ASSERT_TRUE(none.has_value()) << "no file";
    EXPECT_FALSE(none->has_value());

    const ScaleLabelLayout weight{
        .value = Value::Weight, .codeDigits = 5, .valueDigits = 5, .fixedDigit = {}};
    // Here 0 is a digit that was written, the last part of price:4:6:0, while the weight layout
    // leaves the field empty.
    const ScaleLabelLayout price{
        .value = Value::Price, .codeDigits = 4, .valueDigits = 6, .fixedDigit = 0};
    // With neither a layout nor an error code, a row expects a clean read that finds no layout, as
    // for "off". The length limit covers the parts together: 4 + 6 + 1 = 11 digits are accepted, 6
    // + 6 = 12 are too long. In the list row, QSettings splits the value at the comma, so it is no
    // longer a single text.
    const struct {
        const char* what;
        QByteArray file;
        std::optional<ScaleLabelLayout> layout;  // when it reads
        const char* errorCode;                   // when it does not
    } cases[] = {
        {"the printer alone", "[printer]\ntarget=/dev/usb/lp0\n", std::nullopt, nullptr},
        {"a weight layout beside the printer",
         "[printer]\ntarget=/dev/usb/lp0\n[scaleLabels]\nlayout=weight:5:5\n", weight, nullptr},
        {"a price layout with its fixed digit", "[scaleLabels]\nlayout=price:4:6:0\n", price,
         nullptr},
        {"off", "[scaleLabels]\nlayout=off\n", std::nullopt, nullptr},
        {"code digits out of range", "[scaleLabels]\nlayout=weight:7:5\n", std::nullopt,
         "scale_labels_code_digits"},
        {"too long", "[scaleLabels]\nlayout=weight:6:6\n", std::nullopt, "scale_labels_too_long"},
        {"empty", "[scaleLabels]\nlayout=\n", std::nullopt, "scale_labels_syntax"},
        {"a list", "[scaleLabels]\nlayout=weight:5:5, price:4:6\n", std::nullopt,
         "scale_labels_syntax"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeSettings(path, c.file);
        const auto loaded = devices::loadScaleLabelLayout(path);
        ASSERT_EQ(loaded.has_value(), c.errorCode == nullptr);
        if (loaded) {
            // Compares the inner optional, so a row without a layout fails if one turns up.
            EXPECT_EQ(*loaded, c.layout);
            continue;
        }
        EXPECT_EQ(loaded.error().code, QString::fromLatin1(c.errorCode));
        // What a start over it fails with (the start-failure screen, the text logged): the
        // file, the layout, what is wrong and what to do.
        const QString text =
            QString::fromUtf8(devices::ScaleLabelSettingsUnreadable(path, loaded.error()).what());
        EXPECT_TRUE(text.startsWith(
            QStringLiteral("Configuração das etiquetas de balança inválida em ") + path))
            << text.toStdString();
        // The start failure must carry the same explanation that scaleLabelSettingsMessage gives
        // for this error.
        EXPECT_TRUE(text.contains(devices::scaleLabelSettingsMessage(loaded.error())))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("Corrija com trelva-pdv --scale-labels.")))
            << text.toStdString();
    }
}

TEST(ScaleLabelSettings, OptionWritesTheLayoutBesideThePrinterOrSaysWhatItExpects) {
    QTemporaryDir folder;
    const QString path = devices::printerSettingsPath(folder.filePath(QStringLiteral("new")));
    // The order of the rows matters, as they share one file: after price:4:6:0 is stored, the
    // three refused commands must leave it there, and OFF then removes it, so the key reads as
    // empty and not as "off". The row with spaces and a capital P shows that the text is trimmed
    // and put in lower case before it is stored.
    const struct {
        QStringList arguments;
        std::optional<int> exitCode;
        QString layout;  // in the file afterwards
        QString says;
    } cases[] = {
        {{"trelva-pdv", "--printer", "/dev/usb/lp0"}, std::nullopt, {}, {}},
        {{"trelva-pdv", "--scale-labels", "weight:5:5"},
         0,
         QStringLiteral("weight:5:5"),
         QStringLiteral("Etiquetas de balança configuradas: weight:5:5 (em ") + path +
             QStringLiteral(").\n")},
        {{"trelva-pdv", "--scale-labels= Price:4:6:0 "},
         0,
         QStringLiteral("price:4:6:0"),
         QStringLiteral("Etiquetas de balança configuradas: price:4:6:0 (em ") + path +
             QStringLiteral(").\n")},
        {{"trelva-pdv", "--scale-labels", "price:4:7"},
         2,
         QStringLiteral("price:4:6:0"),
         QStringLiteral("Etiquetas de balança: o valor tem 5 ou 6 dígitos.\n")},
        {{"trelva-pdv", "--scale-labels", "preço:4:6"},
         2,
         QStringLiteral("price:4:6:0"),
         QStringLiteral("Etiquetas de balança: o valor da etiqueta é weight (peso em gramas) ou "
                        "price (preço em centavos).\n")},
        {{"trelva-pdv", "--scale-labels"},
         2,
         QStringLiteral("price:4:6:0"),
         QStringLiteral("Etiquetas de balança: use weight:CÓDIGO:VALOR ou price:CÓDIGO:VALOR, com "
                        "um dígito fixo opcional no fim (por exemplo weight:5:5 ou price:4:6:0), "
                        "ou off.\n")},
        {{"trelva-pdv", "--scale-labels", "OFF"},
         0,
         QString(),
         QStringLiteral("Etiquetas de balança desligadas (em ") + path + QStringLiteral(").\n")},
    };
    // Puts a printer in the file before the first command, in a folder the test did not create;
    // the last check in the loop relies on this target.
    ASSERT_TRUE(devices::savePrinterTarget(path, QStringLiteral("/dev/usb/lp0")).has_value());
    for (const auto& c : cases) {
        const QString what = c.arguments.join(u' ');
        SCOPED_TRACE(what.toStdString());
        QString said;
        QTextStream out(&said);
        // No exit code means the arguments hold no scale label option, 0 that the change was
        // stored, 2 that it was refused.
        EXPECT_EQ(devices::runScaleLabelsCommand(c.arguments, path, out), c.exitCode);
        out.flush();
        EXPECT_EQ(said, c.says);
        // Opened anew for each row after the command has run, so it shows what the command left in
        // the settings.
        const QSettings settings(path, QSettings::IniFormat);
        EXPECT_EQ(settings.value(QStringLiteral("scaleLabels/layout")).toString(), c.layout);
        EXPECT_EQ(settings.value(QStringLiteral("printer/target")).toString(),
                  QStringLiteral("/dev/usb/lp0"))
            << "the printer stays";
    }
}
