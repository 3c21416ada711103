#pragma once

#include <QIcon>
#include <QImage>
#include <QRgb>

namespace trelva::app {

// The product's mark, drawn in code so that no image file has to ship with the executable:
// a rounded square (64 × 64 design units, corner radius 14) in wine with the monogram "TP"
// in gold. assets/favicon.svg is the same drawing.
class FaviconPainter {
public:
    static constexpr QRgb kBackground = 0xff6e1446;
    static constexpr QRgb kMonogram = 0xffb9823f;
    static constexpr int kDesignSize = 64;

    // The mark on a transparent square image of size × size pixels.
    static QImage paint(int size);
};

// The window icon in the sizes the desktop asks for (32, 128 and 256 pixels).
QIcon makeWindowIcon();

}  // namespace trelva::app
