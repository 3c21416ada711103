#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace trelva::ui {
class QrMatrix;
}

namespace trelva::devices {

enum class Align : char { Left = 0, Center = 1 };

// Which of the printer's drawer port pins the pulse goes to (ESC p m: 0 for pin 2, 1 for pin 5).
enum class DrawerPin { Pin2, Pin5 };

// The drawer kick: the pin and how long the pulse stays on, in milliseconds (the printer counts
// in steps of 2 ms, from 2 to 510).
struct DrawerPulse {
    DrawerPin pin = DrawerPin::Pin2;
    int onMs = 100;

    bool operator==(const DrawerPulse&) const = default;
};

// ESC p m t1 t2: the pulse on for onMs, then off for at least 500 ms (never shorter than the
// pulse itself), so that the solenoid cools before another kick.
QByteArray drawerPulseBytes(const DrawerPulse& pulse);

// Words into lines of at most `columns` characters; a word longer than a line is split.
QStringList wrapWords(const QString& text, int columns);

// The text as the paper shows it, one character per column: what code page 860 lacks turns
// into its plain form first ("…" into "...", "€" into "EUR"), so that lines are measured as
// printed.
QString asPrinted(const QString& text);

// Printer commands and text, in the order given: what every paper the till prints (receipts,
// cash reports) is laid out with, so that they share the code page, the columns and the cut.
class EscPosWriter {
public:
    explicit EscPosWriter(int columns) : m_columns(columns) {}

    // The printer reset and code page 860.
    void initialise();
    void align(Align align);
    void bold(bool on);

    // The text over as many lines as it needs.
    void paragraph(const QString& text);
    // The label on the left and the value flush right; a pair too wide for one line puts the
    // value on a line of its own.
    void spread(const QString& leftText, const QString& rightText);
    void rule();
    void feed();

    // The printer's QR command (function 165 and following of GS ( k): model 2, the module
    // size in dots, error correction M like the screen's code, the data, print.
    void nativeQr(const QByteArray& data, int moduleDots);
    // The modules as a raster picture (GS v 0), each module a square of moduleDots dots.
    void rasterQr(const ui::QrMatrix& matrix, int moduleDots);

    // Feeds the paper past the cutter and cuts it, leaving a tab (GS V 66).
    void partialCut();
    // The end of every paper: a blank line and the partial cut.
    void finish();

    QByteArray bytes() const { return m_bytes; }

private:
    void qrFunction(const char* body, int size);
    void qrFunction(const QByteArray& body, int size);

    int m_columns;
    QByteArray m_bytes;
};

}  // namespace trelva::devices
