/*
 * Turns amounts into display text and typed text into masked fields or centavos. The input
 * functions first filter the characters, then cut to a maximum length, and CPFs and pairing codes
 * finally pass through fillMask. They keep no state and drop unwanted characters without reporting
 * an error.
 */
#include "domain/Formats.h"

#include <limits>

#include "domain/DomainValues.h"

namespace trelva::domain {

namespace {

// Twelve digits reach 999,999,999,999 centavos, far below the limit of qint64, so the sum in
// parseMoneyDigits cannot overflow.
constexpr qsizetype kMaxMoneyDigits = 12;

QString digitsOf(QStringView text, qsizetype maxDigits) {
    QString digits;
    for (const QChar c : text) {
        if (isAsciiDigit(c) && digits.size() < maxDigits) {
            digits.append(c);
        }
    }
    return digits;
}

// Digits and commas typed into a decimal field, shaped as "whole[,fraction]".
QString maskDecimalInput(QStringView typed, qsizetype wholeDigits, qsizetype fractionDigits) {
    // Only the first comma separates; digitsOf drops later ones, so "1,2,34" becomes "1,234" with
    // three decimals.
    const qsizetype comma = typed.indexOf(u',');
    const QStringView wholePart = comma < 0 ? typed : typed.first(comma);
    QString whole = digitsOf(wholePart, wholePart.size());
    qsizetype zeros = 0;
    // Stops one short of the end so that "000" leaves "0". Zeros go before the cut to wholeDigits,
    // or they would use up its places.
    while (zeros + 1 < whole.size() && whole[zeros] == u'0') {
        ++zeros;
    }
    whole = whole.sliced(zeros).left(wholeDigits);
    if (comma < 0) {
        return whole;
    }
    return whole + u',' + digitsOf(typed.sliced(comma + 1), fractionDigits);
}

}  // namespace

QString fillMask(QStringView characters, QStringView mask) {
    QString out;
    out.reserve(mask.size());
    qsizetype next = 0;
    for (const QChar m : mask) {
        // Checked before each mask character, so "123" in "###.###" gives "123" without a trailing
        // dot.
        if (next >= characters.size()) {
            break;
        }
        out.append(m == u'#' ? characters[next++] : m);
    }
    return out;
}

QString formatAmount(qint64 cents) {
    if (cents < 0) {
        cents = 0;
    }
    const QString reais = QString::number(cents / 100);
    QString grouped;
    grouped.reserve(reais.size() + reais.size() / 3 + 3);
    for (qsizetype i = 0; i < reais.size(); ++i) {
        // A dot goes where a multiple of three digits remains: 1234567 gets one at i = 1 and i =
        // 4.
        if (i > 0 && (reais.size() - i) % 3 == 0) {
            grouped.append(u'.');
        }
        grouped.append(reais[i]);
    }
    return grouped + u',' + QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
}

QString formatMoney(qint64 cents) {
    // Through unsigned arithmetic so that the most negative amount has an absolute value too;
    // beyond qint64's positive range the display saturates (no real amount gets there).
    const quint64 magnitude =
        cents < 0 ? 0 - static_cast<quint64>(cents) : static_cast<quint64>(cents);
    const qint64 shown = magnitude > static_cast<quint64>(std::numeric_limits<qint64>::max())
                             ? std::numeric_limits<qint64>::max()
                             : static_cast<qint64>(magnitude);
    // The sign is added here because formatAmount shows negatives as zero.
    return (cents < 0 ? QStringLiteral("-R$ ") : QStringLiteral("R$ ")) + formatAmount(shown);
}

qint64 parseMoneyDigits(QStringView typed) {
    qint64 cents = 0;
    qsizetype kept = 0;
    for (const QChar c : typed) {
        // Leading zeros are skipped without counting towards the twelve: "00,50" gives 50.
        if (!isAsciiDigit(c) || (kept == 0 && c == u'0')) {
            continue;
        }
        if (kept == kMaxMoneyDigits) {
            break;
        }
        cents = cents * 10 + (c.unicode() - u'0');
        ++kept;
    }
    return cents;
}

QString maskQuantityInput(QStringView typed) {
    return maskDecimalInput(typed, 6, 3);
}

QString maskPercentInput(QStringView typed) {
    return maskDecimalInput(typed, 3, 2);
}

QString maskCpfInput(QStringView typed) {
    return fillMask(digitsOf(typed, 11), u"###.###.###-##");
}

QString maskPairingCode(QStringView typed) {
    QString kept;
    // Upper-casing comes before the filter, so lower-case letters are accepted.
    for (const QChar c : typed.toString().toUpper()) {
        if (isPairingCodeChar(c) && kept.size() < 8) {
            kept.append(c);
        }
    }
    return fillMask(kept, u"####-####");
}

}  // namespace trelva::domain
