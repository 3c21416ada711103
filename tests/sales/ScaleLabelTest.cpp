/*
 * Checks the way from a scale's printed barcode to a cart quantity: a layout text is parsed, the
 * layout tells which digits of a label are the code and which the value, and the value becomes a
 * weight in grams. Tables of cases cover the three steps one by one, with label() adding the check
 * digit so that cases list only the digits that matter. A final sweep compares the price
 * conversion with a plain search over grams, using totalOf as the rule both must satisfy.
 */
#include <gtest/gtest.h>

#include "StarterData.h"
#include "sales/ScaleLabel.h"

using namespace trelva::sales;
using trelva::domain::Quantity;
using Value = ScaleLabelLayout::Value;

namespace {

// Twelve digits (spaces between the parts for the reader) and their check digit.
QString label(const char* body) {
    // "2 00123 9 00350" becomes 200123900350. Weighting the digits 1 and 3 in turn gives 18 + 21 =
    // 39, so the check digit is 1 and the label reads 2001239003501.
    return trelva::backoffice::withGtinCheckDigit(QString::fromLatin1(body).remove(u' '));
}

// The same twelve digits with a check digit one off.
QString wrongCheckDigit(const char* body) {
    QString code = label(body);
    // The remainder turns a 9 into 0, so the result is still a single digit and the code fails on
    // its check digit alone.
    code.back() = QChar(u'0' + (code.back().digitValue() + 1) % 10);
    return code;
}

// Leaving out fixedDigit means the layout has none, which is different from a fixed digit of 0.
ScaleLabelLayout layout(Value value, int codeDigits, int valueDigits,
                        std::optional<int> fixedDigit = {}) {
    return {.value = value,
            .codeDigits = codeDigits,
            .valueDigits = valueDigits,
            .fixedDigit = fixedDigit};
}

// Line total as every cart line computes it: quantity x unit price, half up.
qint64 totalOf(Quantity quantity, qint64 unitPriceCents) {
    // Adding 500 before the whole-number division rounds half up: 351 g at 590 gives 207'090, then
    // 207'590 / 1000 = 207 cents. This holds for amounts that are not negative.
    return (quantity.thousandths * unitPriceCents + 500) / 1000;
}

}  // namespace

// A layout has to fit 13 digits including the leading 2 and the check digit: weight:6:5 takes 1 +
// 6 + 5 + 1 = 13, while weight:6:6 takes 14 and is too long. weight:7:5 would also take 14 but is
// reported for its code digits, so that error comes first. A trailing colon counts as an empty
// fixed digit, and a fifth part is a syntax error.
TEST(ScaleLabelLayout, ReadsKindCodeAndValueDigitsAndTheFixedDigitOrSaysWhatIsWrong) {
    struct Case {
        const char* text;
        std::expected<ScaleLabelLayout, ScaleLayoutError> expected;
    };
    const Case cases[] = {
        {"weight:5:5", layout(Value::Weight, 5, 5)},
        {" PRICE : 4 : 6 ", layout(Value::Price, 4, 6)},
        {"price:4:6:0", layout(Value::Price, 4, 6, 0)},  // 2, 0, 4 + 6 digits, check: 13
        {"weight:6:5", layout(Value::Weight, 6, 5)},
        {"weight:5:6:9", std::unexpected(ScaleLayoutError::TooLong)},
        {"weight:6:6", std::unexpected(ScaleLayoutError::TooLong)},
        {"weight:3:5", std::unexpected(ScaleLayoutError::CodeDigits)},
        {"weight:7:5", std::unexpected(ScaleLayoutError::CodeDigits)},
        {"weight:05:5", std::unexpected(ScaleLayoutError::CodeDigits)},
        {"weight:5:4", std::unexpected(ScaleLayoutError::ValueDigits)},
        {"weight:5:x", std::unexpected(ScaleLayoutError::ValueDigits)},
        {"peso:5:5", std::unexpected(ScaleLayoutError::ValueKind)},
        {"weight:5:5:10", std::unexpected(ScaleLayoutError::FixedDigit)},
        {"weight:5:5:", std::unexpected(ScaleLayoutError::FixedDigit)},
        {"weight:5", std::unexpected(ScaleLayoutError::Syntax)},
        {"weight:5:5:0:1", std::unexpected(ScaleLayoutError::Syntax)},
        {"", std::unexpected(ScaleLayoutError::Syntax)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseScaleLabelLayout(QString::fromLatin1(c.text));
        EXPECT_EQ(parsed, c.expected);
        if (parsed) {
            // The parsed layouts are compared, not the texts, because spaces and capitals in the
            // input are not kept.
            EXPECT_EQ(parseScaleLabelLayout(formatScaleLabelLayout(*parsed)), parsed)
                << formatScaleLabelLayout(*parsed).toStdString();
        }
    }
    // Pins the written form itself, and shows that a fixed digit of 0 is written out and not taken
    // for none.
    EXPECT_EQ(formatScaleLabelLayout(layout(Value::Price, 4, 6, 0)), QStringLiteral("price:4:6:0"));
}

// Digits that the layout does not claim lie between code and value and are ignored. Of the 12
// digits before the check digit, a 5 + 5 layout uses 1 + 5 + 5 = 11, so one is skipped, the 9 in
// the first case; a 6 + 5 layout skips none.
TEST(ScaleLabel, ReadsTheCodeAndValueWhereTheLayoutPutsThem) {
    struct Case {
        const char* what;
        ScaleLabelLayout layout;
        QString code;
        std::expected<ScaleLabel, ScaleLabelError> expected;
    };
    // The code is compared as a number, so 00123, 0123 and 000123 all stand for 123.
    const auto weight = [](qint64 code, qint64 grams) {
        return ScaleLabel{.scaleCode = code, .kind = Value::Weight, .value = grams};
    };
    const auto price = [](qint64 code, qint64 cents) {
        return ScaleLabel{.scaleCode = code, .kind = Value::Price, .value = cents};
    };
    const Case cases[] = {
        // 2, code, skipped digits, value, check digit
        {"5-digit code, 5-digit weight", layout(Value::Weight, 5, 5), label("2 00123 9 00350"),
         weight(123, 350)},
        {"4-digit code, 6-digit weight", layout(Value::Weight, 4, 6), label("2 0123 0 000350"),
         weight(123, 350)},
        {"6-digit code, 5-digit price", layout(Value::Price, 6, 5), label("2 000123 01234"),
         price(123, 1234)},
        {"5-digit code, 6-digit price", layout(Value::Price, 5, 6), label("2 00123 001234"),
         price(123, 1234)},
        {"fixed digit after the 2", layout(Value::Weight, 4, 5, 0), label("20 0123 7 00350"),
         weight(123, 350)},
        {"code all leading zeros", layout(Value::Weight, 6, 5), label("2 000007 99999"),
         weight(7, 99'999)},
        {"largest 6-digit weight", layout(Value::Weight, 5, 6), label("2 99999 999999"),
         weight(99'999, 999'999)},
        {"wrong check digit", layout(Value::Weight, 5, 5), wrongCheckDigit("200123900350"),
         std::unexpected(ScaleLabelError::WrongCheckDigit)},
        {"zero weight", layout(Value::Weight, 5, 5), label("2 00123 9 00000"),
         std::unexpected(ScaleLabelError::ZeroValue)},
        {"zero price", layout(Value::Price, 6, 5), label("2 000123 00000"),
         std::unexpected(ScaleLabelError::ZeroValue)},
        // ordinary codes, looked up as today
        {"another fixed digit", layout(Value::Weight, 4, 5, 0), label("21 0123 7 00350"),
         std::unexpected(ScaleLabelError::NotALabel)},
        {"not starting with 2", layout(Value::Weight, 5, 5), label("789000100350"),
         std::unexpected(ScaleLabelError::NotALabel)},
        {"12 digits", layout(Value::Weight, 5, 5), QStringLiteral("200123900350"),
         std::unexpected(ScaleLabelError::NotALabel)},
        {"14 digits", layout(Value::Weight, 5, 5), label("200123900350") + u'0',
         std::unexpected(ScaleLabelError::NotALabel)},
        {"not digits", layout(Value::Weight, 5, 5), QStringLiteral("2ABC123900350"),
         std::unexpected(ScaleLabelError::NotALabel)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readScaleLabel(c.code, c.layout), c.expected) << c.code.toStdString();
    }
}

// A weight label passes its grams on even when the unit price is 0. A price label needs a whole
// number of grams whose rounded total is the printed price: 207 cents at 590 is 350.85 g, so 351
// g, which gives 207 again. For 1'746 at 4'990 the nearest, 350 g, gives 1'747, so there is no
// quantity.
TEST(ScaleLabel, QuantityIsTheWeightOrTheGramsWhoseTotalIsThePrintedPrice) {
    struct Case {
        const char* what;
        ScaleLabel label;
        qint64 unitPriceCents;
        std::optional<Quantity> expected;
    };
    const auto weight = [](qint64 grams) {
        return ScaleLabel{.scaleCode = 1, .kind = Value::Weight, .value = grams};
    };
    const auto price = [](qint64 cents) {
        return ScaleLabel{.scaleCode = 1, .kind = Value::Price, .value = cents};
    };
    const Case cases[] = {
        {"350 g", weight(350), 590, Quantity{350}},
        {"weight whatever the price", weight(1'234), 0, Quantity{1'234}},
        {"R$ 2,07 at R$ 5,90/kg: 350,8 g", price(207), 590, Quantity{351}},
        {"R$ 12,34 at R$ 8,99/kg: 1372,6 g", price(1'234), 899, Quantity{1'373}},
        {"R$ 10,00 at R$ 10,00/kg", price(1'000), 1'000, Quantity{1'000}},
        {"R$ 17,47 at R$ 49,90/kg: 350 g (17,465 rounds up)", price(1'747), 4'990, Quantity{350}},
        {"R$ 0,02 at R$ 15,00/kg: 1 g (1,5 centavo rounds up)", price(2), 1'500, Quantity{1}},
        {"R$ 17,46 at R$ 49,90/kg: 349 g gives 17,42, 350 g 17,47", price(1'746), 4'990,
         std::nullopt},
        {"R$ 0,08 at R$ 89,90/kg: 1 g already gives 0,09", price(8), 8'990, std::nullopt},
        {"no unit price", price(100), 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto quantity = scaleLabelQuantity(c.label, c.unitPriceCents);
        EXPECT_EQ(quantity, c.expected);
        // Only a price label has a printed total to match; the total of a weight label simply
        // follows from the unit price.
        if (quantity && c.label.kind == Value::Price) {
            EXPECT_EQ(totalOf(*quantity, c.unitPriceCents), c.label.value);
        }
    }
}

TEST(ScaleLabel, APriceLabelFindsTheNearestGramWheneverAnyGramGivesItsPrice) {
    // Steps of 7 keep the sweep short while still mixing unit prices that divide evenly with ones
    // that do not. Low unit prices have many grams for one total, high ones may have none.
    for (qint64 unit = 1; unit <= 3'000; unit += 7) {
        for (qint64 cents = 1; cents <= 400; ++cents) {
            // Every gram around price / unit price whose total is the price; of two as near,
            // the heavier, as the quotient rounds half up.
            const qint64 low = std::max<qint64>(1, (cents * 1000 - 500) / unit - 1);
            // The bounds reach past the grams that can round to the price. For 207 cents at 589
            // they are 349 and 353; 351 g and 352 g both give 207, and 351 g is nearer.
            const qint64 high = (cents * 1000 + 500) / unit + 1;
            std::optional<qint64> nearest;
            for (qint64 grams = low; grams <= high; ++grams) {
                // Measured in thousandths of a cent, so the comparison stays in whole numbers.
                const qint64 distance = std::abs(grams * unit - cents * 1000);
                // The "<=" lets the heavier gram win a tie: 1 cent at 400 is 2.5 g, 2 g and 3 g
                // are both 200 away, and 3 g is kept.
                if (totalOf(Quantity{grams}, unit) == cents &&
                    (!nearest || distance <= std::abs(*nearest * unit - cents * 1000))) {
                    nearest = grams;
                }
            }
            const auto quantity =
                scaleLabelQuantity({.scaleCode = 1, .kind = Value::Price, .value = cents}, unit);
            // Comparing presence first makes it valid to read the quantity below, since a failed
            // ASSERT leaves the test at once.
            ASSERT_EQ(quantity.has_value(), nearest.has_value()) << cents << " at " << unit;
            if (nearest) {
                ASSERT_EQ(quantity->thousandths, *nearest) << cents << " at " << unit;
            }
        }
    }
}
