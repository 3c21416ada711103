#pragma once

#include <zbar.h>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <cstring>
#include <vector>

namespace trelva::testing {

// Every QR code zbar finds in the image, as the raw bytes it carries (no guessing of the
// text's encoding), the way a phone's reader sees the screen.
inline QList<QByteArray> decodeQrCodes(const QImage& picture) {
    // zbar.h declares its C interface inside namespace zbar when read by a C++ compiler.
    using namespace zbar;
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    const int width = grey.width();
    const int height = grey.height();
    // zbar wants rows without padding; QImage aligns its rows to four bytes.
    std::vector<unsigned char> pixels(std::size_t(width) * std::size_t(height));
    for (int row = 0; row < height; ++row) {
        std::memcpy(pixels.data() + std::size_t(row) * std::size_t(width), grey.constScanLine(row),
                    std::size_t(width));
    }
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    zbar_image_t* image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, unsigned(width), unsigned(height));
    zbar_image_set_data(image, pixels.data(), pixels.size(), nullptr);
    QList<QByteArray> found;
    if (zbar_scan_image(scanner, image) > 0) {
        for (const zbar_symbol_t* symbol = zbar_image_first_symbol(image); symbol;
             symbol = zbar_symbol_next(symbol)) {
            found.append(QByteArray(zbar_symbol_get_data(symbol),
                                    qsizetype(zbar_symbol_get_data_length(symbol))));
        }
    }
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return found;
}

}  // namespace trelva::testing
