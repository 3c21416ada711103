/*
 * Checks how the loggers format, keep, store and redact their lines. RecordingLogger holds entries
 * in memory for checks on format and on Qt's routed messages, while ConsoleLogger writes real
 * files in a temporary directory, stamped from a fake clock. The file tests close one logger
 * before they read the file or open a second logger on the same path, because the second one takes
 * its recent lines from what the first one left on disk. The redaction table at the end calls
 * redactContext directly on parsed JSON.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>

#include "core/Logger.h"
#include "core/Timestamp.h"
#include "support/FakeTime.h"
#include "support/RecordingLogger.h"

using namespace trelva::core;

namespace {

// Turns a table's text into a value with an object or an array at its root. Text that does not
// parse ends as an empty array, so both columns of a case must be valid JSON for a comparison to
// mean anything. Bare scalars cannot pass through here and are built as QJsonValue directly.
QJsonValue json(const char* text) {
    const auto doc = QJsonDocument::fromJson(text);
    return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
}

}  // namespace

TEST(Logger, WritesThePrefixAndTheContextWhenThereIsOne) {
    RecordingLogger logger;
    logger.warn(QStringLiteral("sem contexto"));
    logger.error(QStringLiteral("falha ao iniciar; exigindo novo pareamento"),
                 QJsonObject{{"reason", "disk full"}});
    // A context of false adds nothing to the line: the entry ends at the message, just like the
    // first one, which had no context.
    logger.warn(QStringLiteral("falso"), QJsonValue(false));
    ASSERT_EQ(logger.entries().size(), 3);
    EXPECT_EQ(logger.entries()[0].line, QStringLiteral("[pdv] sem contexto"));
    EXPECT_EQ(logger.entries()[0].level, Logger::Level::Warn);
    EXPECT_EQ(logger.entries()[1].line,
              QStringLiteral(
                  "[pdv] falha ao iniciar; exigindo novo pareamento {\"reason\":\"disk full\"}"));
    EXPECT_EQ(logger.entries()[1].level, Logger::Level::Error);
    EXPECT_EQ(logger.entries()[2].line, QStringLiteral("[pdv] falso"));
}

TEST(Logger, KeepsTheLastLinesAsTheFileDoesAndAFileLoggerStartsFromItsFilesTail) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trelva-pdv.log"));
    FakeClock clock(*parseIsoUtc(QStringLiteral("2026-06-15T12:00:00.000Z")));
    const ConsoleLogger::Options options{.clock = &clock, .zone = QTimeZone::utc()};
    // Twenty lines more than the memory holds, so the oldest must fall out. With the error after
    // the loop there are kRecentLines + 21 lines, of which numbers 0 to 20 are dropped and "linha
    // 21" becomes the first one kept.
    const auto total = static_cast<int>(Logger::kRecentLines) + 20;
    {
        ConsoleLogger first(path, options);
        for (int i = 0; i < total; ++i) {
            first.warn(QStringLiteral("linha %1").arg(i), QJsonObject{{"pin", "482915"}});
            clock.advance(1);
        }
        first.error(QStringLiteral("última"));
        const auto recent = first.recentLines();
        ASSERT_EQ(recent.size(), qsizetype{Logger::kRecentLines});
        // The pin is redacted in the remembered line too, and WARN is padded to the width of ERROR
        // so that the prefixes line up.
        EXPECT_EQ(recent.front(), QStringLiteral("2026-06-15T12:00:00.021+00:00 WARN  [pdv] "
                                                 "linha 21 {\"pin\":\"[REDACTED]\"}"));
        EXPECT_EQ(recent.back(),
                  QStringLiteral("2026-06-15T12:00:00.520+00:00 ERROR [pdv] última"));
    }
    // Opened only after the first logger is gone. It has logged nothing yet, so whatever
    // recentLines returns here was read from the file.
    ConsoleLogger next(path, options);
    const auto carried = next.recentLines();
    ASSERT_EQ(carried.size(), qsizetype{Logger::kRecentLines});
    EXPECT_EQ(carried.back(), QStringLiteral("2026-06-15T12:00:00.520+00:00 ERROR [pdv] última"));
    next.warn(QStringLiteral("depois"));
    // The clock has not moved since the error, hence the same .520 stamp. The new line follows the
    // carried ones instead of starting a fresh list.
    EXPECT_EQ(next.recentLines().back(),
              QStringLiteral("2026-06-15T12:00:00.520+00:00 WARN  [pdv] depois"));
}

TEST(Logger, EachFileLineStartsWithTheLocalTimeAndItsOffset) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trelva-pdv.log"));
    FakeClock clock(*parseIsoUtc(QStringLiteral("2026-06-15T12:00:00.250Z")));
    {
        // 12:00 UTC is 09:00 in São Paulo, so the line must show both the shifted hour and -03:00.
        // The block ends the logger's life before the file is read.
        ConsoleLogger logger(
            path, {.clock = &clock, .zone = QTimeZone(QByteArrayLiteral("America/Sao_Paulo"))});
        logger.error(QStringLiteral("falha ao concluir a venda"),
                     QJsonObject{{"reason", "attempt to write a readonly database"}});
    }
    QFile file(path);
    // Text mode turns a platform's CRLF into \n, so the comparison below holds whichever line
    // ending was written.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QStringLiteral("2026-06-15T09:00:00.250-03:00 ERROR [pdv] falha ao concluir a venda "
                             "{\"reason\":\"attempt to write a readonly database\"}\n"));
}

TEST(Logger, TheFileIsBoundedByRotationAndTheTailSpansTheRotation) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trelva-pdv.log"));
    FakeClock clock;
    // Two kept files plus the current one make three. A line of this test takes 52 bytes with its
    // newline, so 200 lines are about 10,400 bytes against room for 6,000: rotation must happen
    // several times and the oldest file must be discarded.
    const ConsoleLogger::Options options{
        .clock = &clock, .zone = QTimeZone::utc(), .maxFileBytes = 2'000, .keptFiles = 2};
    {
        ConsoleLogger logger(path, options);
        for (int i = 0; i < 200; ++i) {
            // Padding to three digits makes the lines equally long, from "linha 000" to "linha
            // 199".
            logger.warn(QStringLiteral("linha %1").arg(i, 3, 10, QLatin1Char('0')));
        }
    }
    const QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{"trelva-pdv.log", "trelva-pdv.log.1", "trelva-pdv.log.2"}));
    for (const QString& name : files) {
        // The limit is inclusive: a file may hold exactly maxFileBytes but not one byte more.
        EXPECT_LE(QFileInfo(dir.filePath(name)).size(), options.maxFileBytes) << name.toStdString();
    }
    // A line that fills a file of its own: the next start still shows the lines before it.
    const QString longLine = QStringLiteral("depois ") + QString(1'900, QLatin1Char('x'));
    {
        ConsoleLogger logger(path, options);
        // The line comes to 1,950 bytes with stamp, level, prefix and newline. That is under the
        // 2,000 limit by itself but over it together with the lines already in the current file,
        // so it forces a rotation.
        logger.warn(longLine);
    }
    QFile current(path);
    ASSERT_TRUE(current.open(QIODevice::ReadOnly));
    EXPECT_FALSE(current.readAll().contains("linha 199")) << "the long line started a new file";
    ConsoleLogger last(path, options);
    const QStringList recent = last.recentLines();
    ASSERT_GE(recent.size(), 2);
    EXPECT_TRUE(recent.back().endsWith(QStringLiteral("[pdv] ") + longLine));
    // "linha 199" now sits in the rotated file and the long line in the current one. Finding them
    // side by side shows that the tail was gathered from more than one file, oldest first.
    EXPECT_TRUE(recent.at(recent.size() - 2).endsWith(QStringLiteral("[pdv] linha 199")));
}

TEST(Logger, QtsOwnWarningsReachTheLogWhileTheRouteLives) {
    auto logger = std::make_shared<RecordingLogger>();
    {
        // The route lasts as long as this object; leaving the block ends it, which the warning
        // after the block relies on.
        const QtMessageRoute route(logger);
        qWarning("QQmlComponent: Component is not ready");
        qCritical("falhou de verdade");
        qDebug("depuração não vai ao log");
    }
    qWarning("depois da rota");
    // Two entries out of four messages: qDebug is dropped while the route lives, and the last
    // warning comes after its end.
    ASSERT_EQ(logger->entries().size(), 2);
    EXPECT_EQ(logger->entries()[0].level, Logger::Level::Warn);
    EXPECT_EQ(logger->entries()[0].line,
              QStringLiteral("[pdv] mensagem do Qt {\"reason\":\"QQmlComponent: Component is not "
                             "ready\"}"));
    EXPECT_EQ(logger->entries()[1].level, Logger::Level::Error);
    EXPECT_TRUE(logger->entries()[1].line.contains(QStringLiteral("falhou de verdade")));
}

// The root is level 0, and an object or array that would sit at level 3 is replaced by "[…]". In
// {"a":{"b":{"c":{"d":1}}}} the value of c is at level 3 and is cut, while in {"a":{"b":{"c":1}}}
// the same place holds a number, which stays.
TEST(RedactContext, HidesSecretLookingKeysAndCutsDeepValues) {
    struct Case {
        const char* name;
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"secret keys at any depth and an array cut at depth 3",
         R"({"operatorCode":"123","nested":{"token":"abc","list":[{"a":1}],"ok":2}})",
         R"({"operatorCode":"[REDACTED]","nested":{"token":"[REDACTED]","list":["[…]"],"ok":2}})"},
        {"four nested objects: the innermost is cut", R"({"a":{"b":{"c":{"d":1}}}})",
         R"({"a":{"b":{"c":"[…]"}}})"},
        {"three nested objects ending in a number pass unchanged", R"({"a":{"b":{"c":1}}})",
         R"({"a":{"b":{"c":1}}})"},
        {"letter case does not matter, longer words match",
         R"({"Authorization":"Bearer x","refreshToken":"y","customerCpf":"z","PINned":true,"reason":"r"})",
         R"({"Authorization":"[REDACTED]","PINned":"[REDACTED]","customerCpf":"[REDACTED]","reason":"r","refreshToken":"[REDACTED]"})"},
        {"arrays count as levels too", R"([{"salt":"s"},[[[1]]]])",
         R"([{"salt":"[REDACTED]"},[["[…]"]]])"},
    };
    for (const auto& c : cases) {
        const QJsonValue input = json(c.input);
        const QJsonValue before = input;
        // Values are compared, not text, so the order of keys in a case does not matter.
        EXPECT_EQ(redactContext(input), json(c.expected)) << c.name;
        EXPECT_EQ(input, before) << c.name << ": the input must stay unchanged";
    }
    EXPECT_EQ(redactContext(QJsonValue(42)), QJsonValue(42));
    // Redaction goes by key. A plain string that happens to read "token" has no key and passes
    // unchanged.
    EXPECT_EQ(redactContext(QJsonValue(QStringLiteral("token"))),
              QJsonValue(QStringLiteral("token")));
}
