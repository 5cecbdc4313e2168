#pragma once

#include "viewer/log_columns.h"
#include "viewer/qcustomplot_header.h"

#include <vector>

// Time spans shaded over the whole height of a plot's axis rectangle, each at least a
// pixel wide so that a short one still shows at any zoom. Only the spans in view are
// painted, as plain rectangles, whatever the number of spans.
class SpanShading : public QCPLayerable {
public:
    SpanShading(QCustomPlot* plot, QCPAxis* timeAxis, const QColor& color);

    // The spans must outlive the shading; they may grow. Spans in time order are found by
    // a search, others (those of a log whose clock stepped back) one by one.
    void setSpans(const std::vector<TimeSpan>* spans, bool inTimeOrder) {
        spans_ = spans;
        inTimeOrder_ = inTimeOrder;
    }
    // The spans painted at the time axis's present range, as whole pixel columns; spans
    // that share a column are painted once.
    std::vector<QRect> rectsInView() const;

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;
    QRect clipRect() const override;

private:
    QCPAxis* timeAxis_;
    QColor color_;
    const std::vector<TimeSpan>* spans_ = nullptr;
    bool inTimeOrder_ = true;
};
