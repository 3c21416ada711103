/*
 * Turns a scale label's layout text into a layout and back, reads a 13-digit code under that
 * layout, and converts what the code carries into a quantity to sell. The usual path runs from
 * parseScaleLabelLayout to readScaleLabel, whose scale code and value then go to
 * scaleLabelQuantity together with the product's unit price. The functions share no state and
 * report bad input through their return values. The digit positions in readScaleLabel rely on the
 * ranges and total length that the parser enforces.
 */
#include "sales/ScaleLabel.h"

#include <QList>
#include <algorithm>

namespace trelva::sales {

namespace {

constexpr qsizetype kLabelLength = 13;

// Exact products of quantities and prices pass 64 bits.
__extension__ typedef __int128 Wide;

// Must pass before number() is called: digitValue() gives -1 for a letter and also accepts digits
// of other scripts. Empty text fails, so a blank part never reads as 0.
bool allDigits(QStringView text) {
    return !text.isEmpty() && std::ranges::all_of(text, domain::isAsciiDigit);
}

// Leading zeros vanish, so "00042" gives 42. Callers pass at most six digits, far from
// overflowing.
qint64 number(QStringView digits) {
    qint64 value = 0;
    for (const QChar c : digits) {
        value = value * 10 + c.digitValue();
    }
    return value;
}

// Quantity x unit price in centavos, rounded half up, as a cart line's gross.
qint64 lineCents(qint64 thousandths, qint64 unitPriceCents) {
    // Adding 500 before the truncating division rounds half up for amounts of 0 or more: 250 g at
    // 1990 gives 497500, then 498000 / 1000 = 498.
    return static_cast<qint64>((Wide{thousandths} * unitPriceCents + 500) / 1000);
}

}  // namespace

QLatin1StringView scaleLayoutErrorCode(ScaleLayoutError error) {
    switch (error) {
        case ScaleLayoutError::Syntax:
            return QLatin1StringView("scale_labels_syntax");
        case ScaleLayoutError::ValueKind:
            return QLatin1StringView("scale_labels_value_kind");
        case ScaleLayoutError::CodeDigits:
            return QLatin1StringView("scale_labels_code_digits");
        case ScaleLayoutError::ValueDigits:
            return QLatin1StringView("scale_labels_value_digits");
        case ScaleLayoutError::FixedDigit:
            return QLatin1StringView("scale_labels_fixed_digit");
        case ScaleLayoutError::TooLong:
            return QLatin1StringView("scale_labels_too_long");
    }
    // Reached only by a value outside the enumerators, since each case returns.
    return QLatin1StringView("scale_labels_syntax");
}

std::expected<ScaleLabelLayout, ScaleLayoutError> parseScaleLabelLayout(QStringView text) {
    // Empty parts are kept, so "weight::5" still counts three parts and fails as CodeDigits, not
    // as Syntax.
    const QList<QStringView> parts = text.trimmed().split(u':');
    if (parts.size() < 3 || parts.size() > 4) {
        return std::unexpected(ScaleLayoutError::Syntax);
    }
    ScaleLabelLayout layout;
    const QStringView kind = parts[0].trimmed();
    if (kind.compare(u"weight", Qt::CaseInsensitive) == 0) {
        layout.value = ScaleLabelLayout::Value::Weight;
    } else if (kind.compare(u"price", Qt::CaseInsensitive) == 0) {
        layout.value = ScaleLabelLayout::Value::Price;
    } else {
        return std::unexpected(ScaleLayoutError::ValueKind);
    }
    const QStringView code = parts[1].trimmed();
    // The size and digit tests come first, so number() sees exactly one ASCII digit here.
    if (code.size() != 1 || !allDigits(code) || number(code) < 4 || number(code) > 6) {
        return std::unexpected(ScaleLayoutError::CodeDigits);
    }
    layout.codeDigits = static_cast<int>(number(code));
    const QStringView value = parts[2].trimmed();
    if (value.size() != 1 || !allDigits(value) || number(value) < 5 || number(value) > 6) {
        return std::unexpected(ScaleLayoutError::ValueDigits);
    }
    layout.valueDigits = static_cast<int>(number(value));
    if (parts.size() == 4) {
        const QStringView fixed = parts[3].trimmed();
        if (fixed.size() != 1 || !allDigits(fixed)) {
            return std::unexpected(ScaleLayoutError::FixedDigit);
        }
        layout.fixedDigit = static_cast<int>(number(fixed));
    }
    // The 2, the fixed digit, the code, the value and the check digit in 13 digits.
    if (2 + (layout.fixedDigit ? 1 : 0) + layout.codeDigits + layout.valueDigits > kLabelLength) {
        // "price:6:6" needs 2 + 6 + 6 = 14 digits and is refused, while "price:6:5" fills all 13.
        // Without this limit the value would overlap the scale code in readScaleLabel.
        return std::unexpected(ScaleLayoutError::TooLong);
    }
    return layout;
}

// Writes the form parseScaleLabelLayout reads, in lower case and without blanks: " Weight : 5:5"
// comes back as "weight:5:5". The ranges are not checked here.
QString formatScaleLabelLayout(const ScaleLabelLayout& layout) {
    QString text =
        QStringLiteral("%1:%2:%3")
            .arg(layout.value == ScaleLabelLayout::Value::Weight ? QStringLiteral("weight")
                                                                 : QStringLiteral("price"))
            .arg(layout.codeDigits)
            .arg(layout.valueDigits);
    // Tests presence, not value, so a fixed digit of 0 is written too.
    if (layout.fixedDigit) {
        text += QStringLiteral(":%1").arg(*layout.fixedDigit);
    }
    return text;
}

std::expected<ScaleLabel, ScaleLabelError> readScaleLabel(QStringView code,
                                                          const ScaleLabelLayout& layout) {
    const qsizetype codeStart = layout.fixedDigit ? 2 : 1;
    // The length test stands first because the later ones index into the code. With the layout
    // "price:4:5:0" only codes starting with 20 go on.
    if (code.size() != kLabelLength || !allDigits(code) || code[0] != u'2' ||
        (layout.fixedDigit && code[1].digitValue() != *layout.fixedDigit)) {
        return std::unexpected(ScaleLabelError::NotALabel);
    }
    // Checked after the prefix, so a code that is not laid out as a label is reported as NotALabel
    // whatever its check digit.
    if (!domain::isValidGtin(code)) {
        return std::unexpected(ScaleLabelError::WrongCheckDigit);
    }
    // The value is counted back from the check digit and the scale code forward from the prefix,
    // so digits between them are skipped. Under "weight:5:5", 2000420012506 splits into 2, 00042,
    // 0, 01250 and 6: scale code 42, 1250 grams.
    const qint64 value =
        number(code.mid(kLabelLength - 1 - layout.valueDigits, layout.valueDigits));
    if (value == 0) {
        return std::unexpected(ScaleLabelError::ZeroValue);
    }
    return ScaleLabel{.scaleCode = number(code.mid(codeStart, layout.codeDigits)),
                      .kind = layout.value,
                      .value = value};
}

std::optional<domain::Quantity> scaleLabelQuantity(const ScaleLabel& label, qint64 unitPriceCents) {
    // A ScaleLabel can also be built without readScaleLabel, so the value is tested again.
    if (label.value <= 0) {
        return std::nullopt;
    }
    if (label.kind == ScaleLabelLayout::Value::Weight) {
        // Quantities count thousandths, and a gram is a thousandth of a kilo: 1250 grams pass
        // unchanged as 1.250. The unit price plays no part.
        return domain::Quantity{label.value};
    }
    if (unitPriceCents <= 0) {
        return std::nullopt;
    }
    // The grams nearest to price / unit price. The totals a whole gram can reach climb in
    // steps of unit price / 1000 centavos; when a gram gives exactly the price, the nearest
    // gram does (the gram is the nearest one, within half a step of the exact quotient).
    const Wide exact = Wide{label.value} * 1000;
    // Adding half the divisor rounds to the nearest gram. For 999 centavos at 2990 a kilo, (999000
    // + 1495) / 2990 gives 334.
    const auto nearest = static_cast<qint64>((exact + unitPriceCents / 2) / unitPriceCents);
    // The line total is worked out again, so a returned quantity always reproduces the printed
    // price. At 2990 a kilo, 334 g gives 999 and is accepted for 999; a price of 1000 also leads
    // to 334 g and yields none. A price far below one gram's cost rounds to 0 grams and yields
    // none too.
    if (nearest <= 0 || lineCents(nearest, unitPriceCents) != label.value) {
        return std::nullopt;
    }
    return domain::Quantity{nearest};
}

}  // namespace trelva::sales
