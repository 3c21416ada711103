#include <gtest/gtest.h>

#include <QJsonArray>

#include "core/Json.h"
#include "core/Timestamp.h"

using namespace trelva::core;

TEST(Timestamp, WritesUtcWithMillisecondsAndZ) {
    EXPECT_EQ(toIsoUtc(0), QStringLiteral("1970-01-01T00:00:00.000Z"));
    EXPECT_EQ(toIsoUtc(1'765'807'387'250), QStringLiteral("2025-12-15T14:03:07.250Z"));
}

TEST(Timestamp, ReadsBackAndChecksTheCalendar) {
    struct Case {
        const char* text;
        std::optional<qint64> ms;
    };
    const Case cases[] = {
        {"2025-12-15T14:03:07.250Z", 1'765'807'387'250},
        {"2025-12-15T11:03:07.250-03:00", 1'765'807'387'250},
        {"2025-12-15T14:03:07Z", 1'765'807'387'000},
        {"2024-02-29T00:00:00.000Z", 1'709'164'800'000},
        {"2025-02-29T00:00:00.000Z", std::nullopt},
        {"2025-04-31T00:00:00.000Z", std::nullopt},
        {"2025-12-15T24:00:00.000Z", std::nullopt},
        {"2025-12-15 14:03:07Z", std::nullopt},
        {"2025-12-15T14:03:07.250", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseIsoUtc(QString::fromUtf8(c.text)), c.ms) << c.text;
    }
}

TEST(Json, ParsesAnyValueAndWritesCompactText) {
    EXPECT_EQ(parseJson("null"), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(parseJson(" \"a\" "), QJsonValue(QStringLiteral("a")));
    EXPECT_EQ(parseJson("12.5"), QJsonValue(12.5));
    EXPECT_FALSE(parseJson(""));
    EXPECT_FALSE(parseJson("1,2"));
    EXPECT_FALSE(parseJson("{"));
    EXPECT_FALSE(parseJsonObject("[1]"));
    EXPECT_EQ(toJsonText(QJsonObject{{"a", 1}}), QByteArray(R"({"a":1})"));
    EXPECT_EQ(toJsonText(QStringLiteral("x\"y")), QByteArray(R"("x\"y")"));
}
