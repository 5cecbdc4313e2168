#pragma once

#include <QImage>

// Reading the current's line back from a drawn plot: its pixels are a strong blue, unlike
// the grid, the axes, the shading and the limit.
inline bool isLinePixel(QRgb pixel) {
    return qBlue(pixel) > qRed(pixel) + 60 && qBlue(pixel) > qGreen(pixel) + 40;
}

// The topmost and bottommost line pixel in column x, or -1 when the column has none.
inline std::pair<int, int> lineExtent(const QImage& image, int x) {
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        if (!isLinePixel(image.pixel(x, y)))
            continue;
        if (top < 0)
            top = y;
        bottom = y;
    }
    return {top, bottom};
}
