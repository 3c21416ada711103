/*
 * Translates text to the bytes of code page 860 and back. Going out, each code point is tried as
 * it stands, then through its compatibility decomposition without accents, and ends as "?" when
 * neither works. Coming back, each byte gives exactly one character, which is what lets callers
 * measure printed width on the result.
 */
#include "Cp860.h"

#include <QList>
#include <array>

namespace trelva::devices {

namespace {

// The upper half of code page 860, bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E3, 0x00E0, 0x00C1, 0x00E7, 0x00EA, 0x00CA, 0x00E8, 0x00CD,
    0x00D4, 0x00EC, 0x00C3, 0x00C2, 0x00C9, 0x00C0, 0x00C8, 0x00F4, 0x00F5, 0x00F2, 0x00DA, 0x00F9,
    0x00CC, 0x00D5, 0x00DC, 0x00A2, 0x00A3, 0x00D9, 0x20A7, 0x00D3, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00D2, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Punctuation with a plain form in ASCII.
const char* asciiForm(char16_t unit) {
    switch (unit) {
        case 0x00A0:  // no-break space: printers may show 0xFF as a mark
        case 0x2007:
        case 0x202F:
            return " ";
        case 0x2010:
        case 0x2011:
        case 0x2012:
        case 0x2013:
        case 0x2014:
        case 0x2212:
            return "-";
        case 0x2018:
        case 0x2019:
        case 0x201A:
            return "'";
        case 0x201C:
        case 0x201D:
        case 0x201E:
            return "\"";
        case 0x2026:
            return "...";
        case 0x00D7:
            return "x";
        case 0x20AC:
            return "EUR";
        default:
            return nullptr;
    }
}

// The table's position is the byte's offset from 0x80: U+00E7 stands at index 7, so it is written
// as 0x87. A character outside the table gives -1.
int upperHalfIndex(char16_t unit) {
    for (std::size_t i = 0; i < kUpperHalf.size(); ++i) {
        if (kUpperHalf[i] == unit) {
            return int(i);
        }
    }
    return -1;
}

// One character (a whole code point) into bytes; false when it has no form but "?".
bool appendCharacter(QByteArray& out, char32_t code) {
    if (code < 0x20 || code == 0x7F) {
        out.append(' ');
        return true;
    }
    if (code < 0x80) {
        out.append(char(code));
        return true;
    }
    // Must come before the cast below, which would cut a larger code to 16 bits and could turn it
    // into an unrelated character.
    if (code > 0xFFFF) {
        return false;
    }
    const auto unit = char16_t(code);
    // Asked before the table, because the no-break space is also the table's last entry and would
    // otherwise go out as 0xFF.
    if (const char* plain = asciiForm(unit)) {
        out.append(plain);
        return true;
    }
    if (const int index = upperHalfIndex(unit); index >= 0) {
        out.append(char(0x80 + index));
        return true;
    }
    return false;
}

}  // namespace

// The result can be longer than the text, as "…" takes three bytes, so the reserved size is only a
// first estimate and columns have to be counted after conversion.
QByteArray toCp860(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (const char32_t code : text.toUcs4()) {
        if (appendCharacter(out, code)) {
            continue;
        }
        // Without the accent: the base letters of the decomposition, marks dropped.
        const QString decomposed =
            QString::fromUcs4(&code, 1).normalized(QString::NormalizationForm_KD);
        // The parts gather here first, so that a decomposition that fails halfway leaves nothing
        // in the output but the "?".
        QByteArray plain;
        bool printable = false;
        for (const char32_t part : decomposed.toUcs4()) {
            if (QChar::category(part) == QChar::Mark_NonSpacing) {
                continue;
            }
            // Stopping at the first failure makes this true only when every base part was written.
            // "ÿ" splits into "y" and a dropped mark and gives "y"; a lone combining mark has no
            // base part, stays false and gives "?".
            printable = appendCharacter(plain, part);
            if (!printable) {
                break;
            }
        }
        out.append(printable ? plain : QByteArray("?"));
    }
    return out;
}

QString fromCp860(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        // Plain char may be signed; without this cast bytes from 0x80 up could turn negative and
        // index outside the table.
        const auto value = static_cast<unsigned char>(byte);
        text.append(value < 0x80 ? QChar(value) : QChar(kUpperHalf[value - 0x80]));
    }
    return text;
}

}  // namespace trelva::devices
