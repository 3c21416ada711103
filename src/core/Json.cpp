#include "Json.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <algorithm>
#include <array>
#include <cmath>

namespace trelva::core {

namespace {

// The characters below U+0080 that JSON writes as a backslash and a letter.
constexpr auto kShortEscapes = [] {
    std::array<char, 0x80> letters{};
    letters[u'"'] = '"';
    letters[u'\\'] = '\\';
    letters[u'\b'] = 'b';
    letters[u'\f'] = 'f';
    letters[u'\n'] = 'n';
    letters[u'\r'] = 'r';
    letters[u'\t'] = 't';
    return letters;
}();

char hexDigit(int value) {
    return static_cast<char>(value < 10 ? '0' + value : 'a' + value - 10);
}

void appendUnicodeEscape(QByteArray& out, char16_t unit) {
    const char escaped[] = {'\\',
                            'u',
                            hexDigit(unit >> 12),
                            hexDigit((unit >> 8) & 0xf),
                            hexDigit((unit >> 4) & 0xf),
                            hexDigit(unit & 0xf)};
    out.append(escaped, sizeof escaped);
}

// A JSON string: quote, backslash and control characters escaped, the rest as UTF-8. U+FEFF is
// escaped too: Qt's reader takes its three bytes at a string's start for a byte order mark and
// drops them, so the character would not survive a write and a read.
void appendString(QByteArray& out, QStringView text) {
    out.append('"');
    const char16_t* chars = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        qsizetype plainEnd = i;
        while (plainEnd < size && chars[plainEnd] >= 0x20 && chars[plainEnd] < 0x80 &&
               chars[plainEnd] != u'"' && chars[plainEnd] != u'\\') {
            ++plainEnd;
        }
        if (plainEnd > i) {
            const qsizetype at = out.size();
            out.resize(at + plainEnd - i);
            std::transform(chars + i, chars + plainEnd, out.data() + at,
                           [](char16_t c) { return static_cast<char>(c); });
            i = plainEnd;
            continue;
        }
        const char16_t c = chars[i];
        if (c >= 0x80) {
            // A run of non-ASCII text goes through Qt's own encoder; a lone surrogate has no
            // UTF-8 form and is escaped, as Qt's writer does, so that nothing is lost; so is
            // U+FEFF (above).
            qsizetype end = i;
            while (end < size && chars[end] >= 0x80) {
                if (QChar::isHighSurrogate(chars[end]) && end + 1 < size &&
                    QChar::isLowSurrogate(chars[end + 1])) {
                    end += 2;
                } else if (QChar::isSurrogate(chars[end]) || chars[end] == 0xFEFF) {
                    break;
                } else {
                    ++end;
                }
            }
            if (end > i) {
                out.append(text.sliced(i, end - i).toUtf8());
                i = end;
            } else {
                appendUnicodeEscape(out, c);
                ++i;
            }
            continue;
        }
        if (const char letter = kShortEscapes[c]) {
            const char escaped[] = {'\\', letter};
            out.append(escaped, sizeof escaped);
        } else {
            appendUnicodeEscape(out, c);  // the other control characters
        }
        ++i;
    }
    out.append('"');
}

void appendNumber(QByteArray& out, const QJsonValue& value) {
    // Integers keep every digit; other numbers take the shortest text that reads back the
    // same; JSON has no infinity or NaN, which are written as null.
    const QCborValue number = QCborValue::fromJsonValue(value);
    if (number.isInteger()) {
        out.append(QByteArray::number(number.toInteger()));
        return;
    }
    const double d = number.toDouble();
    out.append(std::isfinite(d) ? QByteArray::number(d, 'g', QLocale::FloatingPointShortest)
                                : QByteArrayLiteral("null"));
}

void appendValue(QByteArray& out, const QJsonValue& value);

void appendObject(QByteArray& out, const QJsonObject& object) {
    out.append('{');
    bool first = true;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!first) {
            out.append(',');
        }
        first = false;
        appendString(out, it.key());
        out.append(':');
        appendValue(out, it.value());
    }
    out.append('}');
}

void appendArray(QByteArray& out, const QJsonArray& array) {
    out.append('[');
    bool first = true;
    for (const QJsonValue& item : array) {
        if (!first) {
            out.append(',');
        }
        first = false;
        appendValue(out, item);
    }
    out.append(']');
}

void appendValue(QByteArray& out, const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Object:
            appendObject(out, value.toObject());
            break;
        case QJsonValue::Array:
            appendArray(out, value.toArray());
            break;
        case QJsonValue::String:
            appendString(out, value.toString());
            break;
        case QJsonValue::Double:
            appendNumber(out, value);
            break;
        case QJsonValue::Bool:
            out.append(value.toBool() ? QByteArrayView("true") : QByteArrayView("false"));
            break;
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            out.append("null", 4);
            break;
    }
}

}  // namespace

// Written here in one pass into one buffer: QJsonDocument::toJson builds and splices many small
// pieces, and records are written on every sale's commit and every catalogue page.
QByteArray toJsonText(const QJsonValue& value) {
    QByteArray out;
    out.reserve(256);
    appendValue(out, value);
    return out;
}

std::optional<QJsonValue> parseJson(const QByteArray& text) {
    QJsonParseError error{};
    // Objects and arrays, which is what answers and records hold, are parsed as they are: a
    // catalogue page is hundreds of kilobytes, not worth copying.
    const QByteArrayView start = QByteArrayView(text).trimmed();
    if (start.startsWith('{') || start.startsWith('[')) {
        const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
        if (error.error != QJsonParseError::NoError) {
            return std::nullopt;
        }
        return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    }
    // QJsonDocument reads only objects and arrays at the top level; wrapping admits scalars.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        return std::nullopt;
    }
    return doc.array().first();
}

std::optional<QJsonObject> parseJsonObject(const QByteArray& text) {
    const auto value = parseJson(text);
    if (!value || !value->isObject()) {
        return std::nullopt;
    }
    return value->toObject();
}

}  // namespace trelva::core
