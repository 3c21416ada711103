/*
 * Checks reading and writing of the scale's section in the INI file it shares with the printer.
 * The first test writes raw INI text and loads it, so reading is checked apart from the command
 * that writes. The second runs the command row after row over one file, so each row starts from
 * what the rows before it left there, and the table's order matters. The last one makes the write
 * itself fail. Besides results, the tests fix the Portuguese texts and the exit codes.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include "devices/PrinterSettings.h"
#include "devices/ScaleSettings.h"

using namespace trelva;
using devices::ScaleConfig;

namespace {

// ASSERT_TRUE leaves only this function, which is why it returns void. After a failed open the
// calling test still goes on, with the failure recorded.
void writeSettings(const QString& path, const QByteArray& text) {
    // The file is closed when this goes out of scope, so the bytes are on disk before the caller
    // loads them.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

}  // namespace

// The result has three states: a value holding a scale, a value holding nothing when no scale is
// configured, and an error. No scale is a normal state, not a failure.
TEST(ScaleSettings, FileGivesTheScaleNothingOrTheErrorNeverHalfAScale) {
    QTemporaryDir folder;
    const QString path = devices::printerSettingsPath(folder.path());
    // Nothing has written the file yet. The outer result must still hold a value, with an empty
    // optional inside.
    const auto none = devices::loadScaleConfig(path);
    ASSERT_TRUE(none.has_value()) << "no file";
    EXPECT_FALSE(none->has_value());

    // A null errorCode marks the rows that must load; a nullopt scale alone does not tell "no
    // scale" from "refused", since both kinds of row have it. In the last row the unquoted comma
    // makes QSettings read a list instead of a string, so COM3 is not taken as the port.
    const struct {
        const char* what;
        QByteArray file;
        std::optional<ScaleConfig> scale;  // when it reads
        const char* errorCode;             // when it does not
    } cases[] = {
        {"the printer and the labels alone",
         "[printer]\ntarget=/dev/usb/lp0\n[scaleLabels]\nlayout=weight:5:5\n", std::nullopt,
         nullptr},
        {"port, speed and protocol",
         "[printer]\ntarget=/dev/usb/lp0\n[scale]\nport=/dev/ttyUSB0\nspeed=4800\nprotocol=enq\n",
         ScaleConfig{.port = "/dev/ttyUSB0", .speed = 4800}, nullptr},
        {"a Windows port, speed and protocol left out", "[scale]\nport=COM3\n",
         ScaleConfig{.port = "COM3", .speed = 9600}, nullptr},
        {"an empty port", "[scale]\nport=\nspeed=9600\n", std::nullopt, "scale_port_missing"},
        {"a port with a space", "[scale]\nport=/dev/tty USB0\n", std::nullopt,
         "scale_port_missing"},
        {"a speed the scales do not use", "[scale]\nport=COM3\nspeed=19200\n", std::nullopt,
         "scale_speed_invalid"},
        {"a speed that is no number", "[scale]\nport=COM3\nspeed=rápida\n", std::nullopt,
         "scale_speed_invalid"},
        {"another protocol", "[scale]\nport=COM3\nprotocol=continuous\n", std::nullopt,
         "scale_protocol_unknown"},
        {"a list", "[scale]\nport=COM3, COM4\n", std::nullopt, "scale_port_missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeSettings(path, c.file);
        const auto loaded = devices::loadScaleConfig(path);
        ASSERT_EQ(loaded.has_value(), c.errorCode == nullptr);
        if (loaded) {
            // Both sides are optionals, so this covers the rows without a scale too: nullopt
            // equals nullopt.
            EXPECT_EQ(*loaded, c.scale);
            continue;
        }
        EXPECT_EQ(loaded.error().code, QString::fromLatin1(c.errorCode));
        // What a start over it fails with: the file, what is wrong and what to do.
        const QString text =
            QString::fromUtf8(devices::ScaleSettingsUnreadable(path, loaded.error()).what());
        // Together the three checks fix how the message begins, that it holds the text for this
        // very error, and how it ends.
        EXPECT_TRUE(text.startsWith(QStringLiteral("Configuração da balança inválida em ") + path))
            << text.toStdString();
        EXPECT_TRUE(text.contains(devices::scaleSettingsMessage(loaded.error())))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("Corrija com trelva-pdv --scale.")))
            << text.toStdString();
    }
}

// The exit code is nullopt when the arguments hold no --scale, 0 when the file was changed and 2
// when the value was refused. A refused value must leave the file as it was.
TEST(ScaleSettings, OptionWritesTheScaleBesideThePrinterOrSaysWhatItExpects) {
    QTemporaryDir folder;
    // The test does not create the folder "new", so saving has to work where the folder is not
    // there yet.
    const QString path = devices::printerSettingsPath(folder.filePath(QStringLiteral("new")));
    const QString usage = QStringLiteral(
        "Balança: use PORTA:VELOCIDADE (por exemplo /dev/ttyUSB0:9600 ou COM3:9600), ou off.\n");
    // The first row's --scale-labels begins with the letters of --scale and must not be taken for
    // it. The third row shows the blanks trimmed and ENQ stored as enq.
    const struct {
        QStringList arguments;
        std::optional<int> exitCode;
        // This is what the file holds after the row, not what the row asked for.
        // COM4:9600:continuous is refused, so COM3 and 2400 from the third row are still there.
        QString port;  // in the file afterwards
        int speed;
        QString says;
    } cases[] = {
        {{"trelva-pdv", "--scale-labels", "weight:5:5"}, std::nullopt, {}, 0, {}},
        {{"trelva-pdv", "--scale", "/dev/ttyUSB0:9600"},
         0,
         QStringLiteral("/dev/ttyUSB0"),
         9600,
         QStringLiteral("Balança configurada: /dev/ttyUSB0:9600:enq (em ") + path +
             QStringLiteral(").\n")},
        {{"trelva-pdv", "--scale= COM3:2400:ENQ "},
         0,
         QStringLiteral("COM3"),
         2400,
         QStringLiteral("Balança configurada: COM3:2400:enq (em ") + path + QStringLiteral(").\n")},
        {{"trelva-pdv", "--scale", "COM3:115200"},
         2,
         QStringLiteral("COM3"),
         2400,
         QStringLiteral("Balança: a velocidade é 2400, 4800 ou 9600.\n")},
        {{"trelva-pdv", "--scale", "COM4:9600:continuous"},
         2,
         QStringLiteral("COM3"),
         2400,
         QStringLiteral("Balança: o protocolo conhecido é enq (ENQ, e a balança responde STX, o "
                        "peso em gramas e ETX).\n")},
        {{"trelva-pdv", "--scale"}, 2, QStringLiteral("COM3"), 2400, usage},
        {{"trelva-pdv", "--scale", ":9600"}, 2, QStringLiteral("COM3"), 2400, usage},
        {{"trelva-pdv", "--scale", "COM4:9600:enq:x"}, 2, QStringLiteral("COM3"), 2400, usage},
        {{"trelva-pdv", "--scale", "off"},
         0,
         QString(),
         0,
         QStringLiteral("Balança desligada (em ") + path + QStringLiteral(").\n")},
    };
    // The printer is saved before the first row so that each row can show that its write left the
    // other section alone.
    ASSERT_TRUE(devices::savePrinterTarget(path, QStringLiteral("/dev/usb/lp0")).has_value());
    for (const auto& c : cases) {
        const QString what = c.arguments.join(u' ');
        SCOPED_TRACE(what.toStdString());
        QString said;
        QTextStream out(&said);
        EXPECT_EQ(devices::runScaleCommand(c.arguments, path, out), c.exitCode);
        out.flush();
        EXPECT_EQ(said, c.says);
        // Reads the raw keys, so that a mistake shared by the command and loadScaleConfig would
        // still show.
        const QSettings settings(path, QSettings::IniFormat);
        EXPECT_EQ(settings.value(QStringLiteral("scale/port")).toString(), c.port);
        // A key that is not there gives 0, which is what the first row and the "off" row expect.
        EXPECT_EQ(settings.value(QStringLiteral("scale/speed")).toInt(), c.speed);
        EXPECT_EQ(settings.value(QStringLiteral("printer/target")).toString(),
                  QStringLiteral("/dev/usb/lp0"))
            << "the printer stays";
        // What was written reads back as the start will read it.
        const auto loaded = devices::loadScaleConfig(path);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->has_value(), !c.port.isEmpty());
    }
}

TEST(ScaleSettings, UnwritableFileIsExitCodeOne) {
    QTemporaryDir folder;
    // A folder where the file should be: QSettings cannot write it.
    const QString path = folder.filePath(QStringLiteral("devices.ini"));
    // A folder cannot be opened as a file by any user, while a read-only file would not stop a
    // test run as root.
    ASSERT_TRUE(QDir().mkpath(path));
    QString said;
    QTextStream out(&said);
    // The value is a valid one, so the 1 comes from the failed write and not from the checks that
    // give 2.
    EXPECT_EQ(devices::runScaleCommand({"trelva-pdv", "--scale", "COM3:9600"}, path, out), 1);
    out.flush();
    EXPECT_EQ(said, QStringLiteral("Balança não configurada: não foi possível gravar ") + path +
                        QStringLiteral(".\n"));
}
