#include "app/FaviconPainter.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace trelva::app {

namespace {

constexpr qreal kCornerRadius = 14;

// The letters are drawn as shapes, not with a font, so that they look the same on every
// machine. Strokes are 6 units wide; the pair spans x 12–52 and y 18–46.
QPainterPath monogram() {
    QPainterPath letters;
    // Even-odd filling cuts the counter of the P out of its bowl.
    letters.setFillRule(Qt::OddEvenFill);
    // T: the bar, then the stem.
    letters.addRect(12, 18, 18, 6);
    letters.addRect(18, 24, 6, 22);
    // P: stem and bowl as one outline, then the counter.
    letters.moveTo(34, 18);
    letters.lineTo(43, 18);
    letters.arcTo(QRectF(34, 18, 18, 18), 90, -180);
    letters.lineTo(40, 36);
    letters.lineTo(40, 46);
    letters.lineTo(34, 46);
    letters.closeSubpath();
    letters.moveTo(40, 24);
    letters.lineTo(43, 24);
    letters.arcTo(QRectF(40, 24, 6, 6), 90, -180);
    letters.lineTo(40, 30);
    letters.closeSubpath();
    return letters;
}

}  // namespace

QImage FaviconPainter::paint(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.scale(qreal(size) / kDesignSize, qreal(size) / kDesignSize);
    painter.setBrush(QColor::fromRgb(kBackground));
    painter.drawRoundedRect(QRectF(0, 0, kDesignSize, kDesignSize), kCornerRadius, kCornerRadius);
    painter.setBrush(QColor::fromRgb(kMonogram));
    painter.drawPath(monogram());
    return image;
}

QIcon makeWindowIcon() {
    QIcon icon;
    for (const int size : {32, 128, 256}) {
        icon.addPixmap(QPixmap::fromImage(FaviconPainter::paint(size)));
    }
    return icon;
}

}  // namespace trelva::app
