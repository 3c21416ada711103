#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "core/Logger.h"
#include "support/RecordingLogger.h"

using namespace trelva::core;

namespace {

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

TEST(Logger, KeepsTheLastLinesLabelledAndAFileLoggerStartsFromItsFilesTail) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trelva-pdv.log"));
    const auto total = static_cast<int>(Logger::kRecentLines) + 20;
    {
        ConsoleLogger first(path);
        for (int i = 0; i < total; ++i) {
            first.warn(QStringLiteral("linha %1").arg(i), QJsonObject{{"pin", "482915"}});
        }
        first.error(QStringLiteral("última"));
        const auto recent = first.recentLines();
        ASSERT_EQ(recent.size(), qsizetype{Logger::kRecentLines});
        EXPECT_EQ(recent.front(), QStringLiteral("WARN  [pdv] linha 21 {\"pin\":\"[REDACTED]\"}"));
        EXPECT_EQ(recent.back(), QStringLiteral("ERROR [pdv] última"));
    }
    ConsoleLogger next(path);
    const auto carried = next.recentLines();
    ASSERT_EQ(carried.size(), qsizetype{Logger::kRecentLines});
    EXPECT_EQ(carried.back(), QStringLiteral("ERROR [pdv] última"));
    next.warn(QStringLiteral("depois"));
    EXPECT_EQ(next.recentLines().back(), QStringLiteral("WARN  [pdv] depois"));
}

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
        EXPECT_EQ(redactContext(input), json(c.expected)) << c.name;
        EXPECT_EQ(input, before) << c.name << ": the input must stay unchanged";
    }
    EXPECT_EQ(redactContext(QJsonValue(42)), QJsonValue(42));
    EXPECT_EQ(redactContext(QJsonValue(QStringLiteral("token"))),
              QJsonValue(QStringLiteral("token")));
}
