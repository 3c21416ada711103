/*
 * Turns text into a bordered grid of modules and paints that grid in whole pixels. encodeQr hands
 * the UTF-8 bytes to libqrencode and copies the symbol into a QrMatrix, which owns its data, so
 * the library's result can be freed on return. paintQr needs only that matrix and can repaint
 * without encoding again.
 */
#include "QrMatrix.h"

#include <qrencode.h>

#include <QByteArray>
#include <QPainter>
#include <algorithm>
#include <cerrno>
#include <memory>

namespace trelva::ui {

QString qrErrorCode(QrError error) {
    switch (error) {
        case QrError::EmptyText:
            return QStringLiteral("qr_empty_text");
        case QrError::TextTooLong:
            return QStringLiteral("qr_text_too_long");
        case QrError::EncodeFailed:
            break;
    }
    return QStringLiteral("qr_encode_failed");
}

std::expected<QrMatrix, QrError> encodeQr(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty()) {
        return std::unexpected(QrError::EmptyText);
    }
    // Version 0 lets the encoder pick the smallest version that holds the data.
    errno = 0;
    // The byte count is passed along, so the encoder does not look for a terminating zero. A null
    // result leaves its reason in errno, cleared beforehand so that an old ERANGE is not taken for
    // a text that is too long.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()),
                          reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code) {
        return std::unexpected(errno == ERANGE ? QrError::TextTooLong : QrError::EncodeFailed);
    }
    const int inner = code->width;
    // The margin is added on both sides: the smallest symbol, 21 modules wide, gives 21 + 2 * 4 =
    // 29.
    const int size = inner + 2 * QrMatrix::kQuietZone;
    std::vector<bool> dark(std::size_t(size) * std::size_t(size), false);
    for (int row = 0; row < inner; ++row) {
        for (int column = 0; column < inner; ++column) {
            // The encoder's lowest bit of each byte says whether the module is dark.
            const bool isDark = (code->data[row * inner + column] & 1) != 0;
            const int y = row + QrMatrix::kQuietZone;
            const int x = column + QrMatrix::kQuietZone;
            // With size 29, the symbol's first module goes to x = 4, y = 4, index 4 * 29 + 4 =
            // 120. Cells of the margin keep their initial false.
            dark[std::size_t(y * size + x)] = isDark;
        }
    }
    return QrMatrix(size, std::move(dark));
}

void paintQr(QPainter& painter, const QrMatrix& matrix, const QRect& area) {
    // For 29 modules in an area of 100 by 120, the module is 100 / 29 = 3 pixels, the side 87 and
    // the origin offset (6, 16). In an area of 20 by 20 the division gives 0, raised to 1, and the
    // offset turns negative.
    const int module = std::max(1, std::min(area.width(), area.height()) / matrix.size());
    const int side = module * matrix.size();
    const QPoint origin(area.x() + (area.width() - side) / 2,
                        area.y() + (area.height() - side) / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.fillRect(QRect(origin, QSize(side, side)), Qt::white);
    for (int row = 0; row < matrix.size(); ++row) {
        // Runs of dark modules in a row are one rectangle: fewer draws, no seams between them.
        for (int column = 0; column < matrix.size();) {
            if (!matrix.isDark(column, row)) {
                ++column;
                continue;
            }
            const int start = column;
            while (column < matrix.size() && matrix.isDark(column, row)) {
                ++column;
            }
            // column already stands one past the run: dark modules 4 to 10 at 3 pixels each give
            // an offset of 12 and a width of 21.
            painter.fillRect(origin.x() + start * module, origin.y() + row * module,
                             (column - start) * module, module, Qt::black);
        }
    }
    painter.restore();
}

}  // namespace trelva::ui
