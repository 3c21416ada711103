#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace trelva::testing {

// A printed line as it comes out of the printer.
struct PrintedLine {
    QString text;
    bool bold = false;
    bool centred = false;
};

// A drawer kick (ESC p m t1 t2): the pin (2 or 5) and the pulse's on and off times in ms.
struct DrawerKick {
    int pin = 2;
    int onMs = 0;
    int offMs = 0;
    bool operator==(const DrawerKick&) const = default;
};

// What a receipt printer would do with a byte stream, as far as the terminal's commands go.
struct PrintedPaper {
    QList<PrintedLine> lines;
    QList<QByteArray> qrPayloads;   // printed with the QR command, in order
    QList<QImage> pictures;         // raster pictures, one dot a pixel, black on white
    QList<DrawerKick> drawerKicks;  // drawer pulses, in order
    bool reset = false;             // ESC @ before anything else
    int codeTable = -1;             // ESC t
    bool partialCut = false;        // the stream ends with a partial cut
    QString problem;                // the first byte sequence the reader does not know

    QStringList texts() const;
};

// Reads ESC/POS bytes back: text through code page 860, bold and alignment, the QR command's
// stored payload when printed, raster pictures and the cut.
PrintedPaper readEscPos(const QByteArray& bytes);

// A job as a network printer receives it: the paper status request, when it comes first, is
// answered rather than printed; the rest is read as above.
PrintedPaper readPrinterJob(const QByteArray& job);

// The paper as plain text for a person to look at: each line between bars, bold lines marked
// with '*' and centred ones with '^', then the QR payloads, pictures, drawer kicks and cut.
QString describePaper(const PrintedPaper& paper);

}  // namespace trelva::testing
