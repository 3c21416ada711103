#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <expected>
#include <optional>

#include "domain/Enumerations.h"

namespace trelva::domain {

// Value rules shared with the back office. Checks that may change the text (trimming,
// upper-casing, removing separators) return the normalised text, which is what records keep
// and send; plain checks return bool.

inline constexpr qint64 kMaxCents = 1'000'000'000;

constexpr bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// ---- text ----------------------------------------------------------------------------------

// Removes leading and trailing white space: ASCII blanks and line breaks, no-break spaces, the
// Unicode space separators, U+2028/U+2029 and U+FEFF. U+0085 is a control character, not
// white space, so it stays and is refused by hasControlChars.
QString trimWhitespace(QStringView text);

// U+0000 to U+001F and U+007F to U+009F.
bool hasControlChars(QStringView text);

// Bounds of a text member; lengths count UTF-16 code units.
struct TextLimits {
    qsizetype minLength = 0;
    qsizetype maxLength = -1;  // -1: unbounded
    bool trim = false;
    bool refuseControlChars = false;
};

// The text after trimming (when asked), or the issue code: too_small, too_big, control_chars.
std::expected<QString, QLatin1StringView> checkText(QString text, const TextLimits& limits);

// text(n): trimmed, at most n units, no control character.
constexpr TextLimits textLimits(qsizetype maxLength) {
    return {.minLength = 0, .maxLength = maxLength, .trim = true, .refuseControlChars = true};
}
// name(n): text(n) that is not empty.
constexpr TextLimits nameLimits(qsizetype maxLength) {
    return {.minLength = 1, .maxLength = maxLength, .trim = true, .refuseControlChars = true};
}

// ---- identifiers and time ------------------------------------------------------------------

// 8-4-4-4-12 hexadecimal digits, version 1 to 8, variant 8/9/a/b; also the nil and max UUIDs.
bool isUuid(QStringView text);
// YYYY-MM-DDTHH:MM:SS, optional fraction of any length, Z or ±HH:MM; the date must exist.
bool isTimestamp(QStringView text);

// ---- operators, terminals ------------------------------------------------------------------

// Trimmed, then 3 to 6 digits; leading zeros are kept.
std::optional<QString> normalizeOperatorCode(QStringView text);
// Exactly 6 digits, not trimmed.
bool isValidPin(QStringView text);
// Trimmed and upper-cased, then XXXX-XXXX or XXXXXXXX over 0-9 and A-Z without I, L, O, U.
std::optional<QString> normalizePairingCode(QStringView text);
// A character a pairing code may hold: 0-9 and A-Z without I, L, O and U (easily misread).
bool isPairingCodeChar(QChar c);
// The terminal's name: name(60).
inline constexpr TextLimits kTerminalNameLimits = nameLimits(60);

// ---- quantities ----------------------------------------------------------------------------

// A quantity held exactly as its count of thousandths (1.5 is 1500).
struct Quantity {
    qint64 thousandths = 0;

    double toNumber() const { return static_cast<double>(thousandths) / 1000.0; }
    bool isWhole() const { return thousandths % 1000 == 0; }
    auto operator<=>(const Quantity&) const = default;
};

inline constexpr qint64 kMaxQuantityThousandths = 100'000'000;

// Above 0, at most 100,000, a multiple of 0.001. Issue codes: too_small, too_big,
// not_multiple_of. The count is quantity x 1000 rounded half up.
std::expected<Quantity, QLatin1StringView> quantityFromNumber(double number);

// Fractions are sold only by weight or volume (KG, L).
bool allowsFractionalQuantity(Unit unit);
bool isQuantityAllowedFor(Quantity quantity, Unit unit);

// ---- documents and fiscal codes ------------------------------------------------------------

// Non-digits removed, then 11 digits, not all equal, with both check digits right.
bool isValidCpf(QStringView text);
// The CPF's 11 digits when valid.
std::optional<QString> normalizeCpf(QStringView text);

// 8, 12, 13 or 14 digits ending in the GS1 check digit.
bool isValidGtin(QStringView text);

// Card references nsu and authCode: trimmed, then 1 to 20 ASCII letters or digits.
std::optional<QString> normalizeCardReference(QStringView text);

// Dots, blanks and hyphens removed from at most 12 (NCM), 11 (CEST), 6 (CFOP) characters,
// then 8 digits, 7 digits, and 4 digits starting with 1 to 7.
std::optional<QString> normalizeNcm(QStringView text);
std::optional<QString> normalizeCest(QStringView text);
std::optional<QString> normalizeCfop(QStringView text);
bool isValidCsosn(QStringView text);
bool isValidCst(QStringView text);
inline constexpr int kMaxProductOrigin = 8;

// Postal code: trimmed, at most 10 characters, then separators removed and 8 digits left.
std::optional<QString> normalizeZip(QStringView text);

// ---- catalogue and sync --------------------------------------------------------------------

// 1 to 30 letters, digits, dots, hyphens and underscores.
bool isValidProductCode(QStringView text);
// At most 60 characters: [a-z_]+ "." [a-z_]+
bool isValidEventTypeName(QStringView text);
// An NFC-e access key: exactly 44 digits.
bool isAccessKey(QStringView text);

}  // namespace trelva::domain
