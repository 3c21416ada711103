/*
 * Checks the support report and the commands that write files for support. The fixture tests bring
 * a till into a known state against a loopback back office, write or build a report and compare
 * its parts with that state, searching the raw text for any secret the till holds. The command
 * tests run over an unpaired terminal and check exit code, file and log together. The export
 * command is also checked by reopening the database, and the desk test covers the same report
 * started from the help dialog.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTextStream>

#include "app/OnlineTerminalFixture.h"
#include "app/Startup.h"
#include "app/SupportReport.h"
#include "app/SupportReportDesk.h"
#include "cash/CashSessionService.h"
#include "core/Timestamp.h"
#include "devices/SerialCheckoutScale.h"
#include "identity/DeviceRecord.h"
#include "identity/OfflineCredentialVault.h"
#include "identity/TokenManager.h"
#include "storage/LocalDatabase.h"
#include "storage/LocalDatabaseSchema.h"
#include "storage/SecureStore.h"
#include "support/FakeTime.h"
#include "support/PtyScale.h"
#include "sync/Outbox.h"

namespace trelva::app::testing {
namespace {

using trelva::testing::await;

// A valid CPF (check digits right), so that the sale keeps it.
const QString kCustomerCpf = QStringLiteral("52998224725");

// The forms a stored secret could leak in: as written, and the bytes it stands for in hex and
// base64 (salts and verifiers are stored as base64; tokens could be re-encoded).
QStringList leakForms(const QString& secret) {
    // The text "1234", for example, is searched for as "1234", as hex "31323334" and as base64
    // "MTIzNA==".
    QStringList forms{secret, QString::fromLatin1(secret.toUtf8().toHex()),
                      QString::fromLatin1(secret.toUtf8().toBase64())};
    // Without the abort option Qt skips invalid characters, and text that is not base64 would
    // still decode to something.
    const auto decoded =
        QByteArray::fromBase64Encoding(secret.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Eight bytes give 16 hex digits, long enough not to turn up in the report by chance; shorter
    // results are left out.
    if (decoded && decoded.decoded.size() >= 8) {
        forms.append(QString::fromLatin1(decoded.decoded.toHex()));
    }
    return forms;
}

class SupportReportTest : public OnlineTerminalFixture {
protected:
    QJsonObject storedJson(const QString& key) {
        // Reads the secure store directly, so the values are those really kept and not copies held
        // by a service.
        const auto text = await(services().platform.secureStore->get(key));
        EXPECT_TRUE(text) << key.toStdString();
        // A missing key yields an empty object after the failed expectation, so the caller
        // continues with empty strings and its length check reports them.
        return QJsonDocument::fromJson(text.value_or(QString()).toUtf8()).object();
    }

    // Every secret the till holds after pairing, login and the sales of the test: the device
    // secret, the refresh token, the offline verifier and its salt, the access tokens the server
    // saw, the PIN and the customer's CPF.
    QMap<QString, QString> secrets(const QStringList& accessTokens) {
        const auto device = storedJson(QString(identity::kDeviceKey));
        const auto session = storedJson(QString(identity::kSessionKey));
        // The offline credential has one entry per operator, so the key is the prefix followed by
        // the cashier's identifier.
        const auto kdf =
            storedJson(QString(identity::kOfflineCredentialPrefix) + backoffice::testing::kCashier)
                .value("kdf")
                .toObject();
        QMap<QString, QString> found{{"deviceSecret", device.value("deviceSecret").toString()},
                                     {"refreshToken", session.value("refreshToken").toString()},
                                     {"verifier", kdf.value("hash").toString()},
                                     {"salt", kdf.value("salt").toString()},
                                     {"pin", backoffice::testing::kCashierPin},
                                     {"cpf", kCustomerCpf}};
        for (qsizetype i = 0; i < accessTokens.size(); ++i) {
            // Numbered names keep the tokens apart in the map and tell a failure message which one
            // leaked.
            found.insert(QStringLiteral("accessToken%1").arg(i), accessTokens[i]);
        }
        return found;
    }

    // Returns the parsed report for checking fields and the raw text for the search for secrets,
    // which must also cover parts no test reads by name.
    std::pair<QJsonObject, QString> writeReport() {
        const QString path = QDir(m_reportDir.path()).filePath(QStringLiteral("report.json"));
        // Goes through the same sources as the real report, taken from the services as they are at
        // this moment.
        const auto written = await(writeSupportReport(supportReportSources(services()), path));
        EXPECT_TRUE(written) << (written ? QString() : written.error()).toStdString();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        return {QJsonDocument::fromJson(bytes).object(), QString::fromUtf8(bytes)};
    }

    // The folder and the reports in it are removed with the fixture object, after each test.
    QTemporaryDir m_reportDir;
};

TEST_F(SupportReportTest, ATillWithPendingAndRejectedEventsIsReportedWithoutItsSecrets) {
    QStringList accessTokens;
    // Access tokens are collected from the requests themselves. The watcher refers to a local of
    // this test, and TearDown takes it off before the terminal is destroyed.
    m_backOffice->watchRequests([&](const backoffice::HttpRequest& request) {
        const auto bearer = request.header("Authorization").value_or(QByteArray());
        // "Bearer " is seven characters long, so mid(7) is the token alone; repeated requests with
        // the same token add it once.
        if (bearer.startsWith("Bearer ") && !accessTokens.contains(bearer.mid(7))) {
            accessTokens.append(QString::fromLatin1(bearer.mid(7)));
        }
    });
    // Also puts a cash.opened event in the outbox, which the sync below sends; the report must
    // later show it as sent.
    const auto opened = await(services().cash->open(deviceId, cashier, 10'000));
    // A sale on a drawer the back office never saw: refused by it.
    await(services().outbox->enqueue(
        deviceId, QStringLiteral("sale.completed"),
        backoffice::testing::saleCompleted(terminal->services().idFactory->newId(),
                                           terminal->services().idFactory->newId(), cashier.userId,
                                           core::toIsoUtc(terminal->clock->nowMs()))));
    await(sync::nudgeSync(engine()));
    // The wait follows the nudge, so that the cycle it starts is over before the counts are read.
    await(engine().whenIdle());
    // Makes sure the refused event exists, or the report's rejected count would be checked against
    // nothing.
    ASSERT_EQ(engine().snapshot().rejected, 1);

    // The server goes away: the next sale, with the customer's CPF, waits in the outbox.
    stopBackOffice();
    auto request = saleOf(opened.id);
    // Puts the CPF into a sale that is stored and queued, so the report has a real chance to leak
    // it.
    request.cart = sales::setCustomerCpf(request.cart, kCustomerCpf);
    await(services().sales->finalize(request));
    // The sale just queued is now 90 seconds old, which is the oldest pending age expected in the
    // report.
    terminal->clock->advance(90'000);
    await(sync::nudgeSync(engine()));
    await(engine().whenIdle());
    // With the server gone the cycle cannot deliver the sale, so it has to remain pending.
    ASSERT_GT(engine().snapshot().pending, 0);

    // Read after the last sync, so that the refresh token is the one the till holds now, even if
    // it was replaced on the way.
    const auto held = secrets(accessTokens);
    ASSERT_FALSE(accessTokens.isEmpty());
    for (auto it = held.begin(); it != held.end(); ++it) {
        // A value that was not found is an empty string, which every text contains, and a very
        // short one could match by accident. Either would make the search below meaningless.
        ASSERT_GE(it.value().size(), 6) << it.key().toStdString();
    }
    // Log lines naming secrets in their context, as a careless caller would.
    terminal->logger->warn(
        QStringLiteral("falha registrada para o relatório"),
        QJsonObject{{"deviceSecret", held["deviceSecret"]},
                    {"detail", QJsonObject{{"refreshToken", held["refreshToken"]},
                                           {"pin", held["pin"]},
                                           {"customerCpf", held["cpf"]}}}});

    // The engine stops, as it never runs in a `--support-report` run, and one more sale waits:
    // the report counts it all the same.
    engine().stop();
    // Queued after the engine stopped, so only the outbox knows of it and the engine's own count
    // stays behind.
    await(services().sales->finalize(saleOf(opened.id)));
    const auto counts = await(services().outbox->summary(deviceId));
    // Confirms the gap of exactly one, so a report that copied the engine's snapshot would fail
    // the pending check further down.
    ASSERT_EQ(counts.pending, engine().snapshot().pending + 1);

    const auto [report, text] = writeReport();

    for (auto it = held.begin(); it != held.end(); ++it) {
        for (const auto& form : leakForms(it.value())) {
            // Case is ignored because hex may be written in capitals.
            EXPECT_FALSE(text.contains(form, Qt::CaseInsensitive))
                << it.key().toStdString() << " leaked as " << form.toStdString();
        }
    }

    const auto terminalPart = report.value("terminal").toObject();
    EXPECT_EQ(terminalPart.value("deviceId").toString(), deviceId);
    EXPECT_EQ(terminalPart.value("terminalName").toString(), QStringLiteral("Caixa 01"));
    EXPECT_FALSE(terminalPart.value("storeId").toString().isEmpty());
    EXPECT_EQ(report.value("server").toString(), m_base);
    EXPECT_EQ(report.value("program").toObject().value("version").toString(), "0.1.0");
    EXPECT_FALSE(report.value("program").toObject().value("qtRuntime").toString().isEmpty());
    EXPECT_FALSE(report.value("system").toObject().value("product").toString().isEmpty());
    // stopBackOffice() let the monitor look again after the server went, so the status is known to
    // be offline here.
    EXPECT_EQ(report.value("network").toObject().value("status").toString(), "offline");

    const auto syncPart = report.value("sync").toObject();
    // Compared with the outbox summary and not with the stopped engine's snapshot, which is one
    // lower.
    EXPECT_EQ(syncPart.value("pending").toInt(), counts.pending);
    EXPECT_EQ(syncPart.value("rejected").toInt(), 1);
    // Losing the server does not end the session: the till is offline but still logged in.
    EXPECT_EQ(syncPart.value("session").toString(), "active");
    // Both times come from the cycles that ran while the server still answered.
    EXPECT_TRUE(syncPart.value("lastPushAt").isString());
    EXPECT_TRUE(syncPart.value("lastPullAt").isString());

    // Keyed by type and status together, since sale.completed occurs both as rejected and as
    // pending.
    QMap<std::pair<QString, QString>, QJsonObject> groups;
    for (const auto& group : report.value("outbox").toArray()) {
        const auto object = group.toObject();
        groups.insert({object.value("type").toString(), object.value("status").toString()}, object);
    }
    // A missing group gives an empty object, whose count reads as 0 and fails the next check.
    const auto rejectedSales = groups.value({"sale.completed", "rejected"});
    EXPECT_EQ(rejectedSales.value("count").toInt(), 1);
    // An age of the oldest pending event has no meaning for a rejected group, so the field must be
    // absent and not zero.
    EXPECT_FALSE(rejectedSales.contains("oldestPendingAgeMs"));
    const auto pendingSales = groups.value({"sale.completed", "pending"});
    // The sale with the CPF and the one made after the engine stopped.
    EXPECT_EQ(pendingSales.value("count").toInt(), 2);
    // The first sale has waited 90'000 ms and the second 0, as the clock has not moved since; the
    // group reports the older one.
    EXPECT_EQ(pendingSales.value("oldestPendingAgeMs").toInteger(), 90'000);
    EXPECT_TRUE(groups.contains({"cash.opened", "sent"}));

    const auto ledger = report.value("ledger").toObject();
    // The refused event was put straight into the outbox without a sale behind it, so only the two
    // finalized sales count.
    EXPECT_EQ(ledger.value("sales").toInt(), 2);
    EXPECT_EQ(ledger.value("cashSessions").toInt(), 1);
    EXPECT_EQ(ledger.value("cashMovements").toInt(), 0);
    EXPECT_EQ(report.value("openCashSession").toObject().value("id").toString(), opened.id);
    EXPECT_EQ(report.value("openCashSession").toObject().value("status").toString(), "open");
    // Compared as a whole object, so an additional status would fail as well; both finalized sales
    // are waiting.
    EXPECT_EQ(report.value("fiscalWaiting").toObject(), (QJsonObject{{"contingency_pending", 2}}));

    const auto database = report.value("database").toObject();
    EXPECT_EQ(database.value("file").toString(), terminal->db().filePath());
    EXPECT_GT(database.value("bytes").toInteger(), 0);
    EXPECT_EQ(database.value("userVersion").toInt(), storage::kLocalDatabaseVersion);
    // SQLite's quick check answers with the single row "ok" when it finds nothing wrong.
    EXPECT_EQ(database.value("quickCheck").toArray(), QJsonArray{"ok"});

    const auto log = report.value("log").toArray();
    ASSERT_FALSE(log.isEmpty());
    // Shows that the line carrying the secrets did reach the report. Without this, the search
    // above would pass just as well if the log had been left out.
    EXPECT_TRUE(log.last().toString().startsWith(
        QStringLiteral("WARN  [pdv] falha registrada para o relatório")));
}

TEST_F(SupportReportTest, NamesTheScaleSettingsAndTheScalesLastAnswer) {
    // Builds the whole report anew at each call, so a change in the scale's state is visible in
    // the next result.
    const auto scalesPart = [](const SupportReportSources& sources) {
        return await(buildSupportReport(sources)).value("scales").toObject();
    };
    // None configured, as in this terminal's services.
    EXPECT_EQ(
        scalesPart(supportReportSources(services())),
        (QJsonObject{{"scaleLabels", QJsonValue::Null}, {"checkoutScale", QJsonValue::Null}}));

    using trelva::testing::PtyScale;
    // A pseudo-terminal stands in for the serial port and has one answer ready, the weight frame
    // for "01234".
    PtyScale pty({PtyScale::frame("01234")});
    ASSERT_FALSE(pty.port().isEmpty()) << "openpty failed";
    core::FakeTimers timers;
    // The pty and the timers are declared before the scale, so they are still there when it is
    // destroyed.
    devices::SerialCheckoutScale scale({.port = pty.port(), .speed = 4800}, timers,
                                       *terminal->clock, *terminal->logger);
    auto sources = supportReportSources(services());
    // The sources take a plain pointer, so the scale has to outlive them and each report built
    // from them.
    sources.scale = &scale;
    sources.scaleLabels = sales::parseScaleLabelLayout(QStringLiteral("price:4:6:0")).value();
    // Before the first weighing the settings are already filled in, while the answer and its time
    // are null.
    const QJsonObject configured{{"port", pty.port()},
                                 {"speed", 4800},
                                 {"protocol", "enq"},
                                 {"lastAnswer", QJsonValue::Null},
                                 {"lastAnswerAt", QJsonValue::Null}};
    EXPECT_EQ(scalesPart(sources),
              (QJsonObject{{"scaleLabels", "price:4:6:0"}, {"checkoutScale", configured}}));

    // The digits "01234" are read as 1234 grams. The weighing must come before the second report,
    // which shows its answer.
    ASSERT_EQ(await(scale.weigh()).grams, 1234);
    auto answered = configured;
    // The control bytes around the digits are written out by name, so the raw frame can be read in
    // a JSON text.
    answered["lastAnswer"] = "<STX>01234<ETX>";
    // The fake clock has not been advanced since the weighing, so the time can be compared
    // exactly.
    answered["lastAnswerAt"] = core::toIsoUtc(terminal->clock->nowMs());
    EXPECT_EQ(scalesPart(sources).value("checkoutScale").toObject(), answered);
}

TEST_F(SupportReportTest, AFolderThatCannotBeWrittenGivesTheReasonAndNoFile) {
    // The folder "missing" is not created beforehand, and the writer is expected to report that
    // and not to make it.
    const QString path = QDir(m_reportDir.path()).filePath(QStringLiteral("missing/report.json"));
    const auto written = await(writeSupportReport(supportReportSources(services()), path));
    ASSERT_FALSE(written);
    EXPECT_FALSE(written.error().isEmpty());
    EXPECT_FALSE(QFile::exists(path));
}

// A command run's start over the terminal's composition (a vault that answers), or one whose
// services cannot be built.
StartupSteps commandSteps(TestApplication& terminal, bool composeFails) {
    // The compose step refers to the terminal, so the terminal has to outlive the steps.
    return {.probeVault = []() -> QCoro::Task<bool> { co_return true; },
            .compose = [&terminal, composeFails](bool) -> Application {
                if (composeFails) {
                    throw std::runtime_error("disco cheio");
                }
                // Moves the application out, so the steps serve one run only, and what a test
                // needs from the terminal's services must be done before it.
                return std::move(terminal.application);
            }};
}

// Whether the run logged this error, and no error at all when logged is empty.
void expectLoggedError(const core::RecordingLogger& logger, const char* logged) {
    // Looks at the level and not the text, so an unexpected error fails a case that should log
    // none.
    const bool loggedError = std::ranges::any_of(logger.entries(), [](const auto& entry) {
        return entry.level == core::Logger::Level::Error;
    });
    // Checks both directions: an error where one is expected, and none where the string is empty.
    EXPECT_EQ(loggedError, *logged != '\0');
    if (*logged != '\0') {
        EXPECT_TRUE(logger.contains(QString::fromUtf8(logged)));
    }
}

TEST(SupportReportArgument, FindsTheFileAfterTheOptionInEitherForm) {
    // No value means that the option is absent, while an empty string means that it was given
    // without a file. The commands need this difference to answer with a usage error.
    const QList<std::pair<QStringList, std::optional<QString>>> cases = {
        {{"trelva-pdv"}, std::nullopt},
        {{"trelva-pdv", "--support-report", "/tmp/r.json"}, QStringLiteral("/tmp/r.json")},
        {{"trelva-pdv", "--printer", "tcp://x:9100", "--support-report=r.json"},
         QStringLiteral("r.json")},
        {{"trelva-pdv", "--support-report"}, QString()},
        {{"--support-report", "r.json"}, std::nullopt},  // the program's own name is skipped
    };
    for (const auto& [arguments, expected] : cases) {
        EXPECT_EQ(supportReportArgument(arguments), expected) << arguments.join(' ').toStdString();
    }
    // The export option accepts the same two forms, and the last check shows that it does not pick
    // up the other option's file.
    EXPECT_EQ(exportEarlierEventsArgument({"trelva-pdv", "--export-earlier-events", "a.json"}),
              QStringLiteral("a.json"));
    EXPECT_EQ(exportEarlierEventsArgument({"trelva-pdv", "--export-earlier-events=b.json"}),
              QStringLiteral("b.json"));
    EXPECT_EQ(exportEarlierEventsArgument({"trelva-pdv", "--support-report", "r.json"}),
              std::nullopt);
}

// The export run over the composition of an unpaired terminal (fake vault, temp database)
// whose outbox holds events of its earlier pairing; the database file read again afterwards.
TEST(ExportEarlierEventsCommand, WritesTheEventsKeepsThemAndTellsTheOutcome) {
    enum class Compose { Works, Fails };
    struct Case {
        const char* name;
        Compose compose;
        int events;    // of the earlier pairing, in the outbox
        QString file;  // inside the test's folder
        int exitCode;
        QString told;        // the console's line, {file} for the path
        const char* logged;  // empty: nothing logged as an error
    };
    // Exit code 0 means the file was written, even with no events in it; 1 means the run failed; 2
    // means no file was named.
    const QList<Case> cases = {
        {"written", Compose::Works, 2, "anteriores.json", 0,
         "2 registros de pareamentos anteriores deste caixa exportados para {file}. Eles "
         "continuam guardados neste caixa.",
         ""},
        {"none to export", Compose::Works, 0, "anteriores.json", 0,
         "Nenhum registro de pareamento anterior pendente neste caixa; {file} gravado sem "
         "registros.",
         ""},
        {"no file named", Compose::Works, 1, "", 2,
         "Informe o arquivo: trelva-pdv --export-earlier-events ARQUIVO", ""},
        {"folder missing", Compose::Works, 1, "faltando/anteriores.json", 1,
         "Registros de pareamentos anteriores não exportados para {file}: ",
         "falha ao exportar os registros de pareamentos anteriores"},
        {"services not built", Compose::Fails, 1, "anteriores.json", 1,
         "Registros de pareamentos anteriores não exportados: o caixa não pôde ser iniciado (veja "
         "o log).",
         "falha ao exportar os registros de pareamentos anteriores"},
    };
    // The terminal in this test is unpaired, so events under this id count as those of an earlier
    // pairing.
    const QString earlierDevice = QStringLiteral("0190f2a4-8c1e-7d3a-9b2c-5e6f7a8b9c09");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestApplication terminal;
        QStringList ids;
        for (int i = 0; i < c.events; ++i) {
            // Queued before the run, because the compose step then moves the application out of
            // the terminal. The amounts differ by event: 1'000, 1'001 and so on.
            const auto event = await(terminal.services().outbox->enqueue(
                earlierDevice, QStringLiteral("cash.opened"),
                QJsonObject{{"id", terminal.services().idFactory->newId()},
                            {"openingAmountCents", 1'000 + i},
                            {"openedAt", core::toIsoUtc(terminal.clock->nowMs())}}));
            ids.append(event.value("id").toString());
        }
        QTemporaryDir folder;
        // An empty name must stay empty, since joining it to the folder would give a path and hide
        // the case of no file named.
        const QString path = c.file.isEmpty() ? QString() : folder.filePath(c.file);
        const auto steps = commandSteps(terminal, c.compose == Compose::Fails);
        QString console;
        QTextStream out(&console);
        EXPECT_EQ(await(runExportEarlierEventsCommand(steps, path, terminal.logger, out)),
                  c.exitCode);
        // Only the beginning is compared, because a failed write adds its reason after the colon.
        EXPECT_TRUE(console.startsWith(QString(c.told).replace("{file}", path)))
            << console.toStdString();
        // The file exists exactly when the run succeeds, so a failure may not leave a partial one
        // behind. The empty path is ruled out first.
        EXPECT_EQ(!path.isEmpty() && QFile::exists(path), c.exitCode == 0);
        expectLoggedError(*terminal.logger, c.logged);

        // The file the till keeps, read again: every event still there, still pending, marked
        // exported only when the file was written.
        storage::LocalDatabase stored(*terminal.timers, {.folder = terminal.dir.path()});
        // With an empty id as the till's own, the events of the earlier device are listed as
        // another terminal's.
        const auto kept = await(stored.outboxListOtherTerminalsPending(QString()));
        ASSERT_EQ(kept.size(), c.events);
        for (const auto& event : kept) {
            EXPECT_EQ(event.value("status").toString(), QStringLiteral("pending"));
            // A failed run must leave the mark unset, or the events would look exported although
            // no file holds them.
            EXPECT_EQ(event.value("exportedAt").isString(), c.exitCode == 0);
        }
        if (c.exitCode == 0) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const auto document = QJsonDocument::fromJson(file.readAll()).object();
            // isNull() is false for a missing key in Qt, so the field has to be present and hold
            // null.
            EXPECT_TRUE(document.value("deviceId").isNull()) << "the till is not paired";
            QStringList written;
            for (const auto& event : document.value("events").toArray()) {
                written.append(event.toObject().value("id").toString());
                EXPECT_EQ(event.toObject().value("deviceId").toString(), earlierDevice);
            }
            // Both lists are sorted because the order of the events is not part of this check,
            // only that none is missing, added or repeated.
            written.sort();
            ids.sort();
            EXPECT_EQ(written, ids);
        }
    }
}

// The command run over the composition of an unpaired terminal (fake vault, temp database).
TEST(SupportReportCommand, WritesTheReportOrExitsWithTheReasonLogged) {
    enum class Compose { Works, Fails };
    struct Case {
        const char* name;
        Compose compose;
        QString file;  // inside the test's folder
        int exitCode;
        const char* logged;  // empty: nothing logged as an error
    };
    // Unlike the export command, this one logs an error when no file is named; the exit code for
    // it is 2 in both.
    const QList<Case> cases = {
        {"written", Compose::Works, "report.json", 0, ""},
        {"no file named", Compose::Works, "", 2, "informe o arquivo do relatório de suporte"},
        {"folder missing", Compose::Works, "missing/report.json", 1,
         "falha ao gravar o relatório de suporte"},
        {"services not built", Compose::Fails, "report.json", 1,
         "falha ao gerar o relatório de suporte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestApplication terminal;
        QTemporaryDir folder;
        // The empty name is passed on as it is, so the command itself has to notice that no file
        // was given.
        const QString path = c.file.isEmpty() ? QString() : folder.filePath(c.file);
        const auto steps = commandSteps(terminal, c.compose == Compose::Fails);
        EXPECT_EQ(await(runSupportReportCommand(steps, path, terminal.logger)), c.exitCode);
        // Ties the file to the exit code, so a report left behind by a failed run is caught too.
        EXPECT_EQ(!path.isEmpty() && QFile::exists(path), c.exitCode == 0);
        expectLoggedError(*terminal.logger, c.logged);
        if (c.exitCode == 0) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const auto report = QJsonDocument::fromJson(file.readAll()).object();
            // Without a pairing the terminal part is an explicit null, where the paired till's
            // report has an object.
            EXPECT_TRUE(report.value("terminal").isNull());
            EXPECT_EQ(report.value("network").toObject().value("status").toString(), "offline");
            // Even an unpaired terminal has a database, and its check has to be in the report.
            EXPECT_EQ(report.value("database").toObject().value("quickCheck").toArray(),
                      QJsonArray{"ok"});
        }
    }
}

// The help dialog's key: the report lands in the folder and the notice names it; a folder that
// cannot be made gives the reason instead, logged.
TEST(SupportReportDesk, SaysWhereTheReportWentOrWhyItCouldNotBeWritten) {
    TestApplication terminal;
    QTemporaryDir home;
    // The folder "Documentos" does not exist in the new temporary folder, so the desk has to
    // create it before writing.
    SupportReportDesk desk(supportReportSources(terminal.services()),
                           home.filePath(QStringLiteral("Documentos")));
    const auto written = await(desk.writeNow());
    ASSERT_TRUE(written);
    // Only the start of the name is fixed here; the returned path is then used to find the file
    // itself.
    EXPECT_TRUE(
        written->startsWith(home.filePath(QStringLiteral("Documentos/trelva-pdv-suporte-"))));
    EXPECT_TRUE(QFile::exists(*written));
    EXPECT_FALSE(desk.failed());
    // The desk must be free again once the write is over, ready for another report.
    EXPECT_FALSE(desk.busy());
    EXPECT_EQ(desk.notice(), QStringLiteral("Relatório de suporte salvo em ") +
                                 QDir::toNativeSeparators(*written));

    // An ordinary file stands where the second desk expects its folder, so the folder cannot be
    // made whatever rights the user running the test has.
    QFile blocker(home.filePath(QStringLiteral("arquivo")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    SupportReportDesk blocked(supportReportSources(terminal.services()), blocker.fileName());
    // The failure comes back as an empty result and not as an exception; the reason is in the
    // notice, after the fixed beginning checked below.
    EXPECT_FALSE(await(blocked.writeNow()));
    EXPECT_TRUE(blocked.failed());
    EXPECT_TRUE(blocked.notice().startsWith(
        QStringLiteral("Não foi possível salvar o relatório de suporte: ")));
    EXPECT_TRUE(
        terminal.logger->contains(QStringLiteral("falha ao gravar o relatório de suporte")));
}

}  // namespace
}  // namespace trelva::app::testing
