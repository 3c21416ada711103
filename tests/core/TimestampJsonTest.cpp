/*
 * Checks the conversions between milliseconds and ISO text, the JSON reader and writer, and the
 * times shown to the store's staff. The JSON writer is held against two measures: Qt's own compact
 * output, byte for byte, and reading its text back to an equal value. Time zones are named in the
 * calls, so the results do not depend on the machine, except for the fallback to local time, which
 * is worked out on the spot.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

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
        // Empty means the text must be refused.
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
        // 11:03:07.250 at -03:00 is the same instant as 14:03:07.250Z, so both give one number.
        // The refused texts are days missing from the calendar (29 February 2025, 31 April), hour
        // 24, a space in place of the T, and a time with no offset, which would be ambiguous.
        EXPECT_EQ(parseIsoUtc(QString::fromUtf8(c.text)), c.ms) << c.text;
    }
}

TEST(Json, ParsesAnyValueAndWritesCompactText) {
    // A parsed null is a result that holds Null; it must stay distinct from the empty result of a
    // failed parse, as in the checks for "" and "{" below.
    EXPECT_EQ(parseJson("null"), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(parseJson(" \"a\" "), QJsonValue(QStringLiteral("a")));
    EXPECT_EQ(parseJson("12.5"), QJsonValue(12.5));
    EXPECT_FALSE(parseJson(""));
    EXPECT_FALSE(parseJson("1,2"));
    EXPECT_FALSE(parseJson("{"));
    // Valid JSON, but the root is an array and this function accepts objects only.
    EXPECT_FALSE(parseJsonObject("[1]"));
    EXPECT_EQ(parseJson(" {\"a\":[1,2]}\n"), QJsonValue(QJsonObject{{"a", QJsonArray{1, 2}}}));
    EXPECT_EQ(parseJson("[1,\"b\"]"), QJsonValue(QJsonArray{1, "b"}));
    // Anything but whitespace after the first complete value makes the whole text invalid.
    EXPECT_FALSE(parseJson("{} {}"));
    EXPECT_FALSE(parseJson("[1]]"));
    EXPECT_EQ(toJsonText(QJsonObject{{"a", 1}}), QByteArray(R"({"a":1})"));
    EXPECT_EQ(toJsonText(QStringLiteral("x\"y")), QByteArray(R"("x\"y")"));
}

// The text must read back as the same value and, for stored records, match what Qt's own
// writer produces, so that records written before and after read alike.
TEST(Json, WritesWhatQtWritesAndReadsBackTheSameValue) {
    // Covers the quote and the backslash, the control characters with short escapes and those
    // without, DEL, and characters of two, three and four UTF-8 bytes. The last of these, 𝄞, is a
    // surrogate pair in a QString.
    const QString awkward = QStringLiteral("aç\u00e3o \"q\" \\ \b\f\n\r\t \x01\x1f\x7f €𝄞 fim");
    // The numbers are the ones a writer easily gets wrong: 9007199254740991 is 2^53 - 1, up to
    // which a double holds each integer exactly; 2.0 has no fraction to write; 0.1 + 0.2 needs 17
    // digits to read back as the same double.
    const QJsonObject record{
        {"text", awkward},
        {"empty", ""},
        {"integer", 7984},
        {"negative", -12},
        {"largest", qint64{9007199254740991}},
        {"fraction", 1.5},
        {"wholeDouble", 2.0},
        {"tiny", 1e-7},
        {"huge", 1e300},
        {"third", 0.1 + 0.2},
        {"yes", true},
        {"no", false},
        {"nothing", QJsonValue::Null},
        {"items", QJsonArray{1, "two", QJsonObject{{"z", 1}, {"a", QJsonArray{}}}, QJsonObject{}}},
        {"nested", QJsonObject{{"b", QJsonObject{{"c", "d"}}}}},
    };
    const QByteArray text = toJsonText(record);
    EXPECT_EQ(text, QJsonDocument(record).toJson(QJsonDocument::Compact));
    EXPECT_EQ(parseJsonObject(text), record);

    // QJsonDocument takes an object or an array as its root, so bare scalars have no Qt text to
    // compare with and are checked by the round trip alone.
    for (const QJsonValue& scalar : {QJsonValue(awkward), QJsonValue(3), QJsonValue(0.25),
                                     QJsonValue(true), QJsonValue(QJsonValue::Null)}) {
        EXPECT_EQ(parseJson(toJsonText(scalar)), scalar) << toJsonText(scalar).constData();
    }
    // JSON has no infinity or NaN; each becomes null, so this is a case that does not read back as
    // the value written.
    EXPECT_EQ(toJsonText(QJsonArray{qInf(), -qInf(), qQNaN()}), QByteArray("[null,null,null]"));
    // A lone surrogate has no UTF-8 form; it is replaced as Qt's writer replaces it.
    const QJsonArray lone{QStringLiteral("a") + QChar(0xd800) + QStringLiteral("b")};
    EXPECT_EQ(toJsonText(lone), QJsonDocument(lone).toJson(QJsonDocument::Compact));
}

// ---- the store's wall clock -----------------------------------------------------------------

TEST(StoreTime, CompletionTimeOnTheStoresWallClock) {
    const QString kZone = QStringLiteral("America/Sao_Paulo");
    // São Paulo is three hours behind UTC and Tokyo nine ahead. 02:30Z on the 16th is therefore
    // 23:30 on the 15th: the date has to be taken after the shift, not before. Text that is not a
    // time gives an empty string.
    const struct {
        const char* at;
        QString zone;
        const char* shown;
    } cases[] = {{"2026-12-15T13:05:00.000Z", kZone, "15/12/2026 10:05"},
                 {"2026-12-16T02:30:00.000Z", kZone, "15/12/2026 23:30"},
                 {"2026-12-15T13:05:00.000Z", QStringLiteral("Asia/Tokyo"), "15/12/2026 22:05"},
                 {"not a time", kZone, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(formatStoreDateTime(QString::fromLatin1(c.at), c.zone),
                  QString::fromLatin1(c.shown))
            << c.at;
    }
}

TEST(StoreTime, FormatsHoursAndMinutesInTheZoneOrTheTerminalsOwn) {
    // 2026-12-15T14:03:59.000Z
    constexpr qint64 kInstant = 1'797'343'439'000;
    // The instant is 59 seconds into its minute, so 11:03 shows that seconds are cut off, not
    // rounded up.
    EXPECT_EQ(formatStoreTime(kInstant, QStringLiteral("America/Sao_Paulo")),
              QStringLiteral("11:03"));
    EXPECT_EQ(formatStoreTime(kInstant, QStringLiteral("UTC")), QStringLiteral("14:03"));
    // Worked out through Qt's local time so that the fallback checks pass in whatever zone the
    // machine runs. An unknown zone name and an empty one both end here.
    const QString local = QDateTime::fromMSecsSinceEpoch(kInstant).toLocalTime().toString("HH:mm");
    EXPECT_EQ(formatStoreTime(kInstant, QStringLiteral("Mars/Olympus_Mons")), local);
    EXPECT_EQ(formatStoreTime(kInstant, QString()), local);
}
