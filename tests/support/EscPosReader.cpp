/*
 * Interprets an ESC/POS byte stream into a PrintedPaper that tests can inspect. A single forward
 * pass in read() collects text until a line feed and hands ESC and GS commands to escape() and
 * group(), which update the style, the cut state or the paper. The first problem ends the pass,
 * and what was read before it is kept. describePaper() turns the result into text.
 */
#include "EscPosReader.h"

#include "devices/Cp860.h"

namespace trelva::testing {

QStringList PrintedPaper::texts() const {
    QStringList out;
    for (const auto& line : lines) {
        out.append(line.text);
    }
    return out;
}

namespace {

class Reader {
public:
    explicit Reader(const QByteArray& bytes) : m_bytes(bytes) {}

    PrintedPaper read() {
        while (m_at < m_bytes.size() && m_paper.problem.isEmpty()) {
            const char byte = m_bytes[m_at++];
            if (byte == 0x1B) {
                escape();
            } else if (byte == 0x1D) {
                group();
            } else if (byte == 0x0A) {
                endLine();
            } else if (static_cast<unsigned char>(byte) < 0x20) {
                // The cast matters where char is signed: accented code page 860 bytes from 0x80 up
                // would otherwise be negative and be taken for control bytes.
                fail(QStringLiteral("control byte %1").arg(int(byte)));
            } else {
                m_text.append(byte);
                m_cut = false;
            }
        }
        // Text without a closing line feed still becomes a line, also when a problem stopped the
        // loop.
        if (!m_text.isEmpty()) {
            endLine();
        }
        // Text or a line feed after a cut clears m_cut, so this holds only if nothing more was
        // written on the paper as text. A drawer kick after the cut leaves it set.
        m_paper.partialCut = m_cut;
        return m_paper;
    }

private:
    // Past the end this records a problem and returns 0, so callers may finish their command with
    // zeros; read() then stops.
    int next() {
        if (m_at >= m_bytes.size()) {
            fail(QStringLiteral("command cut short"));
            return 0;
        }
        return static_cast<unsigned char>(m_bytes[m_at++]);
    }
    void fail(const QString& problem) {
        // Only the first problem is kept, since later ones may just follow from it. The position
        // is the count of bytes consumed so far.
        if (m_paper.problem.isEmpty()) {
            m_paper.problem = QStringLiteral("%1 at byte %2").arg(problem).arg(m_at);
        }
    }
    void endLine() {
        // The whole line takes the style in force when it ends.
        m_paper.lines.append({devices::fromCp860(m_text), m_bold, m_centred});
        m_text.clear();
        m_cut = false;
    }

    void escape() {
        const int command = next();
        switch (command) {
            case '@':
                // m_at is 2 only when ESC @ were the first two bytes. A later one still resets the
                // style but does not count as the opening reset.
                m_paper.reset = m_paper.reset || m_at == 2;
                m_bold = false;
                m_centred = false;
                return;
            case 't':
                m_paper.codeTable = next();
                return;
            case 'a':
                m_centred = next() == 1;
                return;
            case 'E':
                m_bold = (next() & 1) != 0;
                return;
            case 'p': {
                const int pin = next();
                const int on = next();
                const int off = next();
                if (pin != 0 && pin != 1 && pin != '0' && pin != '1') {
                    fail(QStringLiteral("drawer pin %1").arg(pin));
                    return;
                }
                const int pin5 = pin == 1 || pin == '1';
                // The pulse times come in units of 2 ms, so an on byte of 25 gives 50 ms.
                m_paper.drawerKicks.append({pin5 ? 5 : 2, on * 2, off * 2});
                return;
            }
            default:
                fail(QStringLiteral("ESC %1").arg(command));
        }
    }

    void group() {
        const int command = next();
        if (command == 'V') {
            const int mode = next();
            // Modes 65 and 66 carry an extra feed byte, which must be consumed or it would be read
            // as text or a command.
            if (mode == 65 || mode == 66) {
                next();
            }
            m_cut = mode == 1 || mode == 49 || mode == 66;
        } else if (command == '(' && next() == 'k') {
            qrFunction();
        } else if (command == 'v' && next() == '0') {
            raster();
        } else {
            fail(QStringLiteral("GS %1").arg(command));
        }
    }

    void qrFunction() {
        const int length = next() | (next() << 8);
        // Two bytes are the minimum because body[0] and body[1] are read below.
        if (length < 2 || m_at + length > m_bytes.size()) {
            fail(QStringLiteral("QR function length %1").arg(length));
            return;
        }
        const QByteArray body = m_bytes.mid(m_at, length);
        // Moving past the whole body first lets functions not handled below be skipped without
        // losing step.
        m_at += length;
        if (body[0] != '1') {
            fail(QStringLiteral("not a QR function"));
        } else if (body[1] == 'A' && body != QByteArray("1A2\0", 4)) {
            fail(QStringLiteral("QR model other than 2"));
        } else if (body[1] == 'P') {
            // Drops the two function bytes and the parameter after them, leaving the payload.
            // Storing prints nothing; each later 'Q' appends the stored payload, so one store can
            // yield several codes.
            m_stored = body.mid(3);
        } else if (body[1] == 'Q') {
            m_paper.qrPayloads.append(m_stored);
        }
    }

    void raster() {
        next();  // density mode
        const int rowBytes = next() | (next() << 8);
        const int rows = next() | (next() << 8);
        // Widened before multiplying, as two 16-bit sizes can overflow an int.
        if (m_at + qsizetype(rowBytes) * rows > m_bytes.size()) {
            fail(QStringLiteral("raster data cut short"));
            return;
        }
        QImage picture(rowBytes * 8, rows, QImage::Format_Grayscale8);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < rowBytes * 8; ++x) {
                const auto byte = static_cast<unsigned char>(m_bytes[m_at + y * rowBytes + x / 8]);
                // The highest bit is the leftmost dot: x = 10 tests mask 0x20 of the row's second
                // byte.
                picture.setPixel(x, y,
                                 (byte & (0x80 >> (x % 8))) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
            }
        }
        m_at += qsizetype(rowBytes) * rows;
        m_paper.pictures.append(picture);
    }

    // A reference, so the bytes must outlive the reader; readEscPos() uses it within one
    // expression.
    const QByteArray& m_bytes;
    qsizetype m_at = 0;
    PrintedPaper m_paper;
    QByteArray m_text;
    QByteArray m_stored;
    bool m_bold = false;
    bool m_centred = false;
    bool m_cut = false;
};

}  // namespace

PrintedPaper readEscPos(const QByteArray& bytes) {
    return Reader(bytes).read();
}

PrintedPaper readPrinterJob(const QByteArray& job) {
    static const QByteArray statusRequest("\x10\x04\x04", 3);
    // Removing the request also lets a following ESC @ count as first. Anywhere else its 0x10
    // would be reported as a control byte.
    return readEscPos(job.startsWith(statusRequest) ? job.mid(statusRequest.size()) : job);
}

// A bold, centred TOTAL becomes "*^|TOTAL|"; plain lines get two spaces so the bars align. Items
// after the lines are grouped by kind, so their position between lines is not shown.
QString describePaper(const PrintedPaper& paper) {
    QString out;
    for (const auto& line : paper.lines) {
        out += QString(line.bold ? u'*' : u' ') + QString(line.centred ? u'^' : u' ') + u'|' +
               line.text + QStringLiteral("|\n");
    }
    for (const auto& payload : paper.qrPayloads) {
        out += QStringLiteral("[QR] %1\n").arg(QString::fromUtf8(payload));
    }
    for (const auto& picture : paper.pictures) {
        out += QStringLiteral("[imagem %1x%2]\n").arg(picture.width()).arg(picture.height());
    }
    for (const auto& kick : paper.drawerKicks) {
        out += QStringLiteral("[gaveta: pino %1, %2 ms ligado, %3 ms desligado]\n")
                   .arg(kick.pin)
                   .arg(kick.onMs)
                   .arg(kick.offMs);
    }
    if (paper.partialCut) {
        out += QStringLiteral("[corte parcial]\n");
    }
    if (!paper.problem.isEmpty()) {
        out += QStringLiteral("[não lido: %1]\n").arg(paper.problem);
    }
    return out;
}

}  // namespace trelva::testing
