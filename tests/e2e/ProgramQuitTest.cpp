#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

// The real program's start and quit, under the sanitizers on the ci build: it pairs with the
// development back office on loopback, then quits from the login screen; started again, it logs
// in, opens the cash, shows a notice and holds a scan still being typed when the window closes.
// Quitting with those timers armed must end with exit code 0 and no sanitizer report.
namespace {

struct ProgramRun {
    int exitCode = -1;
    QString output;
};

class ProgramQuit : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        // The program reaches plain HTTP only on localhost:3333, so the back office takes it.
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), 3333);
        ASSERT_FALSE(probe.waitForConnected(500))
            << "127.0.0.1:3333 is taken: stop the demo's back office first";
        m_backOffice.setProgram(QStringLiteral(TRELVA_BACKOFFICE_EXE));
        m_backOffice.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:3333"),
                                   QStringLiteral("--seed")});
        m_backOffice.start();
        const QRegularExpression code(QStringLiteral("pareamento: (\\S+)"));
        const QRegularExpression cashier(
            QStringLiteral("operador (\\d+) PIN (\\d+) - [^\\n]*\\)\\n"));
        QString banner;
        while (!(code.match(banner).hasMatch() && cashier.match(banner).hasMatch()) &&
               m_backOffice.waitForReadyRead(20'000)) {
            banner += QString::fromUtf8(m_backOffice.readAllStandardOutput());
        }
        const auto codeMatch = code.match(banner);
        const auto cashierMatch = cashier.match(banner);
        ASSERT_TRUE(codeMatch.hasMatch() && cashierMatch.hasMatch())
            << banner.toStdString() << m_backOffice.readAllStandardError().toStdString();
        m_pairingCode = codeMatch.captured(1);
        m_operator = cashierMatch.captured(1);
        m_pin = cashierMatch.captured(2);
        for (const char* folder : {"data", "config", "run"}) {
            ASSERT_TRUE(QDir(m_root.path()).mkpath(QString::fromLatin1(folder)));
        }
        QFile::setPermissions(m_root.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override {
        m_backOffice.kill();
        m_backOffice.waitForFinished();
    }

    // The program, in a D-Bus session of its own with an unlocked keyring whose files live in
    // the test's folder, playing the script and quitting when it closes the window.
    ProgramRun runProgram(const QString& name, const QString& script) {
        const QString scriptPath = m_root.filePath(name + QStringLiteral(".keys"));
        QFile file(scriptPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script.toUtf8());
        file.close();

        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           m_root.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           m_root.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           m_root.filePath(QStringLiteral("run")));
        environment.insert(QStringLiteral("TRELVA_KEY_SCRIPT"), scriptPath);
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.setProgram(QStringLiteral("dbus-run-session"));
        program.setArguments({QStringLiteral("--"), QStringLiteral(TRELVA_WITH_KEYRING),
                              QStringLiteral(TRELVA_PROGRAM_EXE)});
        program.start();
        ProgramRun run;
        if (!program.waitForFinished(240'000)) {
            program.kill();
            program.waitForFinished();
        }
        run.output = QString::fromUtf8(program.readAll());
        run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        return run;
    }

    QTemporaryDir m_root;
    QProcess m_backOffice;
    QString m_pairingCode;
    QString m_operator;
    QString m_pin;
};

// A sanitizer's report, whichever sanitizer wrote it.
bool hasSanitizerReport(const QString& output) {
    return output.contains(QStringLiteral("Sanitizer")) ||
           output.contains(QStringLiteral("runtime error:"));
}

TEST_F(ProgramQuit, EndsCleanlyFromTheLoginScreenAndFromASaleInProgress) {
    const QString fromLogin = QStringLiteral(
                                  "wait codeField\n"
                                  "focus codeField\n"
                                  "type %1\n"
                                  "focus nameField\n"
                                  "type Caixa 01\n"
                                  "key Return\n"
                                  "wait operatorCodeField\n"
                                  "focus operatorCodeField\n"
                                  "type %2\n"
                                  "close\n")
                                  .arg(m_pairingCode, m_operator.left(1));
    const ProgramRun login = runProgram(QStringLiteral("login"), fromLogin);
    EXPECT_EQ(login.exitCode, 0) << login.output.toStdString();
    EXPECT_FALSE(hasSanitizerReport(login.output)) << login.output.toStdString();

    // Paired now: the login screen first. F10 on an empty sale shows a notice (cleared by a
    // timer 4 s later); the digits typed last leave the scan field's scanner check armed.
    const QString fromSale = QStringLiteral(
                                 "wait operatorCodeField\n"
                                 "focus operatorCodeField\n"
                                 "type %1\n"
                                 "focus pinField\n"
                                 "type %2\n"
                                 "wait openingAmount\n"
                                 "focus openingAmount\n"
                                 "type 5000\n"
                                 "key Return\n"
                                 "wait scanField\n"
                                 "key F10\n"
                                 "waitText saleNotice\n"
                                 "focus scanField\n"
                                 "type 7891234\n"
                                 "close\n")
                                 .arg(m_operator, m_pin);
    const ProgramRun sale = runProgram(QStringLiteral("sale"), fromSale);
    EXPECT_EQ(sale.exitCode, 0) << sale.output.toStdString();
    EXPECT_FALSE(hasSanitizerReport(sale.output)) << sale.output.toStdString();
}

}  // namespace
