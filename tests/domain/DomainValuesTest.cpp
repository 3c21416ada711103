/*
 * Checks the rules for single values: documents, bar codes, times, ids, text, quantities, codes
 * and enumerations. Most tests run a table through one function and compare the whole result. The
 * normalising functions return the cleaned text or nothing, the checks for text and quantity
 * return a value or a short error code, and the remaining ones only say yes or no. Many refused
 * rows differ from an accepted one in a single place, so each shows one rule.
 */
#include <gtest/gtest.h>

#include "domain/DomainValues.h"

using namespace trelva::domain;

namespace {

// Reads up to the terminating zero. The tables use char16_t so that their rows fix the UTF-16
// units exactly, which the length limits count.
QString q(const char16_t* text) {
    return QString::fromUtf16(text);
}

}  // namespace

// For 111444777 the weights 10 down to 2 give 162, which leaves 8 when divided by 11, so the first
// check digit is 11 - 8 = 3. With that 3 added, the weights 11 down to 2 give 204, which leaves 6,
// so the second is 5.
TEST(DomainValues, CpfNeedsElevenDigitsWithBothCheckDigits) {
    const struct {
        const char16_t* text;
        std::optional<QString> digits;
    } cases[] = {
        {u"111.444.777-35", QStringLiteral("11144477735")},
        {u"52998224725", QStringLiteral("52998224725")},
        {u"111.444.777-34", std::nullopt},  // second check digit wrong
        {u"111.444.777-25", std::nullopt},  // first check digit wrong
        {u"111.111.111-11", std::nullopt},  // digits add up, but all equal
        {u"000.000.000-00", std::nullopt},
        {u"1114447773", std::nullopt},
        {u"111444777350", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& c : cases) {
        // The two functions have to agree on each row: a text is valid exactly when it can be
        // normalised.
        EXPECT_EQ(normalizeCpf(q(c.text)), c.digits) << q(c.text).toStdString();
        EXPECT_EQ(isValidCpf(q(c.text)), c.digits.has_value()) << q(c.text).toStdString();
    }
}

// The weights 3 and 1 alternate, with 3 on the digit next to the check digit. For 9638507 that is
// 27+6+9+8+15+0+21 = 86, and 4 more make 90, so the check digit is 4. The row 7894900O11517 has a
// letter O in place of a zero.
TEST(DomainValues, GtinChecksTheGs1DigitForEveryLength) {
    const struct {
        const char16_t* text;
        bool valid;
    } cases[] = {
        {u"96385074", true},       {u"96385075", false},         // GTIN-8
        {u"036000291452", true},   {u"036000291453", false},     // GTIN-12
        {u"7894900011517", true},  {u"7894900011516", false},    // GTIN-13
        {u"17894900011514", true}, {u"17894900011515", false},   // GTIN-14
        {u"789490001151", false},                                // 12 digits, wrong digit
        {u"1234567", false},       {u"123456789012345", false},  // other lengths
        {u"7894900O11517", false}, {u"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidGtin(q(c.text)), c.valid) << q(c.text).toStdString();
    }
}

// 2000 is a leap year because 400 divides it, while 1900 is not one. The zone must be a capital Z
// or an offset with a colon, a dot must have digits after it, and 24:00:00 is refused as an hour.
TEST(DomainValues, TimestampChecksFormAndCalendar) {
    const struct {
        const char16_t* text;
        bool valid;
    } cases[] = {
        {u"2024-02-29T10:00:00Z", true},
        {u"2000-02-29T10:00:00Z", true},
        {u"2025-02-29T10:00:00Z", false},
        {u"1900-02-29T10:00:00Z", false},
        {u"2025-04-31T10:00:00.000Z", false},
        {u"2025-12-31T23:59:59.123456789012Z", true},  // fraction of any length
        {u"2025-12-31T23:59:59.Z", false},
        {u"2025-12-31T20:59:59-03:00", true},
        {u"2025-12-31T20:59:59+0300", false},
        {u"2025-12-31T24:00:00Z", false},
        {u"2025-12-31T23:60:00Z", false},
        {u"2025-13-01T00:00:00Z", false},
        {u"2025-12-31 23:59:59Z", false},
        {u"2025-12-31T23:59:59", false},
        {u"2025-12-31T23:59:59z", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isTimestamp(q(c.text)), c.valid) << q(c.text).toStdString();
    }
}

// The version is the first digit of the third group and the variant the first of the fourth, where
// 8 and b pass and c does not. The ids made only of 0 or only of f break both rules and are
// accepted as they are.
TEST(DomainValues, UuidNeedsVersionAndVariantExceptNilAndMax) {
    const struct {
        const char16_t* text;
        bool valid;
    } cases[] = {
        {u"0190f1a2-7b3c-7d4e-8f00-112233445566", true},
        {u"0190F1A2-7B3C-4D4E-BF00-112233445566", true},
        {u"00000000-0000-0000-0000-000000000000", true},
        {u"ffffffff-ffff-ffff-ffff-ffffffffffff", true},
        {u"0190f1a2-7b3c-0d4e-8f00-112233445566", false},  // version 0
        {u"0190f1a2-7b3c-9d4e-8f00-112233445566", false},  // version 9
        {u"0190f1a2-7b3c-7d4e-cf00-112233445566", false},  // variant c
        {u"0190f1a27b3c7d4e8f00112233445566", false},
        {u"0190f1a2-7b3c-7d4e-8f00-11223344556g", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isUuid(q(c.text)), c.valid) << q(c.text).toStdString();
    }
}

// Trimming comes before the other checks, so "\t\n" ends up empty and not as control characters.
// U+0085 at the end must still be refused: QString::trimmed would drop it as a space, so it cannot
// stand in for the trimming here.
TEST(DomainValues, TextTrimsCountsUtf16UnitsAndRefusesControlCharacters) {
    const struct {
        const char16_t* text;
        // Limits from nameLimits want at least one character after trimming, while textLimits
        // accept an empty text.
        TextLimits limits;
        std::expected<QString, QLatin1StringView> result;
    } cases[] = {
        {u"  Caixa 1\u00A0", nameLimits(60), QStringLiteral("Caixa 1")},
        {u"ação", textLimits(4), q(u"ação")},              // precomposed: 4 units
        {u"\U0001F37A", textLimits(2), q(u"\U0001F37A")},  // beer mug: 2 units
        {u"a\U0001F37A", textLimits(2), std::unexpected(QLatin1StringView("too_big"))},
        {u"abc\u0085", textLimits(10), std::unexpected(QLatin1StringView("control_chars"))},
        {u"a\tb", textLimits(10), std::unexpected(QLatin1StringView("control_chars"))},
        {u"a\u007Fb", textLimits(10), std::unexpected(QLatin1StringView("control_chars"))},
        {u"\t\n", textLimits(10), QString()},
        {u"   ", nameLimits(10), std::unexpected(QLatin1StringView("too_small"))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkText(q(c.text), c.limits), c.result) << q(c.text).toStdString();
    }
}

// 1.5 is held as 1500. The range goes from 1 to 100'000'000 thousandths, so 100000.001 is one too
// many. 0.0005 is above zero but half a thousandth, hence not_multiple_of and not too_small.
TEST(DomainValues, QuantityIsHeldInThousandths) {
    const struct {
        double number;
        std::expected<Quantity, QLatin1StringView> result;
    } cases[] = {
        {1.5, Quantity{1500}},
        {1.1, Quantity{1100}},  // not exact in binary
        {0.001, Quantity{1}},
        {100000, Quantity{100'000'000}},
        {12, Quantity{12'000}},
        {0.0005, std::unexpected(QLatin1StringView("not_multiple_of"))},
        {1.2345, std::unexpected(QLatin1StringView("not_multiple_of"))},
        {100000.001, std::unexpected(QLatin1StringView("too_big"))},
        {0, std::unexpected(QLatin1StringView("too_small"))},
        {-1, std::unexpected(QLatin1StringView("too_small"))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quantityFromNumber(c.number), c.result) << c.number;
    }
    EXPECT_DOUBLE_EQ(Quantity{1250}.toNumber(), 1.25);
}

TEST(DomainValues, FractionalQuantitiesOnlyByWeightOrVolume) {
    // 1500 thousandths are not a whole number of units, so a unit sold by count refuses them; 2000
    // are exactly two and pass for CX.
    const Quantity oneAndAHalf{1500};
    const Quantity two{2000};
    EXPECT_FALSE(isQuantityAllowedFor(oneAndAHalf, Unit::UN));
    EXPECT_FALSE(isQuantityAllowedFor(oneAndAHalf, Unit::DOSE));
    EXPECT_TRUE(isQuantityAllowedFor(oneAndAHalf, Unit::KG));
    EXPECT_TRUE(isQuantityAllowedFor(oneAndAHalf, Unit::L));
    EXPECT_TRUE(isQuantityAllowedFor(two, Unit::CX));
}

TEST(DomainValues, OperatorCodePinAndPairingCode) {
    // The code stays text, because its leading zeros count: as a number, "007" would become 7.
    // Blanks around it are dropped, and three to six digits are accepted.
    EXPECT_EQ(normalizeOperatorCode(u" 007 "), QStringLiteral("007"));
    EXPECT_EQ(normalizeOperatorCode(u"123456"), QStringLiteral("123456"));
    EXPECT_FALSE(normalizeOperatorCode(u"12"));
    EXPECT_FALSE(normalizeOperatorCode(u"1234567"));
    EXPECT_FALSE(normalizeOperatorCode(u"12a"));
    EXPECT_FALSE(normalizeOperatorCode(u"１２３"));  // full-width digits are not 0-9

    EXPECT_TRUE(isValidPin(u"012345"));
    // Unlike the operator code, a PIN is not trimmed: a blank in it makes it invalid.
    EXPECT_FALSE(isValidPin(u" 12345"));
    EXPECT_FALSE(isValidPin(u"12 456"));
    EXPECT_FALSE(isValidPin(u"1234567"));

    // Letters become capitals, but the hyphen stays as typed, so the same code can come out with
    // or without it.
    EXPECT_EQ(normalizePairingCode(u" ab2c-3d4e "), QStringLiteral("AB2C-3D4E"));
    EXPECT_EQ(normalizePairingCode(u"ab2c3d4e"), QStringLiteral("AB2C3D4E"));
    EXPECT_FALSE(normalizePairingCode(u"AB2C-3D4I"));  // I, L, O, U are never used
    EXPECT_FALSE(normalizePairingCode(u"AB2C--3D4"));
    EXPECT_FALSE(normalizePairingCode(u"AB2C-3D4"));
}

TEST(DomainValues, FiscalAndCardCodesAreCleanedThenChecked) {
    const struct {
        // A pointer to the function lets one table serve normalisers that share this signature.
        std::optional<QString> (*normalize)(QStringView);
        const char16_t* text;
        std::optional<QString> result;
    } cases[] = {
        {normalizeNcm, u"2203.00.00", QStringLiteral("22030000")},
        {normalizeNcm, u"2203 00-00", QStringLiteral("22030000")},
        {normalizeNcm, u"2203.00.0", std::nullopt},
        {normalizeNcm, u"2.2.0.3.0.0.0.0", std::nullopt},  // more than 12 characters typed
        {normalizeCest, u"03.021.00", QStringLiteral("0302100")},
        {normalizeCest, u"0302100", QStringLiteral("0302100")},
        {normalizeCfop, u"5.102", QStringLiteral("5102")},
        {normalizeCfop, u"8102", std::nullopt},
        {normalizeCfop, u"0102", std::nullopt},
        {normalizeZip, u" 01310-100 ", QStringLiteral("01310100")},
        {normalizeZip, u"01.310-10", std::nullopt},
        {normalizeCardReference, u" 123abc ", QStringLiteral("123abc")},
        {normalizeCardReference, u"12-34", std::nullopt},
        {normalizeCardReference, u"123456789012345678901", std::nullopt},
        {normalizeCardReference, u"  ", std::nullopt},
    };
    for (const auto& c : cases) {
        // The functions take a view, and the temporary string from q lives until the end of the
        // statement, so the view stays valid during the call.
        EXPECT_EQ(c.normalize(q(c.text)), c.result) << q(c.text).toStdString();
    }
    EXPECT_TRUE(isValidCsosn(u"102"));
    // 104 has the same form as 102, so the form alone does not make a code valid.
    EXPECT_FALSE(isValidCsosn(u"104"));
    EXPECT_TRUE(isValidCst(u"00"));
    EXPECT_FALSE(isValidCst(u"0"));
    EXPECT_TRUE(isValidProductCode(u"SKU-12_a.b"));
    EXPECT_FALSE(isValidProductCode(u"SKU 12"));
    EXPECT_TRUE(isValidEventTypeName(u"sale.completed"));
    EXPECT_TRUE(isValidEventTypeName(u"device.heartbeat"));
    // A type name has exactly two parts around one dot, in lower case.
    EXPECT_FALSE(isValidEventTypeName(u"sale.completed.v2"));
    EXPECT_FALSE(isValidEventTypeName(u"Sale.completed"));
    EXPECT_FALSE(isValidEventTypeName(u".completed"));
}

TEST(DomainValues, EnumerationsKeepTheirWireNamesAndOrder) {
    EXPECT_EQ(enumName(PaymentMethod::PosManual), u"pos_manual");
    EXPECT_EQ(parseEnum<PaymentMethod>(u"voucher"), PaymentMethod::Voucher);
    // Wire names are compared with their case, so "Cash" is not "cash".
    EXPECT_EQ(parseEnum<PaymentMethod>(u"Cash"), std::nullopt);
    // The order of the values is fixed as well, so a new one must not be put before Cash.
    EXPECT_EQ(enumValues<PaymentMethod>().front(), PaymentMethod::Cash);
    EXPECT_EQ(enumName(Uf::TO), u"TO");
    EXPECT_EQ(parseEnum<ErrorCode>(u"DEVICE_NOT_RECOGNIZED"), ErrorCode::DeviceNotRecognized);
    EXPECT_EQ(parseEnum<ErrorCode>(u"NETWORK"), std::nullopt);
    EXPECT_EQ(enumName(PullEntity::PriceList), u"price_list");
}
