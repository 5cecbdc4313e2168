#include "viewer/span_shading.h"

#include "viewer/plot_trace.h"

#include <QImage>

#include <algorithm>
#include <cmath>

SpanShading::SpanShading(QCustomPlot* plot, QCPAxis* timeAxis, const QColor& color)
    : QCPLayerable(plot), timeAxis_(timeAxis), color_(color) {}

std::vector<QRect> SpanShading::rectsInView() const {
    std::vector<QRect> rects;
    if (!spans_)
        return rects;
    const QRect area = timeAxis_->axisRect()->rect();
    const qint64 fromMs = qint64(std::floor(timeAxis_->range().lower * 1000));
    const qint64 toMs = qint64(std::ceil(timeAxis_->range().upper * 1000));
    // Whole pixels, so that the rectangles are filled as such and not as shapes.
    std::vector<std::pair<int, int>> columns; // left and width of each span in view
    auto span = spans_->begin();
    if (inTimeOrder_)
        span = std::lower_bound(spans_->begin(), spans_->end(), fromMs,
                                [](const TimeSpan& s, qint64 time) { return s.toMs < time; });
    for (; span != spans_->end(); ++span) {
        if (span->fromMs > toMs) {
            if (inTimeOrder_)
                break;
            continue;
        }
        if (span->toMs < fromMs)
            continue;
        const int left =
            std::max(area.left(), int(std::floor(timeAxis_->coordToPixel(plotKey(span->fromMs)))));
        const int right = std::min(area.right() + 1,
                                   int(std::ceil(timeAxis_->coordToPixel(plotKey(span->toMs)))));
        columns.emplace_back(left, std::max(1, right - left));
    }
    if (!inTimeOrder_)
        std::sort(columns.begin(), columns.end());
    for (const auto& [left, width] : columns) {
        if (!rects.empty() && left <= rects.back().right() + 1) {
            rects.back().setRight(std::max(rects.back().right(), left + width - 1));
            continue;
        }
        rects.emplace_back(left, area.top(), width, area.height());
    }
    return rects;
}

void SpanShading::applyDefaultAntialiasingHint(QCPPainter* painter) const {
    painter->setAntialiasing(false);
}

void SpanShading::draw(QCPPainter* painter) {
    const std::vector<QRect> rects = rectsInView();
    if (rects.empty())
        return;
    // Vector output (PDF, SVG) gets the rectangles as such.
    if (painter->modes().testFlag(QCPPainter::pmVectorized)) {
        for (const QRect& rect : rects)
            painter->fillRect(rect, color_);
        return;
    }
    // On pixels, the spans are set in one row of the area, which is then stretched over its
    // height: a single fill however many spans there are. (The raster engine spreads every
    // fill of a tall rectangle over threads, which costs more than the fill itself.)
    const QRect area = timeAxis_->axisRect()->rect();
    QImage row(area.width(), 1, QImage::Format_ARGB32_Premultiplied);
    row.fill(Qt::transparent);
    const QRgb shade = qPremultiply(color_.rgba());
    QRgb* pixels = reinterpret_cast<QRgb*>(row.scanLine(0));
    for (const QRect& rect : rects) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            pixels[x - area.left()] = shade;
    }
    painter->drawImage(area, row);
}

QRect SpanShading::clipRect() const { return timeAxis_->axisRect()->rect(); }
