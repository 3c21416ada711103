/*
 * Splits the scan field's text into an optional multiplier and a term, and judges from keystroke
 * times whether a scanner typed it. The two halves are independent and keep no state between
 * calls.
 */
#include "sales/ScanInput.h"

#include <QRegularExpression>

#include "sales/Cart.h"

namespace trelva::sales {

ScanInput parseScanInput(QStringView text) {
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    // A number counts as a multiplier only at the start and before *, x or X, so "2,5 x arroz" has
    // one and "7up" does not.
    static const QRegularExpression multiplier(
        QStringLiteral(R"(^(\d+(?:[.,]\d+)?)\s*[*xX]\s*(.*)$)"),
        QRegularExpression::DotMatchesEverythingOption);
    if (const auto match = multiplier.match(trimmed); match.hasMatch()) {
        const auto quantity = parseQuantity(match.capturedView(1));
        if (!quantity) {
            return ScanInput{.kind = ScanInput::Kind::Invalid};
        }
        const QString rest = match.capturedView(2).trimmed().toString();
        if (rest.isEmpty()) {
            return ScanInput{.kind = ScanInput::Kind::Quantity, .quantity = quantity};
        }
        return ScanInput{.kind = ScanInput::Kind::Term, .term = rest, .quantity = quantity};
    }
    // A star without a leading number, as in "arroz*2", is refused; an x is not, since ordinary
    // words contain it.
    if (trimmed.contains(u'*')) {
        return ScanInput{.kind = ScanInput::Kind::Invalid};
    }
    return ScanInput{.kind = ScanInput::Kind::Term, .term = trimmed.toString()};
}

// The multiplier is ignored, so "3*7891234567895" counts as well.
bool isScannedBarcode(QStringView text) {
    const auto input = parseScanInput(text);
    return input.kind == ScanInput::Kind::Term && domain::isValidGtin(input.term);
}

bool ScannerBurstDetector::isScan(const QList<qint64>& keystrokeTimes) {
    if (keystrokeTimes.isEmpty()) {
        return false;
    }
    qsizetype first = keystrokeTimes.size() - 1;
    // Walks back from the last key to the first pause above kBreakGapMs, so slower typing before a
    // scan does not spoil it.
    while (first > 0 && keystrokeTimes[first] - keystrokeTimes[first - 1] <= kBreakGapMs) {
        --first;
    }
    const qint64 keystrokes = keystrokeTimes.size() - first;
    const qint64 span = keystrokeTimes.last() - keystrokeTimes[first];
    // The average gap, span / (keystrokes - 1), below the limit, without dividing.
    return keystrokes >= kMinLength && span < kMaxAverageGapMs * (keystrokes - 1);
}

}  // namespace trelva::sales
