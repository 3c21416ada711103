// Our JSON writer must produce, byte for byte, what QJsonDocument::toJson(Compact) produces:
// records written by either read alike and compare equal as text. Values are generated at
// random; the seed is printed, and TRELVA_TEST_SEED replays a run.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>

#include "core/Json.h"

using trelva::core::toJsonText;

namespace {

quint32 testSeed() {
    bool given = false;
    const quint32 seed = qEnvironmentVariable("TRELVA_TEST_SEED").toUInt(&given);
    return given ? seed : QRandomGenerator::system()->generate();
}

// Values that reach every branch of a writer: every control character and short escape,
// the characters JSON lets through raw ('/', U+007F, U+2028, U+2029), each UTF-8 length,
// surrogate pairs and lone surrogates, integers about 2^53 and the ends of 64 bits, and
// doubles from every exponent including subnormals, -0, infinities and NaN.
class ValueGenerator {
public:
    explicit ValueGenerator(quint32 seed) : m_random(seed) {}

    QJsonValue value(int depthLeft) {
        switch (depthLeft > 0 ? pick(8) : pick(5)) {
            case 0:
                return string();
            case 1:
                return integer();
            case 2:
                return floating();
            case 3:
                return pick(2) == 0;
            case 4:
                return QJsonValue::Null;
            case 5:
            case 6:
                return object(depthLeft - 1);
            default:
                return array(depthLeft - 1);
        }
    }

private:
    int pick(int count) { return static_cast<int>(m_random.bounded(count)); }
    char16_t unitIn(char16_t first, char16_t last) {
        return static_cast<char16_t>(first + m_random.bounded(last - first + 1));
    }

    QString string() {
        static constexpr char16_t kNotable[] = {
            u'"',  u'\\', u'/',   u' ',   u'a',   u'Z',   u'0',   u'~',   0x7f,   0x80,  0xe7,
            0x7ff, 0x800, 0x2028, 0x2029, 0xd7ff, 0xe000, 0xfeff, 0xfffd, 0xfffe, 0xffff};
        QString text;
        const int length = pick(14);
        for (int i = 0; i < length; ++i) {
            switch (pick(6)) {
                case 0:
                    text.append(QChar(unitIn(0x00, 0x1f)));
                    break;
                case 1:
                    text.append(QChar(kNotable[pick(std::size(kNotable))]));
                    break;
                case 2:
                    text.append(QChar(unitIn(0x20, 0x7e)));
                    break;
                case 3:
                    text.append(QChar(unitIn(0x80, 0xd7ff)));
                    break;
                case 4: {
                    const char32_t astral = 0x10000 + m_random.bounded(0x100000);
                    text.append(QString::fromUcs4(&astral, 1));
                    break;
                }
                default:  // a lone surrogate, which may still meet a partner by chance
                    text.append(
                        QChar(pick(2) == 0 ? unitIn(0xd800, 0xdbff) : unitIn(0xdc00, 0xdfff)));
                    break;
            }
        }
        return text;
    }

    QJsonValue integer() {
        constexpr qint64 kExact = qint64{1} << 53;
        const auto offset = static_cast<qint64>(m_random.bounded(7));  // 0 to 6
        switch (pick(5)) {
            case 0:
                return static_cast<qint64>(m_random.bounded(2001)) - 1000;
            case 1:
                return (pick(2) == 0 ? kExact : -kExact) + offset - 3;
            case 2:
                return pick(2) == 0 ? std::numeric_limits<qint64>::max() - offset
                                    : std::numeric_limits<qint64>::min() + offset;
            case 3:
                return static_cast<qint64>(m_random.generate64());
            default:  // a whole number held as a double
                return static_cast<double>(static_cast<qint64>(m_random.generate64()) >>
                                           m_random.bounded(64));
        }
    }

    QJsonValue floating() {
        static constexpr double kNotable[] = {
            0.0,
            -0.0,
            0.1,
            0.1 + 0.2,
            1e-7,
            1e21,
            -1e300,
            5e-324,
            std::numeric_limits<double>::min(),
            std::numeric_limits<double>::max(),
            -std::numeric_limits<double>::max(),
            9007199254740993.0,
            9223372036854775808.0,
            -18446744073709551616.0,
            std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::quiet_NaN(),
        };
        switch (pick(3)) {
            case 0:
                return kNotable[pick(std::size(kNotable))];
            case 1:  // any bit pattern: every exponent, subnormals, NaNs with payloads
                return std::bit_cast<double>(m_random.generate64());
            default:
                return (m_random.generateDouble() - 0.5) * std::pow(10.0, pick(40) - 20);
        }
    }

    QJsonObject object(int depthLeft) {
        QJsonObject members;
        for (int n = pick(6); n > 0; --n) {
            members.insert(string(), value(depthLeft));
        }
        return members;
    }

    QJsonArray array(int depthLeft) {
        QJsonArray items;
        for (int n = pick(6); n > 0; --n) {
            items.append(value(depthLeft));
        }
        return items;
    }

    QRandomGenerator m_random;
};

TEST(JsonWriter, WritesTheBytesQtWritesForGeneratedValues) {
    const quint32 seed = testSeed();
    std::cout << "JsonWriter seed " << seed << " (replay with TRELVA_TEST_SEED)\n";
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    ValueGenerator generator(seed);
    for (int i = 0; i < 4000; ++i) {
        const QJsonValue value = generator.value(4);
        // QJsonDocument writes only objects and arrays; a value alone is its one-item array's
        // text without the brackets.
        // U+FEFF is escaped by our writer, since Qt's reader drops it at a string's start.
        const QByteArray expected = QJsonDocument(QJsonArray{value})
                                        .toJson(QJsonDocument::Compact)
                                        .chopped(1)
                                        .sliced(1)
                                        .replace("\xEF\xBB\xBF", "\\ufeff");
        ASSERT_EQ(toJsonText(value).toStdString(), expected.toStdString()) << "value " << i;
    }
}

TEST(JsonWriter, AStringStartingWithAByteOrderMarkReadsBackWhole) {
    // Qt's reader drops U+FEFF at a string's start; escaped, it comes back.
    for (const QString& text :
         {QStringLiteral("\uFEFFabc"), QStringLiteral("\uFEFF"), QStringLiteral("a\uFEFFb")}) {
        const QJsonValue value(text);
        for (const QJsonValue& held :
             {value, QJsonValue(QJsonArray{value}), QJsonValue(QJsonObject{{text, value}})}) {
            const QByteArray written = toJsonText(held);
            EXPECT_EQ(trelva::core::parseJson(written), held) << written.toStdString();
        }
    }
}

}  // namespace
