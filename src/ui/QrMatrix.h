#pragma once

#include <QRect>
#include <QString>
#include <expected>
#include <vector>

class QPainter;

namespace trelva::ui {

// A QR code as a square of modules, the quiet zone included, ready to draw.
class QrMatrix {
public:
    // Modules of light margin on every side, the width readers expect around a code.
    static constexpr int kQuietZone = 4;

    QrMatrix(int size, std::vector<bool> dark) : m_size(size), m_dark(std::move(dark)) {}

    // Modules per side, the quiet zone included.
    int size() const { return m_size; }
    bool isDark(int column, int row) const { return m_dark[std::size_t(row * m_size + column)]; }

private:
    int m_size;
    std::vector<bool> m_dark;  // row by row
};

enum class QrError {
    EmptyText,     // nothing to encode
    TextTooLong,   // more bytes than the largest code holds at error correction M
    EncodeFailed,  // the encoder failed for another reason (out of memory)
};

// Machine code of an encoding failure, for logs: "qr_empty_text", "qr_text_too_long",
// "qr_encode_failed".
QString qrErrorCode(QrError error);

// The text's UTF-8 bytes in byte mode at error correction M, the smallest version that holds
// them.
std::expected<QrMatrix, QrError> encodeQr(const QString& text);

// Draws the matrix inside area as phones read it best: black modules on white, each module
// the same whole number of pixels, centred, no smoothing. Modules never shrink below one
// pixel; an area too small for them crops the code rather than blurring it.
void paintQr(QPainter& painter, const QrMatrix& matrix, const QRect& area);

}  // namespace trelva::ui
