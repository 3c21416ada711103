#include "EscPosReceipt.h"

#include <QStringList>
#include <algorithm>

#include "core/MessageCatalog.h"
#include "devices/Cp860.h"
#include "sales/ReceiptView.h"
#include "ui/QrMatrix.h"

namespace trelva::devices {

namespace {

constexpr char kEsc = 0x1B;
constexpr char kGs = 0x1D;
constexpr char kLf = 0x0A;
// Code page 860 in the printers' code table numbering.
constexpr char kCodeTable860 = 3;

enum class Align : char { Left = 0, Center = 1 };

// Words into lines of at most `columns` characters; a word longer than a line is split.
QStringList wrap(const QString& text, int columns) {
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
    if (!line.isEmpty() || lines.isEmpty()) {
        lines.append(line);
    }
    return lines;
}

// The text as the paper shows it, one character per column: what code page 860 lacks turns
// into its plain form first ("…" into "...", "€" into "EUR"), so that lines are measured as
// printed.
QString asPrinted(const QString& text) {
    return fromCp860(toCp860(text));
}

// Printer commands and text, in the order given.
class EscPosWriter {
public:
    explicit EscPosWriter(int columns) : m_columns(columns) {}

    void initialise() {
        m_bytes.append(kEsc).append('@');
        m_bytes.append(kEsc).append('t').append(kCodeTable860);
    }
    void align(Align align) { m_bytes.append(kEsc).append('a').append(char(align)); }
    void bold(bool on) { m_bytes.append(kEsc).append('E').append(char(on ? 1 : 0)); }

    // The text over as many lines as it needs.
    void paragraph(const QString& text) {
        for (const auto& line : wrap(asPrinted(text), m_columns)) {
            m_bytes.append(toCp860(line)).append(kLf);
        }
    }
    // The label on the left and the value flush right; a pair too wide for one line puts the
    // value on a line of its own.
    void spread(const QString& leftText, const QString& rightText) {
        const QString left = asPrinted(leftText);
        const QString right = asPrinted(rightText);
        if (left.size() + 1 + right.size() > m_columns) {
            paragraph(left);
            m_bytes.append(toCp860(right.rightJustified(m_columns))).append(kLf);
            return;
        }
        m_bytes
            .append(toCp860(left + QString(m_columns - left.size() - right.size(), u' ') + right))
            .append(kLf);
    }
    void rule() { m_bytes.append(QByteArray(m_columns, '-')).append(kLf); }
    void feed() { m_bytes.append(kLf); }

    // The printer's QR command (function 165 and following of GS ( k): model 2, the module
    // size in dots, error correction M like the screen's code, the data, print.
    void nativeQr(const QByteArray& data, int moduleDots) {
        qrFunction("1A2\0", 4);                                    // model 2
        qrFunction(QByteArray("1C").append(char(moduleDots)), 3);  // module size
        qrFunction("1E1", 3);                                      // error correction M
        const qsizetype length = data.size() + 3;
        m_bytes.append(kGs).append("(k").append(char(length & 0xFF)).append(char(length >> 8));
        m_bytes.append("1P0").append(data);
        qrFunction("1Q0", 3);  // print the stored code
    }

    // The modules as a raster picture (GS v 0), each module a square of moduleDots dots.
    void rasterQr(const ui::QrMatrix& matrix, int moduleDots) {
        const int dots = matrix.size() * moduleDots;
        const int rowBytes = (dots + 7) / 8;
        m_bytes.append(kGs).append("v0").append('\0');
        m_bytes.append(char(rowBytes & 0xFF)).append(char(rowBytes >> 8));
        m_bytes.append(char(dots & 0xFF)).append(char(dots >> 8));
        for (int y = 0; y < dots; ++y) {
            QByteArray row(rowBytes, '\0');
            for (int x = 0; x < dots; ++x) {
                if (matrix.isDark(x / moduleDots, y / moduleDots)) {
                    row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
                }
            }
            m_bytes.append(row);
        }
        m_bytes.append(kLf);
    }

    // Feeds the paper past the cutter and cuts it, leaving a tab (GS V 66).
    void partialCut() { m_bytes.append(kGs).append('V').append(char(66)).append(char(3)); }

    QByteArray bytes() const { return m_bytes; }

private:
    void qrFunction(const char* body, int size) { qrFunction(QByteArray(body, size), size); }
    void qrFunction(const QByteArray& body, int size) {
        m_bytes.append(kGs).append("(k").append(char(size)).append('\0').append(body.left(size));
    }

    int m_columns;
    QByteArray m_bytes;
};

QString text(const core::MessageCatalog& messages, const char* key) {
    return messages.text(QString::fromLatin1(key));
}

void writeHeader(EscPosWriter& out, const sales::ReceiptView& view) {
    out.align(Align::Center);
    out.bold(true);
    out.paragraph(view.storeName);
    out.bold(false);
    out.paragraph(view.saleLine);
    out.paragraph(view.terminalLine);
    if (!view.copyLine.isEmpty()) {
        out.bold(true);
        out.paragraph(view.copyLine);
        out.bold(false);
    }
    out.align(Align::Left);
    out.rule();
}

void writeItems(EscPosWriter& out, const sales::ReceiptView& view) {
    for (const auto& item : view.items) {
        out.paragraph(item.name);
        out.spread(QStringLiteral("  %1 x %2").arg(item.quantity, item.unitPrice), item.total);
    }
    out.rule();
}

void writeSums(EscPosWriter& out, const sales::ReceiptView& view,
               const core::MessageCatalog& messages) {
    const QString total = text(messages, "pdv:receipt.total");
    for (const auto& sum : view.sums) {
        const bool isTotal = sum.label == total;
        out.bold(isTotal);
        out.spread(sum.label, sum.amount);
    }
    out.bold(false);
    if (!view.cpfLine.isEmpty()) {
        out.paragraph(view.cpfLine);
    }
    out.rule();
}

void writeQr(EscPosWriter& out, const QString& address, const PrinterOptions& options) {
    const bool wide = options.columns >= 48;
    if (options.qr == QrPrinting::Native) {
        out.nativeQr(address.toUtf8(), wide ? 6 : 4);
        out.feed();
        return;
    }
    const auto matrix = ui::encodeQr(address);
    if (!matrix) {
        return;  // the address is printed as text below the block anyway
    }
    // 576 dots across 80 mm paper, 384 across 58 mm; at most 6 dots a module.
    const int paperDots = wide ? 576 : 384;
    out.rasterQr(*matrix, std::clamp(paperDots / matrix->size(), 1, 6));
}

void writeFiscal(EscPosWriter& out, const sales::ReceiptView& view, const PrinterOptions& options,
                 const core::MessageCatalog& messages) {
    out.align(Align::Center);
    if (view.contingency) {
        out.bold(true);
        out.paragraph(text(messages, "pdv:receipt.fiscal.contingency"));
        out.bold(false);
        out.paragraph(text(messages, "pdv:receipt.fiscal.contingencyText"));
    }
    if (view.authorized) {
        out.bold(true);
        out.paragraph(text(messages, "pdv:receipt.fiscal.authorized"));
        out.bold(false);
        out.paragraph(view.documentLine);
        out.paragraph(text(messages, "pdv:receipt.fiscal.key"));
        out.paragraph(view.accessKey);
        if (!view.protocolLine.isEmpty()) {
            out.paragraph(view.protocolLine);
        }
        if (!view.qrCodeUrl.isEmpty()) {
            writeQr(out, view.qrCodeUrl, options);
            out.paragraph(text(messages, "pdv:receipt.fiscal.qrLabel"));
        }
    }
    if (!view.rejectedLine.isEmpty()) {
        out.paragraph(view.rejectedLine);
    }
    if (view.pendingNormal) {
        out.paragraph(text(messages, "pdv:receipt.fiscal.pending"));
    }
    // On every printed receipt: the paper must never pass for a fiscal document.
    out.paragraph(text(messages, "pdv:receipt.fiscal.simulated"));
    out.align(Align::Left);
}

}  // namespace

QByteArray receiptBytes(const sales::ReceiptView& view, const PrinterOptions& options,
                        const core::MessageCatalog& messages) {
    EscPosWriter out(options.columns);
    out.initialise();
    writeHeader(out, view);
    writeItems(out, view);
    writeSums(out, view, messages);
    writeFiscal(out, view, options, messages);
    out.feed();
    out.partialCut();
    return out.bytes();
}

}  // namespace trelva::devices
