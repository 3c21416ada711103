/*
 * Checks how a receipt printer is chosen, stored and written to. The settings tests parse target
 * texts and pass them through an INI file in a temporary folder, by direct calls and through the
 * command-line option. The network tests run a link against a loopback printer on fake timers, so
 * where the printer stays silent they wait for the status request to arrive and then move time by
 * hand. The device tests write to a plain file or, on Unix, to a FIFO whose reading end is set up
 * before the job is sent.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "devices/PrinterLink.h"
#include "devices/PrinterSettings.h"
#include "support/Await.h"
#include "support/FakeTime.h"
#include "support/LoopbackPrinter.h"

using namespace trelva;
using devices::PrintError;
using trelva::testing::await;
using trelva::testing::eventually;
using trelva::testing::LoopbackPrinter;

namespace {

const QByteArray kStatusRequest("\x10\x04\x04", 3);
// Fourteen bytes: 2 up to the @, 7 of text, 1 line feed and 4 at the end. Changing the text
// without the length would cut the job short or read past the literal.
const QByteArray kJob("\x1B@receipt\n\x1DV\x42\x03", 14);
// The status wait must stay shorter than the total: one test moves time by 1,500 ms and expects
// the job to go out, another moves it by 10,000 ms and expects a time-out.
const devices::PrinterTimeouts kTimeouts{.totalMs = 10'000, .statusMs = 1'500};

// ---- settings --------------------------------------------------------------------------------

TEST(PrinterSettings, TargetsReadAsNetworkPortDeviceOrPrinterNameWhereNamesAreAccepted) {
    using Kind = devices::PrinterTarget::Kind;
    using devices::PrinterNames;
    // The three helpers fill the target by position: kind, host, port, device path, printer name.
    // The last two are both strings, so swapping those fields would still compile and compare the
    // wrong ones.
    const auto tcp = [](const char* host, quint16 port) {
        return devices::PrinterTarget{Kind::Tcp, QString::fromUtf8(host), port, {}, {}};
    };
    const auto device = [](const char* path) {
        return devices::PrinterTarget{Kind::Device, {}, 0, QString::fromUtf8(path), {}};
    };
    const auto spooler = [](const char* name) {
        return devices::PrinterTarget{Kind::Spooler, {}, 0, {}, QString::fromUtf8(name)};
    };
    const struct {
        const char* uri;
        std::optional<devices::PrinterTarget> withoutNames;
        std::optional<devices::PrinterTarget> withNames;
    } cases[] = {
        {"tcp://192.168.0.50:9100", tcp("192.168.0.50", 9100), tcp("192.168.0.50", 9100)},
        {" TCP://impressora.local:9100 ", tcp("impressora.local", 9100),
         tcp("impressora.local", 9100)},
        {"/dev/usb/lp0", device("/dev/usb/lp0"), device("/dev/usb/lp0")},
        {"Caixa 1 Térmica", std::nullopt, spooler("Caixa 1 Térmica")},
        {"  Caixa 2  ", std::nullopt, spooler("Caixa 2")},
        {"lp0", std::nullopt, spooler("lp0")},  // a relative path reads only as a name
        // never a target, whichever the syntax
        {"tcp://192.168.0.50", std::nullopt, std::nullopt},  // no port
        {"tcp://192.168.0.50:0", std::nullopt, std::nullopt},
        {"tcp://192.168.0.50:70000", std::nullopt, std::nullopt},
        {"tcp://:9100", std::nullopt, std::nullopt},
        {"tcp://host:9100/path", std::nullopt, std::nullopt},
        {"tcp://user@host:9100", std::nullopt, std::nullopt},
        {"http://host:9100", std::nullopt, std::nullopt},
        {"ftp://x", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"  ", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        for (const auto& [names, expected] :
             {std::pair{devices::PrinterNames::Refused, c.withoutNames},
              std::pair{devices::PrinterNames::Accepted, c.withNames}}) {
            const bool accepted = names == devices::PrinterNames::Accepted;
            SCOPED_TRACE(std::string(c.uri) + (accepted ? " (names accepted)" : ""));
            const auto target = devices::parsePrinterTarget(QString::fromUtf8(c.uri), names);
            if (expected) {
                // A refused parse falls back to a default target, so the mismatch is reported and
                // the loop goes on instead of reading a value that is not there.
                EXPECT_EQ(target.value_or(devices::PrinterTarget{}), *expected);
            } else {
                // The error may be read only when there is no value, so an unexpected target ends
                // the test here.
                ASSERT_FALSE(target.has_value());
                EXPECT_EQ(target.error().code, QStringLiteral("printer_target_invalid"));
            }
        }
    }
}

TEST(PrinterSettings, FileGivesWidthAutoPrintAndCodeWithDefaults) {
    QTemporaryDir folder;
    const QString path = devices::printerSettingsPath(folder.path());
    EXPECT_FALSE(devices::loadPrinterConfig(path).has_value()) << "no file, no printer";

    // The first row pins the defaults: with a target alone, 48 columns, no automatic printing and
    // a native code. Where configured is false the remaining fields are fillers and are not
    // compared.
    const struct {
        const char* what;
        QList<std::pair<const char*, const char*>> values;
        bool configured;
        int columns;
        bool autoPrint;
        devices::QrPrinting qr;
    } cases[] = {
        {"target only",
         {{"printer/target", "tcp://127.0.0.1:9100"}},
         true,
         48,
         false,
         devices::QrPrinting::Native},
        {"58 mm, automatic, raster code",
         {{"printer/target", "/dev/usb/lp0"},
          {"printer/paper", "58"},
          {"printer/autoPrint", "true"},
          {"printer/qr", "raster"}},
         true,
         32,
         true,
         devices::QrPrinting::Raster},
        {"no target", {{"printer/paper", "58"}}, false, 0, false, {}},
        {"a target that does not read", {{"printer/target", "lpt1"}}, false, 0, false, {}},
    };
    for (const auto& c : cases) {
        // Keys left from the row before would leak into the next one: without this, the row with
        // only a paper width would still find /dev/usb/lp0 and count as configured.
        QFile::remove(path);
        {
            // The block ends the life of this object before the loader runs, and its destructor
            // writes the pending values to disk.
            QSettings settings(path, QSettings::IniFormat);
            for (const auto& [key, value] : c.values) {
                settings.setValue(QString::fromLatin1(key), QString::fromLatin1(value));
            }
        }
        const auto config = devices::loadPrinterConfig(path);
        ASSERT_EQ(config.has_value(), c.configured) << c.what;
        if (config) {
            EXPECT_EQ(config->options.columns, c.columns) << c.what;
            EXPECT_EQ(config->autoPrint, c.autoPrint) << c.what;
            EXPECT_EQ(config->options.qr, c.qr) << c.what;
        }
    }
}

TEST(PrinterSettings, SavingATargetKeepsTheOtherSettingsAndRefusesWhatDoesNotRead) {
    QTemporaryDir folder;
    // The test never creates the folder "new", so the first save has to succeed without it.
    const QString path = devices::printerSettingsPath(folder.filePath(QStringLiteral("new")));
    ASSERT_TRUE(devices::savePrinterTarget(path, QStringLiteral("/dev/usb/lp0")).has_value());
    // The temporary is destroyed at the end of the statement, which puts the paper width in the
    // file before the next save.
    QSettings(path, QSettings::IniFormat).setValue(QStringLiteral("printer/paper"), 58);

    ASSERT_TRUE(
        devices::savePrinterTarget(path, QStringLiteral("tcp://10.0.0.9:9100")).has_value());
    // The same host without a port, which does not read as a target.
    const auto refused = devices::savePrinterTarget(path, QStringLiteral("tcp://10.0.0.9"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, QStringLiteral("printer_target_invalid"));

    const auto config = devices::loadPrinterConfig(path);
    // Also shows that the refused text was not stored, since a target without a port would leave
    // no configuration to load.
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->target.host, QStringLiteral("10.0.0.9"));
    // 32 columns come from paper 58, so the width outlived the second save; a lost key would give
    // the default 48.
    EXPECT_EQ(config->options.columns, 32);
}

TEST(PrinterSettings, PrinterOptionWritesTheFileOrSaysWhatItExpects) {
    QTemporaryDir folder;
    const QString path = devices::printerSettingsPath(folder.path());
    // The rows share one file and depend on their order: a refused command must leave the target
    // of the last accepted one, so the two refusals after --printer=/dev/usb/lp0 still expect
    // /dev/usb/lp0. An empty exit code means the arguments hold no printer option and the command
    // leaves them alone.
    const struct {
        QStringList arguments;
        std::optional<int> exitCode;
        QString target;  // in the file afterwards
        const char* says;
        devices::PrinterNames names = devices::PrinterNames::Refused;
    } cases[] = {
        {{"trelva-pdv"}, std::nullopt, {}, ""},
        {{"trelva-pdv", "--printer", "tcp://192.168.0.50:9100"},
         0,
         QStringLiteral("tcp://192.168.0.50:9100"),
         "Impressora configurada: tcp://192.168.0.50:9100"},
        {{"trelva-pdv", "--printer=/dev/usb/lp0"},
         0,
         QStringLiteral("/dev/usb/lp0"),
         "Impressora configurada: /dev/usb/lp0"},
        {{"trelva-pdv", "--printer", "192.168.0.50"},
         2,
         QStringLiteral("/dev/usb/lp0"),
         "Impressora não configurada: use tcp://"},
        {{"trelva-pdv", "--printer"},
         2,
         QStringLiteral("/dev/usb/lp0"),
         "Impressora não configurada: use tcp://"},
        {{"trelva-pdv", "--printer", "Caixa 1 Térmica"},
         0,
         QStringLiteral("Caixa 1 Térmica"),
         "Impressora configurada: Caixa 1 Térmica",
         devices::PrinterNames::Accepted},
        {{"trelva-pdv", "--printer", "ftp://caixa"},
         2,
         QStringLiteral("Caixa 1 Térmica"),
         "Impressora não configurada: use tcp://ENDEREÇO:PORTA (por exemplo "
         "tcp://192.168.0.50:9100), o caminho do dispositivo ou o nome da impressora instalada no "
         "Windows (por exemplo Caixa 1 Térmica).",
         devices::PrinterNames::Accepted},
    };
    for (const auto& c : cases) {
        const QString what = c.arguments.join(u' ');
        QString said;
        QTextStream out(&said);
        EXPECT_EQ(devices::runPrinterCommand(c.arguments, path, out, c.names), c.exitCode)
            << what.toStdString();
        const QString says = QString::fromUtf8(c.says);
        // Only the start of the output is compared, so a row may give just the part of the message
        // that matters to it.
        EXPECT_EQ(said.left(says.size()), says) << what.toStdString();
        // A new QSettings reads the file after the command; a missing key gives an empty string,
        // which is what the first row expects.
        EXPECT_EQ(QSettings(path, QSettings::IniFormat)
                      .value(QStringLiteral("printer/target"))
                      .toString(),
                  c.target)
            << what.toStdString();
    }
}

// ---- the network link ------------------------------------------------------------------------

// A printer on loopback and a link to it over fake timers.
struct PrinterBench {
    core::FakeTimers timers;
    LoopbackPrinter printer;

    // Takes the port at the time of the call and passes this bench's own timers, so advancing them
    // moves the deadlines of this link and not those of another bench.
    devices::TcpPrinterLink link() {
        return devices::TcpPrinterLink(QStringLiteral("127.0.0.1"), printer.port(), timers,
                                       kTimeouts);
    }
};

// Inheriting the bench lets a test use timers, printer and link() directly, while the failure test
// can still build separate benches of its own.
struct NetworkPrinting : ::testing::Test, PrinterBench {};

TEST_F(NetworkPrinting, AsksThePaperStatusThenSendsTheJobAndCloses) {
    auto tcp = link();
    EXPECT_EQ(await(tcp.send(kJob)), std::nullopt);
    // The send may finish before the printer has taken in the closed connection, so the job is
    // waited for. The assertion also guards the index below.
    ASSERT_TRUE(eventually([&] { return printer.jobs().size() == 1; }));
    // The printer records the whole connection, so the entry holds the 3 bytes of the request
    // followed by the 14 of the job.
    EXPECT_EQ(printer.jobs()[0], kStatusRequest + kJob);
    EXPECT_EQ(timers.pending(), 0U) << "no timer left behind";
}

TEST_F(NetworkPrinting, PrinterWithoutStatusGetsTheJobAfterTheStatusWait) {
    printer.setPaper(LoopbackPrinter::Paper::Silent);
    auto tcp = link();
    auto sending = tcp.send(kJob);
    // Time may move only once the request has arrived; moved earlier, it could pass before the
    // link has begun its status wait. The equality also shows that no job byte went out ahead of
    // an answer.
    ASSERT_TRUE(eventually([&] { return printer.received() == kStatusRequest; }));
    timers.advance(kTimeouts.statusMs);
    EXPECT_EQ(await(std::move(sending)), std::nullopt);
    ASSERT_TRUE(eventually([&] { return printer.jobs().size() == 1; }));
    EXPECT_EQ(printer.jobs()[0], kStatusRequest + kJob);
}

TEST_F(NetworkPrinting, FailuresComeBackTypedAndTheNextJobStillPrints) {
    // Each row prepares a printer that fails in its own way and names the error and the code text
    // expected for it. Only the stalled row needs time to move; the other two fail by the
    // printer's answer or by the refused connection.
    const struct {
        const char* what;
        std::function<void(PrinterBench&)> arrange;
        // Moves time once the printer has the status request (refusals never get there).
        bool stall;
        devices::PrintError error;
        const char* code;
    } cases[] = {
        {"paper out: nothing of the job is sent",
         [](PrinterBench& t) { t.printer.setPaper(LoopbackPrinter::Paper::Out); }, false,
         devices::PrintError::NoPaper, "printer_no_paper"},
        {"switched off: the port refuses", [](PrinterBench& t) { t.printer.switchOff(); }, false,
         devices::PrintError::Refused, "printer_refused"},
        {"stalled: no answer, no end within the time-out",
         [](PrinterBench& t) { t.printer.setPaper(LoopbackPrinter::Paper::Silent); }, true,
         devices::PrintError::TimedOut, "printer_timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // A bench per row keeps the broken printer and its timers away from the fixture's,
            // which must still work after the failure.
            PrinterBench t;
            c.arrange(t);
            auto tcp = t.link();
            auto sending = tcp.send(kJob);
            if (c.stall) {
                ASSERT_TRUE(eventually([&] { return t.printer.received() == kStatusRequest; }));
                // One step takes time past both the status wait and the total, and the result must
                // be the time-out, not a job sent after the missing status.
                t.timers.advance(kTimeouts.totalMs);
            }
            const auto error = await(std::move(sending));
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(*error, c.error);
            EXPECT_EQ(devices::printErrorCode(*error), QString::fromLatin1(c.code));
            EXPECT_EQ(t.timers.pending(), 0U);
            // Lets events still queued reach the printer first, so that job bytes already on their
            // way would show up in the check below.
            trelva::testing::drainEvents();
            for (const auto& job : t.printer.jobs()) {
                EXPECT_FALSE(job.contains(kJob)) << "a failed job is not half printed";
            }
        }
        // The fixture's printer stands for the next, working one.
        auto next = link();
        EXPECT_EQ(await(next.send(kJob)), std::nullopt);
    }
}

// ---- the device link -------------------------------------------------------------------------

TEST(DevicePrinting, WritesTheJobToTheDeviceOrSaysItDoesNotOpen) {
    QTemporaryDir folder;
    const QString device = folder.filePath(QStringLiteral("lp0"));
    {
        // A plain file stands for the device. It has to exist beforehand, because the link must
        // not create one, and the block closes it before the link opens it.
        QFile plugged(device);
        ASSERT_TRUE(plugged.open(QIODevice::WriteOnly));
    }
    devices::DevicePrinterLink link(device);
    EXPECT_EQ(await(link.send(kJob)), std::nullopt);
    QFile written(device);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The device gets the job alone, with no status request in front of it as on the network.
    EXPECT_EQ(written.readAll(), kJob);

    const QString unplugged = folder.filePath(QStringLiteral("lp1"));
    devices::DevicePrinterLink missing(unplugged);
    EXPECT_EQ(await(missing.send(kJob)), devices::PrintError::Unreachable);
    EXPECT_FALSE(QFile::exists(unplugged)) << "a missing device is not created as a file";
    devices::DevicePrinterLink noFolder(folder.filePath(QStringLiteral("no/such/lp0")));
    EXPECT_EQ(await(noFolder.send(kJob)), devices::PrintError::Unreachable);
}

#ifdef Q_OS_UNIX

// The reading end of a FIFO standing for the printer: opened before the job so that the link
// finds a reader, and either draining it on its own thread or never reading at all.
class FifoPrinter {
public:
    // None makes the FIFO but never opens it, Idle opens it and lets it fill up, Draining reads it
    // on a thread.
    enum class Reader { None, Idle, Draining };

    FifoPrinter(const QString& path, Reader reader) {
        // EXPECT rather than ASSERT, as the fatal form returns from the function and cannot be
        // used in a constructor.
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (reader == Reader::None) {
            return;
        }
        // Without O_NONBLOCK this open would wait for a writer, and the writer only comes after
        // the constructor has returned.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(m_fd, 0);
        if (reader == Reader::Draining) {
            // Started last, because drain() uses m_fd from its first step.
            m_drain = std::thread([this] { drain(); });
        }
    }
    // A thread still joinable when destroyed would end the program, and received() may have joined
    // it already. The descriptor is closed after the join because the thread polls it until then.
    ~FifoPrinter() {
        if (m_drain.joinable()) {
            m_drain.join();
        }
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // A copy would close the same descriptor twice, and the thread holds the address of this
    // object.
    FifoPrinter(const FifoPrinter&) = delete;
    FifoPrinter& operator=(const FifoPrinter&) = delete;

    // What a draining reader got, once the writer has closed its end.
    QByteArray received() {
        // The join makes m_received readable here without a lock. It works once, and only for a
        // Draining reader: joining a thread that is not running throws.
        m_drain.join();
        return m_received;
    }

private:
    // Reads until the writer closes. No end is reported before a writer has come, so the poll
    // waits for it; its limit only keeps a broken link from hanging the test run.
    void drain() {
        char buffer[16 * 1024];
        for (;;) {
            pollfd data{.fd = m_fd, .events = POLLIN, .revents = 0};
            if (::poll(&data, 1, 30'000) <= 0) {
                return;
            }
            // The result of the read decides, not revents: 0 means the writer has closed, EAGAIN
            // goes back to the poll, and another error ends the loop with what has arrived so far.
            const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
            if (count > 0) {
                m_received.append(buffer, count);
            } else if (count == 0 || errno != EAGAIN) {
                return;
            }
        }
    }

    int m_fd = -1;
    std::thread m_drain;
    QByteArray m_received;
};

TEST(DevicePrinting, AStalledDeviceTimesOutAndOneWithoutReaderIsUnreachable) {
    // Far more than a pipe holds, so that an idle reader leaves the writer waiting for room.
    const QByteArray bigJob(256 * 1024, 'x');
    using Reader = FifoPrinter::Reader;
    const struct {
        const char* what;
        Reader reader;
        qint64 totalMs;  // short where the time-out is what is under test
        std::optional<devices::PrintError> error;
    } cases[] = {
        {"a reader taking everything gets the whole job", Reader::Draining, kTimeouts.totalMs,
         std::nullopt},
        {"a reader that never reads: the job gives up at the deadline", Reader::Idle, 100,
         devices::PrintError::TimedOut},
        {"nobody at the other end", Reader::None, kTimeouts.totalMs,
         devices::PrintError::Unreachable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder per row, since mkfifo fails on a path that already exists.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("lp0"));
        FifoPrinter printer(path, c.reader);
        devices::DevicePrinterLink link(path, devices::PrinterTimeouts{.totalMs = c.totalMs});
        // The draining reader sees the end only when the writer closes, so the device must be
        // closed by the time the send is done; otherwise received() below would wait for the poll
        // limit.
        EXPECT_EQ(await(link.send(bigJob)), c.error);
        if (c.reader == Reader::Draining) {
            const QByteArray received = printer.received();
            EXPECT_EQ(received.size(), bigJob.size());
            // Compared as a plain condition, so that a mismatch does not print two 256 KiB arrays.
            EXPECT_TRUE(received == bigJob) << "the bytes arrive whole and in order";
        }
    }
}

#endif

}  // namespace
