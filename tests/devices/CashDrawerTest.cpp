// The cash drawer on the receipt printer's port: its settings in the device settings file and
// the --drawer command, the pulse's bytes, and the pulse as a job of its own on the printer's
// shared link (sent with the paper out too, and in turn with the receipts).
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include "devices/EscPosCashDrawer.h"
#include "devices/EscPosReceiptPrinter.h"
#include "devices/EscPosWriter.h"
#include "devices/PrinterLink.h"
#include "devices/PrinterSettings.h"
#include "support/Await.h"
#include "support/EscPosReader.h"
#include "support/FakeTime.h"
#include "support/LoopbackPrinter.h"
#include "support/RecordingLogger.h"

using namespace trelva;
using devices::DrawerPin;
using devices::DrawerPulse;
using trelva::testing::await;
using trelva::testing::eventually;
using trelva::testing::LoopbackPrinter;

namespace {

// Takes ints so that values above 127, such as 250, can be listed without a narrowing error where
// char is signed.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (const int value : values) {
        out.append(char(value));
    }
    return out;
}

// The command is ESC p, the pin (0 for pin 2, 1 for pin 5), then the on and off times in units of
// 2 ms. 100 ms on is 50 and 500 ms off is 250. The off time is at least 500 ms but never shorter
// than the on time: 510 ms on gives 255 for both, the most a byte can hold.
TEST(CashDrawer, ThePulseIsEscPWithThePinAndTheTimesInTwoMillisecondSteps) {
    const struct {
        const char* what;
        DrawerPulse pulse;
        QByteArray expected;
    } cases[] = {
        {"pin 2, 100 ms on, 500 ms off", {DrawerPin::Pin2, 100}, bytes({0x1B, 'p', 0, 50, 250})},
        {"pin 5", {DrawerPin::Pin5, 100}, bytes({0x1B, 'p', 1, 50, 250})},
        {"the shortest pulse", {DrawerPin::Pin2, 2}, bytes({0x1B, 'p', 0, 1, 250})},
        {"the longest: off as long as on", {DrawerPin::Pin5, 510}, bytes({0x1B, 'p', 1, 255, 255})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(devices::drawerPulseBytes(c.pulse), c.expected);
        // Reads the table's own bytes with the test reader, so the expected values are checked
        // against a second view of the command and not only against the code that builds it.
        const auto paper = trelva::testing::readEscPos(c.expected);
        EXPECT_TRUE(paper.problem.isEmpty()) << paper.problem.toStdString();
        // ASSERT, because the lines below index the first kick.
        ASSERT_EQ(paper.drawerKicks.size(), 1);
        EXPECT_EQ(paper.drawerKicks[0].pin, c.pulse.pin == DrawerPin::Pin5 ? 5 : 2);
        EXPECT_EQ(paper.drawerKicks[0].onMs, c.pulse.onMs);
        EXPECT_TRUE(paper.lines.isEmpty()) << "a kick prints nothing";
    }
}

TEST(CashDrawer, TheCommandWritesTheDrawerBesideThePrinterOrSaysWhatItExpects) {
    QTemporaryDir folder;
    const QString path = devices::printerSettingsPath(folder.path());
    ASSERT_TRUE(devices::savePrinterTarget(path, QStringLiteral("tcp://127.0.0.1:9100")));
    // Loads the file anew at each call, so the checks see what was stored. The dereference relies
    // on the printer target saved above.
    const auto drawerOf = [&] { return devices::loadPrinterConfig(path)->drawer; };
    EXPECT_EQ(drawerOf(), std::nullopt) << "off by default";

    // The rows run in order on one file. The refused commands expect pin 5 with 200 ms because the
    // accepted row before them left it there: a refusal must not touch the stored drawer.
    const struct {
        QStringList arguments;
        // Empty when the arguments hold no --drawer and there is nothing to run, 0 when the
        // setting was written, 2 when the value was refused. 600 ms is refused since the pulse
        // byte ends at 510 ms.
        std::optional<int> exitCode;
        std::optional<DrawerPulse> drawer;  // in the file afterwards
        const char* says;
    } cases[] = {
        {{"trelva-pdv"}, std::nullopt, std::nullopt, ""},
        {{"trelva-pdv", "--drawer", "2"},
         0,
         DrawerPulse{DrawerPin::Pin2, 100},
         "Gaveta configurada: pino 2, pulso de 100 ms"},
        {{"trelva-pdv", "--drawer=5:200"},
         0,
         DrawerPulse{DrawerPin::Pin5, 200},
         "Gaveta configurada: pino 5, pulso de 200 ms"},
        {{"trelva-pdv", "--drawer", "3"}, 2, DrawerPulse{DrawerPin::Pin5, 200}, "Gaveta: use PINO"},
        {{"trelva-pdv", "--drawer", "2:600"}, 2, DrawerPulse{DrawerPin::Pin5, 200}, "Gaveta: use"},
        {{"trelva-pdv", "--drawer", "2:"}, 2, DrawerPulse{DrawerPin::Pin5, 200}, "Gaveta: use"},
        {{"trelva-pdv", "--drawer", "2:100:1"},
         2,
         DrawerPulse{DrawerPin::Pin5, 200},
         "Gaveta: use"},
        {{"trelva-pdv", "--drawer"}, 2, DrawerPulse{DrawerPin::Pin5, 200}, "Gaveta: use"},
        {{"trelva-pdv", "--drawer", "off"}, 0, std::nullopt, "Gaveta desligada"},
    };
    for (const auto& c : cases) {
        const QString what = c.arguments.join(u' ');
        QString said;
        QTextStream out(&said);
        EXPECT_EQ(devices::runDrawerCommand(c.arguments, path, out), c.exitCode)
            << what.toStdString();
        const QString says = QString::fromUtf8(c.says);
        // Compares only the opening words, so the rest of the usage text can change without
        // breaking the table.
        EXPECT_EQ(said.left(says.size()), says) << what.toStdString();
        EXPECT_EQ(drawerOf(), c.drawer) << what.toStdString();
    }
    // Switching the drawer on and off shares a file with the printer's settings and must leave the
    // target as it was.
    EXPECT_EQ(devices::loadPrinterConfig(path)->target.port, 9100) << "the printer is kept";
}

TEST(CashDrawer, ValuesInTheFileThatDoNotReadMeanNoDrawer) {
    QTemporaryDir folder;
    const QString path = devices::printerSettingsPath(folder.path());
    const struct {
        const char* what;
        QList<std::pair<const char*, const char*>> values;
        std::optional<DrawerPulse> drawer;
    } cases[] = {
        {"present with the defaults",
         {{"drawer/present", "true"}},
         DrawerPulse{DrawerPin::Pin2, 100}},
        {"present, pin 5, 60 ms",
         {{"drawer/present", "true"}, {"drawer/pin", "5"}, {"drawer/pulseMs", "60"}},
         DrawerPulse{DrawerPin::Pin5, 60}},
        {"not present", {{"drawer/present", "false"}, {"drawer/pin", "5"}}, std::nullopt},
        {"a pin the port lacks", {{"drawer/present", "true"}, {"drawer/pin", "3"}}, std::nullopt},
        {"a pulse the printer cannot give",
         {{"drawer/present", "true"}, {"drawer/pulseMs", "0"}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from no file; otherwise a pin or pulse from the row before would still
        // be there.
        QFile::remove(path);
        {
            // The block matters: QSettings writes its pending values when it is destroyed, and the
            // file is read right after.
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(QStringLiteral("printer/target"), QStringLiteral("/dev/usb/lp0"));
            for (const auto& [key, value] : c.values) {
                // Stored as strings, as they would stand in a hand-edited INI file, so the loader
                // has to convert them itself.
                settings.setValue(QString::fromLatin1(key), QString::fromLatin1(value));
            }
        }
        const auto config = devices::loadPrinterConfig(path);
        // A drawer that does not read costs only the drawer. The printer's own configuration must
        // still load.
        ASSERT_TRUE(config.has_value());
        EXPECT_EQ(config->drawer, c.drawer);
    }
}

TEST(CashDrawer, TheKickGoesWithThePaperOutAndAFailureComesBackAsThePrintersCode) {
    core::FakeTimers timers;
    core::RecordingLogger logger;
    LoopbackPrinter printer(LoopbackPrinter::Paper::Out);
    devices::PrinterConfig config;
    config.target = *devices::parsePrinterTarget(printer.uri());
    config.drawer = DrawerPulse{DrawerPin::Pin2, 100};
    const auto made = devices::createPrinterDevices(config, timers, logger);
    ASSERT_NE(made.drawer, nullptr);

    // No paper status asked: the job is the pulse alone.
    EXPECT_EQ(await(made.drawer->open()), std::nullopt);
    // The printer notes a job on its own side of the socket, which may be a little after open()
    // has answered, hence the wait.
    ASSERT_TRUE(eventually([&] { return printer.jobs().size() == 1; }));
    // Equality with the bare pulse shows that no status request went ahead of it, which is why an
    // empty paper roll does not hold the drawer shut.
    EXPECT_EQ(printer.jobs()[0], devices::drawerPulseBytes(*config.drawer));

    printer.switchOff();
    // With nothing listening on the port the connection is refused, and open() hands back the same
    // code a receipt would get.
    EXPECT_EQ(await(made.drawer->open()), QStringLiteral("printer_refused"));

    config.drawer.reset();
    EXPECT_EQ(devices::createPrinterDevices(config, timers, logger).drawer, nullptr)
        << "no drawer in the settings, none made";
}

TEST(CashDrawer, JobsOnTheSharedLinkGoOutOneAfterTheOtherInTheOrderAsked) {
    core::FakeTimers timers;
    LoopbackPrinter printer(LoopbackPrinter::Paper::Silent);
    // The serial link owns the TCP link and lets one job at a time through it.
    devices::SerialPrinterLink link(std::make_unique<devices::TcpPrinterLink>(
        QStringLiteral("127.0.0.1"), printer.port(), timers));
    const QByteArray pulse = devices::drawerPulseBytes({});
    // The length is given by hand: ESC, @, the six letters of recibo and the newline make 9 bytes.
    const QByteArray receipt("\x1B@recibo\n", 9);
    // Both jobs are asked for before either is awaited, so the second really has to queue behind
    // the first.
    auto kick = link.send(pulse, devices::PaperCheck::Skipped);
    auto print = link.send(receipt);
    // The receipt waits for the pulse's connection to end before it opens its own.
    EXPECT_EQ(await(std::move(kick)), std::nullopt);
    const QByteArray statusRequest("\x10\x04\x04", 3);
    // At this point only the status request of the second job may have arrived; the receipt's own
    // bytes are still held back. The fake time must not move before this, or it could pass before
    // the wait for the answer has begun.
    ASSERT_TRUE(eventually([&] { return printer.received() == pulse + statusRequest; }));
    timers.advance(1'500);  // the silent printer's status wait
    // A printer that never answers the status request is no failure: once the wait is over the
    // receipt is sent anyway.
    EXPECT_EQ(await(std::move(print)), std::nullopt);
    ASSERT_TRUE(eventually([&] { return printer.jobs().size() == 2; }));
    EXPECT_EQ(printer.jobs()[0], pulse);
    // The request and the receipt share one connection, so the printer counts them as one job.
    EXPECT_EQ(printer.jobs()[1], statusRequest + receipt);
}

}  // namespace
