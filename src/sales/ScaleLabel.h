#pragma once

#include <QString>
#include <QStringView>
#include <expected>
#include <optional>

#include "domain/DomainValues.h"

namespace trelva::sales {

// Where a label scale puts the product and its weight or price in the EAN-13 it prints: the
// leading 2, optionally one fixed digit, the product's scale code, digits the till skips, the
// value right before the check digit, and the check digit.
struct ScaleLabelLayout {
    enum class Value { Weight, Price };  // grams or centavos
    Value value = Value::Weight;
    int codeDigits = 5;                  // 4, 5 or 6
    int valueDigits = 5;                 // 5 or 6
    std::optional<int> fixedDigit = {};  // 0..9, right after the leading 2

    bool operator==(const ScaleLabelLayout&) const = default;
};

// Machine codes of a layout text that does not read.
enum class ScaleLayoutError {
    Syntax,       // not VALUE:CODE:DIGITS[:FIXED]
    ValueKind,    // neither "weight" nor "price"
    CodeDigits,   // not 4, 5 or 6
    ValueDigits,  // not 5 or 6
    FixedDigit,   // not one digit
    TooLong,      // the parts do not fit in 13 digits
};
QLatin1StringView scaleLayoutErrorCode(ScaleLayoutError error);

// "weight:5:5", "price:4:6", "price:4:5:0" (labels starting with 20): the value's kind, the
// scale code's digits, the value's digits and the optional fixed digit after the 2.
std::expected<ScaleLabelLayout, ScaleLayoutError> parseScaleLabelLayout(QStringView text);
QString formatScaleLabelLayout(const ScaleLabelLayout& layout);

// What a label carries.
struct ScaleLabel {
    qint64 scaleCode = 0;
    ScaleLabelLayout::Value kind = ScaleLabelLayout::Value::Weight;
    qint64 value = 0;  // grams or centavos, above 0

    bool operator==(const ScaleLabel&) const = default;
};

enum class ScaleLabelError {
    NotALabel,        // not 13 digits starting as the layout says: an ordinary code
    WrongCheckDigit,  // laid out as a label, but its check digit is wrong
    ZeroValue,        // weight or price 0
};

std::expected<ScaleLabel, ScaleLabelError> readScaleLabel(QStringView code,
                                                          const ScaleLabelLayout& layout);

// The quantity a label gives for a product sold at unitPriceCents a kilo. A weight label:
// its grams. A price label: the whole grams nearest to price / unit price whose line total
// (quantity x unit price, rounded half up to centavos, as every line) is exactly the printed
// price; none when no whole gram gives it (possible only above R$ 10,00 a kilo, where one gram
// costs more than one centavo) or the unit price is 0.
std::optional<domain::Quantity> scaleLabelQuantity(const ScaleLabel& label, qint64 unitPriceCents);

}  // namespace trelva::sales
