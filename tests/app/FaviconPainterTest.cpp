/*
 * Paints the icon at three sizes and compares single pixels with the colours expected at fixed
 * points of the design. The points are given once in design units and scaled to each size, so one
 * table serves them all.
 */
#include <gtest/gtest.h>

#include "app/FaviconPainter.h"

namespace trelva::app {
namespace {

// Points in the 64-unit design, well inside their shapes, and the colour expected there.
struct Sample {
    const char* what;
    double x, y;
    QRgb colour;
};

constexpr QRgb kClear = 0x00000000;

TEST(FaviconPainter, DrawsTheMarkAtEverySize) {
    const Sample samples[] = {
        {"outside the rounded corner", 1, 1, kClear},
        {"background above the letters", 32, 8, FaviconPainter::kBackground},
        {"background between the letters", 32, 40, FaviconPainter::kBackground},
        {"bar of the T", 15, 21, FaviconPainter::kMonogram},
        {"stem of the T", 21, 40, FaviconPainter::kMonogram},
        {"stem of the P", 37, 42, FaviconPainter::kMonogram},
        {"bowl of the P", 49, 27, FaviconPainter::kMonogram},
        {"counter of the P", 42, 27, FaviconPainter::kBackground},
        {"below the bowl of the P", 46, 42, FaviconPainter::kBackground},
    };
    for (const int size : {32, 128, 256}) {
        // Each size is painted separately, so a shape lost at 32 px shows even when 256 px is
        // right.
        const QImage image = FaviconPainter::paint(size);
        ASSERT_EQ(image.size(), QSize(size, size));
        // With a 64-unit design, 32 px gives 0.5 and 256 px gives 4.
        const double scale = double(size) / FaviconPainter::kDesignSize;
        for (const Sample& sample : samples) {
            // The cast cuts off fractions: (49, 27) lands on pixel (24, 13) at 32 px and on (196,
            // 108) at 256 px.
            const QRgb pixel = image.pixel(int(sample.x * scale), int(sample.y * scale));
            EXPECT_EQ(pixel, sample.colour) << sample.what << " at " << size << " px";
        }
    }
}

TEST(FaviconPainter, WindowIconOffersTheDesktopSizes) {
    const QList<QSize> sizes = makeWindowIcon().availableSizes();
    EXPECT_EQ(sizes, (QList<QSize>{{32, 32}, {128, 128}, {256, 256}}));
}

}  // namespace
}  // namespace trelva::app
