#pragma once

#include <QString>
#include <QStringView>

namespace trelva::domain {

// Formatting and typed-entry helpers used by every screen that shows or takes money,
// quantities, percentages, CPFs and pairing codes. Pure functions on text and numbers.

// Walks the mask: each '#' takes the next character, any other mask character is copied. Stops
// as soon as the characters run out, so a separator appears only when a character follows it.
QString fillMask(QStringView characters, QStringView mask);

// 123456 -> "1.234,56": whole reais with a dot every three digits, comma, two centavos digits;
// no sign, no currency. Negative amounts give "0,00".
QString formatAmount(qint64 cents);

// "R$ 1.234,56"; negative amounts read "-R$ 0,05".
QString formatMoney(qint64 cents);

// Typed text read as centavos: non-digits removed, leading zeros dropped, the first 12 digits
// kept. Typing digits thus fills the amount from the right; empty text gives 0.
qint64 parseMoneyDigits(QStringView typed);

// Keeps digits and commas; the whole part loses leading zeros (one digit stays) and keeps
// at most 6 digits; a typed comma is kept, followed by at most 3 digits.
QString maskQuantityInput(QStringView typed);

// As maskQuantityInput, with 3 whole digits and 2 decimals.
QString maskPercentInput(QStringView typed);

// At most 11 digits shown as ###.###.###-##.
QString maskCpfInput(QStringView typed);

// Upper-cased; only 0-9 and A-Z without I, L, O, U; at most 8, shown as ####-####.
QString maskPairingCode(QStringView typed);

}  // namespace trelva::domain
