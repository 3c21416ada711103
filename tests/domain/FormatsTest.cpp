/*
 * Checks how amounts are shown and how typed text is cleaned while it is being entered. Formatting
 * starts from whole cents, and parsing gives whole cents back. The masks take whatever was typed,
 * drop what does not fit and give back the text to show, so they have no error result.
 */
#include <gtest/gtest.h>

#include <limits>

#include "domain/Formats.h"

using namespace trelva::domain;

TEST(Formats, MoneyAndAmounts) {
    const struct {
        qint64 cents;
        const char* money;
        // Has neither the currency sign nor a minus: a negative amount is shown as 0,00.
        const char* amount;
    } cases[] = {
        {0, "R$ 0,00", "0,00"},
        {5, "R$ 0,05", "0,05"},
        {100, "R$ 1,00", "1,00"},
        {99999, "R$ 999,99", "999,99"},
        {123456, "R$ 1.234,56", "1.234,56"},
        {100000000, "R$ 1.000.000,00", "1.000.000,00"},
        {-5, "-R$ 0,05", "0,00"},
        {-123456, "-R$ 1.234,56", "0,00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatMoney(c.cents), QString::fromUtf8(c.money)) << c.cents;
        EXPECT_EQ(formatAmount(c.cents), QString::fromUtf8(c.amount)) << c.cents;
    }
    // The most negative amount has no positive counterpart; it must not overflow.
    EXPECT_TRUE(formatMoney(std::numeric_limits<qint64>::min()).startsWith(u"-R$ 92.233"));
}

// Only the digits count, and the last two are the cents. "R$ 10,000" has the digits 10000, which
// are 100,00, so typing one more digit moves the others to the left.
TEST(Formats, TypedMoneyFillsFromTheRight) {
    const struct {
        const char16_t* typed;
        qint64 cents;
    } cases[] = {
        {u"", 0},
        {u"0015", 15},
        {u"0,01", 1},
        {u"1.234,56", 123456},
        {u"R$ 10,000", 10000},                  // a digit typed after "10,00"
        {u"1234567890123", 123456789012},       // 13 digits: the first 12 count
        {u"000001234567890123", 123456789012},  // leading zeros do not count as digits
        {u"abc", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseMoneyDigits(QString::fromUtf16(c.typed)), c.cents);
    }
}

// "0012,34567" loses its leading zeros and keeps three decimals: 12,345. In "1a,2,3" the letter
// and the second comma go, which leaves 1,23. A comma just typed at the end stays, or decimals
// could not be entered.
TEST(Formats, MasksForQuantityPercentCpfAndPairingCode) {
    const struct {
        QString (*mask)(QStringView);
        const char16_t* typed;
        const char16_t* shown;
    } cases[] = {
        {maskQuantityInput, u"0012,34567", u"12,345"},
        {maskQuantityInput, u"1234567", u"123456"},
        {maskQuantityInput, u"12,", u"12,"},
        {maskQuantityInput, u"000", u"0"},
        {maskQuantityInput, u"0,5", u"0,5"},
        {maskQuantityInput, u"1a,2,3", u"1,23"},
        {maskPercentInput, u"1234,567", u"123,56"},
        {maskPercentInput, u"007,5", u"7,5"},
        {maskCpfInput, u"1114447773599", u"111.444.777-35"},
        {maskCpfInput, u"1114", u"111.4"},
        {maskCpfInput, u"111", u"111"},
        {maskPairingCode, u"ab2c3d4e", u"AB2C-3D4E"},
        {maskPairingCode, u"ab2c", u"AB2C"},
        {maskPairingCode, u"ilou", u""},
        {maskPairingCode, u"AB-2C 3D4E5F", u"AB2C-3D4E"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.mask(QString::fromUtf16(c.typed)), QString::fromUtf16(c.shown))
            << QString::fromUtf16(c.typed).toStdString();
    }
    // The text ends with the last digit typed, so the hyphen waiting for a third one is not
    // written yet.
    EXPECT_EQ(fillMask(u"12", u"#.#-#"), QStringLiteral("1.2"));
}
