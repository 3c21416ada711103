#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "QrDecoder.h"
#include "ui/QrCode.h"
#include "ui/QrMatrix.h"

namespace trelva::ui {
namespace {

// A Pix copy-and-paste charge with accents in the receiver's name and city (multi-byte UTF-8),
// and the NFC-e consultation address as the back office issues it.
const QString kPixPayload = QStringLiteral(
    "00020126580014br.gov.bcb.pix0136f3b1c2d4-5e6f-4a7b-8c9d-0e1f2a3b4c5d"
    "520400005303986540587505802BR5920Adega Conceição Ltda6009São Paulo"
    "62140510PDV0000007630451C3");
const QString kNfceUrl = QStringLiteral(
    "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p="
    "35261212345678000190650010000000071000000071|2|1|1|"
    "9F1C6B2E84A0D3C57E19B2F40A6D8C3E51B7F902");

// The item as the screen draws it, painted into a white-less (transparent) image of its size.
QImage renderItem(const QString& text, int side) {
    QrCode item;
    item.setSize(QSizeF(side, side));
    item.setText(text);
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    item.paint(&painter);
    painter.end();
    return image;
}

TEST(QrCode, PhonesReadTheExactTextBack) {
    struct Case {
        const char* what;
        QString text;
        int side;
    };
    const Case cases[] = {
        {"Pix payload on the payment screen's 160 px", kPixPayload, 160},
        {"NFC-e address on the receipt's 160 px", kNfceUrl, 160},
        {"NFC-e address with room to spare", kNfceUrl, 333},
    };
    for (const Case& c : cases) {
        const QImage image = renderItem(c.text, c.side);
        const QList<QByteArray> decoded = testing::decodeQrCodes(image);
        ASSERT_EQ(decoded.size(), 1) << c.what;
        EXPECT_EQ(QString::fromUtf8(decoded.front()), c.text) << c.what;
    }
}

TEST(QrCode, ModulesAreWholePixelsOfPureBlackOnWhite) {
    // A side that is not a multiple of the module count leaves a transparent margin, never a
    // smeared module: each pixel is transparent, pure white or pure black, and the code is a
    // centred square whose side is a multiple of the module count.
    const auto matrix = encodeQr(kNfceUrl);
    ASSERT_TRUE(matrix);
    const int side = 160;
    const QImage image = renderItem(kNfceUrl, side);
    QRect painted;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const QRgb pixel = image.pixel(x, y);
            ASSERT_TRUE(pixel == 0u || pixel == 0xffffffffu || pixel == 0xff000000u)
                << "pixel " << x << "," << y << " is " << std::hex << pixel;
            if (pixel != 0u) {
                painted |= QRect(x, y, 1, 1);
            }
        }
    }
    const int module = side / matrix->size();
    EXPECT_EQ(painted.width(), module * matrix->size());
    EXPECT_EQ(painted.height(), painted.width());
    EXPECT_LE(std::abs(painted.left() - (side - painted.right() - 1)), 1) << "centred";
    for (int row = 0; row < matrix->size(); ++row) {
        for (int column = 0; column < matrix->size(); ++column) {
            const QRgb expected = matrix->isDark(column, row) ? 0xff000000u : 0xffffffffu;
            for (const QPoint corner : {QPoint(0, 0), QPoint(module - 1, module - 1)}) {
                const QPoint at = painted.topLeft() + QPoint(column, row) * module + corner;
                ASSERT_EQ(image.pixel(at), expected) << "module " << column << "," << row;
            }
        }
    }
}

TEST(QrMatrix, LimitsOfWhatFitsInOneCode) {
    // The largest code (version 40, error correction M) holds 2,331 bytes; texts are counted
    // in UTF-8 bytes, so 1,166 accented letters no longer fit.
    struct Case {
        const char* what;
        QString text;
        std::optional<int> size;  // modules per side with the quiet zone; none: refused
        std::optional<QrError> error;
    };
    const Case cases[] = {
        {"one letter: version 1", QStringLiteral("a"), 21 + 8, std::nullopt},
        {"the largest payload", QString(2331, u'a'), 177 + 8, std::nullopt},
        {"one byte more", QString(2332, u'a'), std::nullopt, QrError::TextTooLong},
        {"accents count twice", QString(1166, u'é'), std::nullopt, QrError::TextTooLong},
        {"nothing to encode", QString(), std::nullopt, QrError::EmptyText},
    };
    for (const Case& c : cases) {
        const auto matrix = encodeQr(c.text);
        if (c.size) {
            ASSERT_TRUE(matrix) << c.what;
            EXPECT_EQ(matrix->size(), *c.size) << c.what;
        } else {
            ASSERT_FALSE(matrix) << c.what;
            EXPECT_EQ(matrix.error(), *c.error) << c.what;
        }
    }
    EXPECT_EQ(qrErrorCode(QrError::TextTooLong), "qr_text_too_long");
}

TEST(QrMatrix, QuietZoneStaysLightAroundTheCode) {
    const auto matrix = encodeQr(kPixPayload);
    ASSERT_TRUE(matrix);
    const int last = matrix->size() - 1;
    for (int i = 0; i <= last; ++i) {
        for (int depth = 0; depth < QrMatrix::kQuietZone; ++depth) {
            EXPECT_FALSE(matrix->isDark(i, depth) || matrix->isDark(i, last - depth) ||
                         matrix->isDark(depth, i) || matrix->isDark(last - depth, i))
                << "at " << i << ", depth " << depth;
        }
    }
    // The finder square's dark corner sits just inside the quiet zone.
    EXPECT_TRUE(matrix->isDark(QrMatrix::kQuietZone, QrMatrix::kQuietZone));
}

TEST(QrCode, TextThatCannotBeEncodedDrawsNothing) {
    QrCode item;
    item.setText(QString(3000, u'x'));
    EXPECT_FALSE(item.encoded());
    const QImage image = renderItem(QString(3000, u'x'), 160);
    EXPECT_TRUE(testing::decodeQrCodes(image).isEmpty());
    EXPECT_EQ(image.pixel(80, 80), 0u);
}

}  // namespace
}  // namespace trelva::ui
