#include "viewer/span_shading.h"

#include "viewer/plot_trace.h"

#include <algorithm>

SpanShading::SpanShading(QCustomPlot* plot, QCPAxis* timeAxis, const QColor& color)
    : QCPLayerable(plot), timeAxis_(timeAxis), color_(color) {}

std::vector<QRectF> SpanShading::rectsInView() const {
    std::vector<QRectF> rects;
    if (!spans_)
        return rects;
    const QRect area = timeAxis_->axisRect()->rect();
    const qint64 fromMs = qint64(timeAxis_->range().lower * 1000);
    const qint64 toMs = qint64(timeAxis_->range().upper * 1000) + 1;
    auto span = std::lower_bound(spans_->begin(), spans_->end(), fromMs,
                                 [](const TimeSpan& s, qint64 time) { return s.toMs < time; });
    for (; span != spans_->end() && span->fromMs <= toMs; ++span) {
        double left = std::max<double>(timeAxis_->coordToPixel(plotKey(span->fromMs)), area.left());
        double right = std::min<double>(timeAxis_->coordToPixel(plotKey(span->toMs)), area.right());
        if (right - left < 1)
            right = left + 1;
        rects.emplace_back(QPointF(left, area.top()), QPointF(right, area.bottom() + 1));
    }
    return rects;
}

void SpanShading::applyDefaultAntialiasingHint(QCPPainter* painter) const {
    painter->setAntialiasing(false);
}

void SpanShading::draw(QCPPainter* painter) {
    for (const QRectF& rect : rectsInView())
        painter->fillRect(rect, color_);
}

QRect SpanShading::clipRect() const { return timeAxis_->axisRect()->rect(); }
