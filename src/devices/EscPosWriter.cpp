/*
 * Builds ESC/POS commands and text lines into one byte buffer. Text passes through asPrinted()
 * first, so that wrapping and padding count the characters the printer will show, and is then
 * encoded again as it is appended. Alignment and bold are printer state: they last until the next
 * command changes them. The buffer is sent by the callers, after finish() has added the cut.
 */
#include "EscPosWriter.h"

#include <algorithm>

#include "devices/Cp860.h"
#include "ui/QrMatrix.h"

namespace trelva::devices {

namespace {

constexpr char kEsc = 0x1B;
constexpr char kGs = 0x1D;
constexpr char kLf = 0x0A;
// Code page 860 in the printers' code table numbering.
constexpr char kCodeTable860 = 3;
// The drawer pulse's off time, in the printer's 2 ms steps.
constexpr int kDrawerOffSteps = 250;

}  // namespace

// Times go out in 2 ms steps, one byte each: 100 ms becomes 50 steps, 600 ms is held to 255 (510
// ms), and 0 or 1 ms is raised to one step. The off time is 250 steps, or the on time when that is
// longer.
QByteArray drawerPulseBytes(const DrawerPulse& pulse) {
    const int onSteps = std::clamp(pulse.onMs / 2, 1, 255);
    const int offSteps = std::max(onSteps, kDrawerOffSteps);
    return QByteArray()
        .append(kEsc)
        .append('p')
        .append(char(pulse.pin == DrawerPin::Pin5 ? 1 : 0))
        .append(char(onSteps))
        .append(char(offSteps));
}

// Runs of spaces collapse, and a word wider than the line is cut. With 4 columns, "ab cdefgh"
// gives "ab", "cdef" and "gh". Needs at least one column, since the cutting loop shortens the word
// by that many characters each turn.
QStringList wrapWords(const QString& text, int columns) {
    QStringList lines;
    QString line;
    for (QString word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        while (word.size() > columns) {
            if (!line.isEmpty()) {
                lines.append(line);
                line.clear();
            }
            lines.append(word.left(columns));
            word = word.mid(columns);
        }
        if (line.isEmpty()) {
            line = word;
        } else if (line.size() + 1 + word.size() <= columns) {
            line += QLatin1Char(' ') + word;
        } else {
            lines.append(line);
            line = word;
        }
    }
    // Empty text still yields one empty line, so an empty paragraph prints as a blank line.
    if (!line.isEmpty() || lines.isEmpty()) {
        lines.append(line);
    }
    return lines;
}

QString asPrinted(const QString& text) {
    return fromCp860(toCp860(text));
}

// The reset comes first because it would undo a code table chosen before it.
void EscPosWriter::initialise() {
    m_bytes.append(kEsc).append('@');
    m_bytes.append(kEsc).append('t').append(kCodeTable860);
}

// The enumerator's number is sent as the command's argument, so renumbering Align would change the
// printout.
void EscPosWriter::align(Align align) {
    m_bytes.append(kEsc).append('a').append(char(align));
}

void EscPosWriter::bold(bool on) {
    m_bytes.append(kEsc).append('E').append(char(on ? 1 : 0));
}

void EscPosWriter::paragraph(const QString& text) {
    for (const auto& line : wrapWords(asPrinted(text), m_columns)) {
        m_bytes.append(toCp860(line)).append(kLf);
    }
}

void EscPosWriter::spread(const QString& leftText, const QString& rightText) {
    const QString left = asPrinted(leftText);
    const QString right = asPrinted(rightText);
    // The extra 1 keeps at least one space between the sides. With 48 columns, 10 and 8 characters
    // get 30 spaces between them; 40 and 8 do not fit, so the left text wraps and the right one
    // takes its own line.
    if (left.size() + 1 + right.size() > m_columns) {
        paragraph(left);
        m_bytes.append(toCp860(right.rightJustified(m_columns))).append(kLf);
        return;
    }
    m_bytes.append(toCp860(left + QString(m_columns - left.size() - right.size(), u' ') + right))
        .append(kLf);
}

void EscPosWriter::rule() {
    m_bytes.append(QByteArray(m_columns, '-')).append(kLf);
}

void EscPosWriter::feed() {
    m_bytes.append(kLf);
}

void EscPosWriter::nativeQr(const QByteArray& data, int moduleDots) {
    qrFunction("1A2\0", 4);                                    // model 2
    qrFunction(QByteArray("1C").append(char(moduleDots)), 3);  // module size
    qrFunction("1E1", 3);                                      // error correction M
    // The length also counts the three bytes "1P0" and goes out low byte first: 300 bytes of data
    // give 303, sent as 0x2F 0x01.
    const qsizetype length = data.size() + 3;
    m_bytes.append(kGs).append("(k").append(char(length & 0xFF)).append(char(length >> 8));
    m_bytes.append("1P0").append(data);
    qrFunction("1Q0", 3);  // print the stored code
}

void EscPosWriter::rasterQr(const ui::QrMatrix& matrix, int moduleDots) {
    const int dots = matrix.size() * moduleDots;
    // Rounded up to whole bytes: 33 modules of 6 dots make 198 dots and 25 bytes, whose last 2
    // bits stay white. The header gives the width in bytes but the height in dots.
    const int rowBytes = (dots + 7) / 8;
    m_bytes.append(kGs).append("v0").append('\0');
    m_bytes.append(char(rowBytes & 0xFF)).append(char(rowBytes >> 8));
    m_bytes.append(char(dots & 0xFF)).append(char(dots >> 8));
    for (int y = 0; y < dots; ++y) {
        QByteArray row(rowBytes, '\0');
        for (int x = 0; x < dots; ++x) {
            if (matrix.isDark(x / moduleDots, y / moduleDots)) {
                // The leftmost dot is the highest bit: x = 10 sets 0x20 in byte 1.
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
            }
        }
        m_bytes.append(row);
    }
    m_bytes.append(kLf);
}

void EscPosWriter::partialCut() {
    m_bytes.append(kGs).append('V').append(char(66)).append(char(3));
}

void EscPosWriter::finish() {
    feed();
    partialCut();
}

// The explicit size keeps a zero byte inside the body, as in "1A2\0", which a plain C string would
// lose.
void EscPosWriter::qrFunction(const char* body, int size) {
    qrFunction(QByteArray(body, size), size);
}

void EscPosWriter::qrFunction(const QByteArray& body, int size) {
    // The high length byte is fixed at zero, so this suits only bodies under 256 bytes; nativeQr()
    // writes the longer data command itself.
    m_bytes.append(kGs).append("(k").append(char(size)).append('\0').append(body.left(size));
}

}  // namespace trelva::devices
