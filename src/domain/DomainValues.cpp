/*
 * Checks and normalises single values: text, ids, timestamps, operator and pairing codes,
 * quantities, fiscal codes. Each function works on its arguments alone and keeps no state, so
 * calls may come in any order. The helpers build on each other: keepIf serves cleanCode, cleanCode
 * serves cleanDigits, and the fiscal and postal normalisers pass their lengths to cleanDigits. A
 * refused value comes back as false, an empty optional or an issue code.
 */
#include "domain/DomainValues.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace trelva::domain {

namespace {

// The character classes a UUID is written with, and which one each of its 36 places takes:
// tables instead of comparisons, as ids are the most frequent values in a push.
constexpr std::uint8_t kHexClass = 1;
// A bit of its own, so that ANDing a character's class with a place's class is non-zero only when
// the two agree. Characters left at 0 in the table fit no place.
constexpr std::uint8_t kHyphenClass = 2;
constexpr auto kUuidClasses = [] {
    std::array<std::uint8_t, 128> table{};
    for (char16_t c = u'0'; c <= u'9'; ++c) {
        table[c] = kHexClass;
    }
    for (char16_t c = u'a'; c <= u'f'; ++c) {
        table[c] = kHexClass;
        // The upper-case letter sits at the same offset from A: for c, 99 - 97 + 65 = 67, which is
        // C.
        table[c - u'a' + u'A'] = kHexClass;
    }
    table[u'-'] = kHyphenClass;
    return table;
}();
constexpr auto kUuidLayout = [] {
    std::array<std::uint8_t, 36> layout{};
    layout.fill(kHexClass);
    // The places follow from the groups 8-4-4-4-12: 8, then 8 + 1 + 4 = 13, then 18 and 23.
    for (const std::size_t hyphen : {8, 13, 18, 23}) {
        layout[hyphen] = kHyphenClass;
    }
    return layout;
}();
bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// True for empty text, so callers check the length as well.
bool allDigits(QStringView text) {
    return std::ranges::all_of(text, isAsciiDigit);
}
bool isDigits(QStringView text, qsizetype length) {
    return text.size() == length && allDigits(text);
}
// The place must already be known to hold an ASCII digit; any other character gives a number
// outside 0 to 9.
int digitAt(QStringView text, qsizetype index) {
    return text[index].unicode() - u'0';
}

// Not the same set as QChar::isSpace, which counts U+0085 as a space and leaves out U+FEFF.
bool isWhitespace(char16_t c) {
    switch (c) {
        case u'\t':
        case u'\n':
        case 0x0B:
        case 0x0C:
        case u'\r':
        case u' ':
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
        case 0xFEFF:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool isControl(char16_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

QString keepIf(QStringView text, auto keep) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (keep(c)) {
            out.append(c);
        }
    }
    return out;
}

// Removes dots, blanks and hyphens from a fiscal code typed with separators.
std::optional<QString> cleanCode(QStringView text, qsizetype maxRawLength) {
    // The limit counts the raw text, separators included: eight digits with five blanks make 13
    // characters, too many for an NCM's 12.
    if (text.size() > maxRawLength) {
        return std::nullopt;
    }
    return keepIf(text, [](QChar c) { return c != u'.' && c != u'-' && !c.isSpace(); });
}

// Where the separators stand doesn't matter, only what is left: 2204.21.00 and 22-042100 both give
// 22042100.
std::optional<QString> cleanDigits(QStringView text, qsizetype maxRawLength, qsizetype digits) {
    auto cleaned = cleanCode(text, maxRawLength);
    if (!cleaned || !isDigits(*cleaned, digits)) {
        return std::nullopt;
    }
    return cleaned;
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, as at() throws for any other index. isTimestamp tests the month
    // before it calls this.
    return month == 2 && isLeapYear(year) ? 29 : days.at(static_cast<std::size_t>(month - 1));
}

// Reads `count` digits at `pos` as a number; -1 when any of them is not a digit.
int numberAt(QStringView text, qsizetype pos, qsizetype count) {
    // The caller makes sure that pos + count stays within the text and that the number fits an
    // int; the longest read here is a four-digit year.
    int value = 0;
    for (qsizetype i = pos; i < pos + count; ++i) {
        if (!isAsciiDigit(text[i])) {
            return -1;
        }
        value = value * 10 + digitAt(text, i);
    }
    return value;
}

// CPF check digit over the first `count` digits, weights count+1 down to 2.
int cpfCheckDigit(QStringView digits, qsizetype count) {
    // For 123456789 the weights 10 to 2 give 210, and 2100 % 11 = 10 becomes check digit 0. With
    // that 0 appended, the weights 11 to 2 give 255, and 2550 % 11 = 9, so 12345678909 is valid.
    int sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        sum += digitAt(digits, i) * static_cast<int>(count + 1 - i);
    }
    const int remainder = (sum * 10) % 11;
    return remainder == 10 ? 0 : remainder;
}

}  // namespace

QString trimWhitespace(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhitespace(text[begin].unicode())) {
        ++begin;
    }
    // Stops at begin, so text made of white space alone ends as an empty string.
    while (end > begin && isWhitespace(text[end - 1].unicode())) {
        --end;
    }
    return text.sliced(begin, end - begin).toString();
}

bool hasControlChars(QStringView text) {
    return std::ranges::any_of(text, [](QChar c) { return isControl(c.unicode()); });
}

std::expected<QString, QLatin1StringView> checkText(QString value, const TextLimits& limits) {
    // The empty test comes first because front() and back() need a character. Text with nothing to
    // trim is not copied by trimWhitespace.
    const bool untrimmed = !value.isEmpty() && (isWhitespace(value.front().unicode()) ||
                                                isWhitespace(value.back().unicode()));
    if (limits.trim && untrimmed) {
        value = trimWhitespace(value);
    }
    // Lengths are measured after trimming, so under nameLimits a text of blanks gives too_small.
    // Only the first broken limit is reported.
    if (value.size() < limits.minLength) {
        return std::unexpected(QLatin1StringView("too_small"));
    }
    if (limits.maxLength >= 0 && value.size() > limits.maxLength) {
        return std::unexpected(QLatin1StringView("too_big"));
    }
    // Tabs and line breaks are both white space and control characters: trimming has dropped them
    // at the ends, but inside the text they are refused here.
    if (limits.refuseControlChars && hasControlChars(value)) {
        return std::unexpected(QLatin1StringView("control_chars"));
    }
    return value;
}

bool isUuid(QStringView text) {
    if (text.size() != 36) {
        return false;
    }
    // One table look-up a place and no early exit: ids are valid far more often than not.
    const char16_t* chars = text.utf16();
    bool wellFormed = true;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = chars[i];
        // The c < 128 test is what refuses other scripts: by the mask alone, U+0130 would be
        // looked up as 0x30, the digit 0.
        wellFormed &= c < 128 && (kUuidClasses[c & 127] & kUuidLayout[i]) != 0;
    }
    if (!wellFormed) {
        return false;
    }
    const QChar version = text[14];
    // Setting bit 0x20 turns A into a and leaves the digits as they are, since 0x30 to 0x39
    // already have it.
    const char16_t variant = text[19].unicode() | 0x20;  // ASCII lower case
    if (version >= u'1' && version <= u'8' &&
        (variant == u'8' || variant == u'9' || variant == u'a' || variant == u'b')) {
        return true;
    }
    // The nil and max UUIDs: every hex digit 0, or every hex digit f.
    const auto every = [&](char16_t digit) {
        return std::ranges::all_of(
            text, [&](QChar c) { return c == u'-' || (c.unicode() | 0x20) == digit; });
    };
    // Both fail the version test above, having 0 or f at place 14, hence this second chance. Each
    // call holds the whole text to one digit, so a mixture of 0 and f is refused.
    return every(u'0') || every(u'f');
}

bool isTimestamp(QStringView text) {
    // YYYY-MM-DDTHH:MM:SS = 19 characters, then [.fraction] and Z or ±HH:MM.
    if (text.size() < 20 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' ||
        text[13] != u':' || text[16] != u':') {
        return false;
    }
    // The length test above secures places 0 to 19, so these fixed reads and the look at text[19]
    // stay in range.
    const int year = numberAt(text, 0, 4);
    const int month = numberAt(text, 5, 2);
    const int day = numberAt(text, 8, 2);
    const int hour = numberAt(text, 11, 2);
    const int minute = numberAt(text, 14, 2);
    const int second = numberAt(text, 17, 2);
    // numberAt's -1 fails the lower bounds, so non-digits need no test of their own. The month
    // bounds must stay ahead of daysInMonth, which can't take a month outside 1 to 12. A second of
    // 60 is refused.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
        hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return false;
    }
    qsizetype pos = 19;
    if (text[pos] == u'.') {
        const qsizetype fractionStart = ++pos;
        while (pos < text.size() && isAsciiDigit(text[pos])) {
            ++pos;
        }
        // A dot needs at least one digit after it: 10:00:00.Z is refused.
        if (pos == fractionStart) {
            return false;
        }
    }
    // Empty when the text ends with the fraction; the length test below then refuses it, as a zone
    // is required.
    const QStringView zone = text.sliced(pos);
    if (zone == u"Z") {
        return true;
    }
    if (zone.size() != 6 || (zone[0] != u'+' && zone[0] != u'-') || zone[3] != u':') {
        return false;
    }
    const int offsetHours = numberAt(zone, 1, 2);
    const int offsetMinutes = numberAt(zone, 4, 2);
    return offsetHours >= 0 && offsetHours <= 23 && offsetMinutes >= 0 && offsetMinutes <= 59;
}

std::optional<QString> normalizeOperatorCode(QStringView text) {
    QString code = trimWhitespace(text);
    if (code.size() < 3 || code.size() > 6 || !allDigits(code)) {
        return std::nullopt;
    }
    return code;
}

bool isValidPin(QStringView text) {
    return isDigits(text, 6);
}

bool isPairingCodeChar(QChar c) {
    const bool allowed = isAsciiDigit(c) || (c >= u'A' && c <= u'Z');
    return allowed && c != u'I' && c != u'L' && c != u'O' && c != u'U';
}

std::optional<QString> normalizePairingCode(QStringView text) {
    QString code = trimWhitespace(text).toUpper();
    // Measured after toUpper, which can lengthen a text.
    const bool hyphenated = code.size() == 9 && code[4] == u'-';
    if (code.size() != 8 && !hyphenated) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < code.size(); ++i) {
        if (!(hyphenated && i == 4) && !isPairingCodeChar(code[i])) {
            return std::nullopt;
        }
    }
    // The hyphen stays if it was typed, so ABCD-1234 and ABCD1234 return different texts for the
    // same characters.
    return code;
}

std::expected<Quantity, QLatin1StringView> quantityFromNumber(double number) {
    // Has to come first: NaN makes every comparison below false and would reach the integer
    // conversion.
    if (!std::isfinite(number)) {
        return std::unexpected(QLatin1StringView("invalid_type"));
    }
    if (number <= 0) {
        return std::unexpected(QLatin1StringView("too_small"));
    }
    if (number > 100'000.0) {
        return std::unexpected(QLatin1StringView("too_big"));
    }
    const double scaled = number * 1000.0;
    // 1.234 scales to about 1234 and gives Quantity{1234}; 1.2345 scales to about 1234.5, half a
    // thousandth from its neighbours, and is refused.
    const double nearest = std::floor(scaled + 0.5);
    // Decimal fractions such as 1.1 are not exact in binary: accept a tiny error, far below
    // half a thousandth, but refuse 0.0005 and other values between two thousandths.
    if (std::abs(scaled - nearest) > 1e-6) {
        return std::unexpected(QLatin1StringView("not_multiple_of"));
    }
    return Quantity{static_cast<qint64>(nearest)};
}

bool allowsFractionalQuantity(Unit unit) {
    return unit == Unit::KG || unit == Unit::L;
}

bool isQuantityAllowedFor(Quantity quantity, Unit unit) {
    // Whole amounts pass for every unit: 2000 thousandths suit UN, 1500 only KG and L.
    return quantity.isWhole() || allowsFractionalQuantity(unit);
}

std::optional<QString> normalizeCpf(QStringView text) {
    QString digits = keepIf(text, isAsciiDigit);
    if (digits.size() != 11) {
        return std::nullopt;
    }
    // Eleven equal digits satisfy the check digit sums, 11111111111 for one, so they need a test
    // of their own.
    const bool allSame = std::ranges::all_of(digits, [&](QChar c) { return c == digits[0]; });
    if (allSame || cpfCheckDigit(digits, 9) != digitAt(digits, 9) ||
        cpfCheckDigit(digits, 10) != digitAt(digits, 10)) {
        return std::nullopt;
    }
    return digits;
}

bool isValidCpf(QStringView text) {
    return normalizeCpf(text).has_value();
}

bool isValidGtin(QStringView text) {
    const qsizetype length = text.size();
    if ((length != 8 && length != 12 && length != 13 && length != 14) || !allDigits(text)) {
        return false;
    }
    int sum = 0;
    // From the digit left of the check digit leftwards: weights 3, 1, 3, 1...
    for (qsizetype i = length - 2, weight = 3; i >= 0; --i, weight = 4 - weight) {
        sum += digitAt(text, i) * static_cast<int>(weight);
    }
    // For 12345670 the sum is 21 + 6 + 15 + 4 + 9 + 2 + 3 = 60, and (10 - 0) % 10 = 0 matches the
    // last digit. The outer % 10 turns a 10 into 0.
    return (10 - sum % 10) % 10 == digitAt(text, length - 1);
}

std::optional<QString> normalizeCardReference(QStringView text) {
    QString reference = trimWhitespace(text);
    const bool ok =
        !reference.isEmpty() && reference.size() <= 20 &&
        std::ranges::all_of(reference, [](QChar c) { return isAsciiDigit(c) || isAsciiLetter(c); });
    return ok ? std::optional(reference) : std::nullopt;
}

std::optional<QString> normalizeNcm(QStringView text) {
    return cleanDigits(text, 12, 8);
}
std::optional<QString> normalizeCest(QStringView text) {
    return cleanDigits(text, 11, 7);
}

std::optional<QString> normalizeCfop(QStringView text) {
    auto cfop = cleanDigits(text, 6, 4);
    if (!cfop || cfop->at(0) < u'1' || cfop->at(0) > u'7') {
        return std::nullopt;
    }
    return cfop;
}

bool isValidCsosn(QStringView text) {
    static constexpr std::array<std::u16string_view, 10> codes{
        u"101", u"102", u"103", u"201", u"202", u"203", u"300", u"400", u"500", u"900"};
    return std::ranges::any_of(codes, [&](std::u16string_view code) {
        return text == QStringView(code.data(), static_cast<qsizetype>(code.size()));
    });
}

bool isValidCst(QStringView text) {
    // Checks the form alone, where isValidCsosn compares with a fixed list.
    return isDigits(text, 2);
}

std::optional<QString> normalizeZip(QStringView text) {
    // Trimmed before the length is measured, so blanks around the code don't count towards the 10
    // characters.
    return cleanDigits(trimWhitespace(text), 10, 8);
}

bool isValidProductCode(QStringView text) {
    return !text.isEmpty() && text.size() <= 30 && std::ranges::all_of(text, [](QChar c) {
        return isAsciiDigit(c) || isAsciiLetter(c) || c == u'.' || c == u'-' || c == u'_';
    });
}

bool isValidEventTypeName(QStringView text) {
    const qsizetype dot = text.indexOf(u'.');
    const auto isWord = [](QStringView part) {
        return !part.isEmpty() && std::ranges::all_of(part, [](QChar c) {
            return (c >= u'a' && c <= u'z') || c == u'_';
        });
    };
    // The split is at the first dot; a second one falls into the second word and fails isWord, so
    // a.b.c is refused. dot > 0 rules out a missing dot (-1) and an empty first word, and must
    // precede the slicing.
    return text.size() <= 60 && dot > 0 && isWord(text.first(dot)) && isWord(text.sliced(dot + 1));
}

bool isAccessKey(QStringView text) {
    return isDigits(text, 44);
}

}  // namespace trelva::domain
