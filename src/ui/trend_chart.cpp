#include "ui/trend_chart.h"

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// A step of 1, 2, 2.5 or 5 times a power of ten that cuts the span into about five parts.
double niceStep(double span) {
    const double raw = span / 5;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 2.5, 5.0}) {
        if (raw <= factor * magnitude)
            return factor * magnitude;
    }
    return 10 * magnitude;
}

} // namespace

TrendChart::TrendChart(QWidget* parent)
    : QWidget(parent), chart_(new QChart), view_(new QChartView(chart_, this)),
      axisX_(new QValueAxis), axisY_(new QValueAxis) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    view_->setRenderHint(QPainter::Antialiasing);

    chart_->legend()->hide();
    chart_->setAnimationOptions(QChart::NoAnimation);

    axisX_->setRange(0, kTrendPoints - 1);
    axisX_->setTickCount(6);
    axisX_->setMinorTickCount(1);
    axisX_->setLabelsVisible(false);
    axisY_->setLabelFormat(QStringLiteral("%g"));
    chart_->addAxis(axisX_, Qt::AlignBottom);
    chart_->addAxis(axisY_, Qt::AlignLeft);
}

void TrendChart::showEvent(QShowEvent* event) {
    // The title's face is a second CJK face, which takes milliseconds to open. The window
    // opens on another view, so the face is opened when the curve is first shown rather
    // than before the window appears.
    if (!titleFaceSet_) {
        titleFaceSet_ = true;
        QFont titleFont(QStringLiteral("Noto Sans CJK SC"));
        titleFont.setPointSizeF(11);
        chart_->setTitleFont(titleFont);
    }
    QWidget::showEvent(event);
}

void TrendChart::resetNewest() { std::fill_n(samples_.begin(), kSetUpZeros, 0.0); }

void TrendChart::showSetUpTitle() {
    redraw();
    setTitleText(kTrendSetupTitle);
}

void TrendChart::addReading(const Reading& reading) {
    shiftTrendSample(samples_, trendSample(reading));
    setTitleText(trendTitle(reading));
    redraw();
}

void TrendChart::setTitleText(const QString& title) {
    title_ = title;
    // The chart lays its title out as rich text, which would fold the runs of spaces that
    // separate the reading from the axes' legend.
    QString shown = title.toHtmlEscaped();
    shown.replace(QLatin1Char(' '), QChar::Nbsp);
    chart_->setTitle(shown);
}

void TrendChart::setLimit(std::optional<double> amperes) {
    limit_ = amperes;
    if (!limitLine_) {
        QPen pen(QColor(0xd0, 0x20, 0x20));
        pen.setWidthF(1.5);
        pen.setStyle(Qt::DashLine);
        for (QLineSeries** line : {&limitLine_, &negativeLimitLine_}) {
            *line = new QLineSeries;
            (*line)->setPen(pen);
            chart_->addSeries(*line);
            (*line)->attachAxis(axisX_);
            (*line)->attachAxis(axisY_);
        }
    }
    redraw();
}

QList<double> TrendChart::limitLines() const {
    QList<double> lines;
    for (const QLineSeries* line : {limitLine_, negativeLimitLine_}) {
        if (line && line->isVisible() && line->count() > 0)
            lines.append(line->at(0).y());
    }
    return lines;
}

QList<QList<QPointF>> TrendChart::drawnLines() const {
    QList<QList<QPointF>> lines;
    for (const QLineSeries* series : runs_) {
        if (series->isVisible())
            lines.append(series->points());
    }
    return lines;
}

std::pair<double, double> TrendChart::valueAxisRange() const {
    return {axisY_->min(), axisY_->max()};
}

void TrendChart::redraw() {
    // One series per run of elements that hold a value, so that the line breaks where
    // an element holds none; a run of one element shows as its point.
    std::size_t run = 0;
    double low = 0;
    double high = 0;
    bool any = false;
    for (int i = 0; i < kTrendPoints;) {
        if (!samples_[std::size_t(i)]) {
            ++i;
            continue;
        }
        if (run == runs_.size()) {
            auto* series = new QLineSeries;
            series->setPointsVisible(true);
            QPen pen(QColor(0x1f, 0x5f, 0xbf));
            pen.setWidthF(2);
            series->setPen(pen);
            chart_->addSeries(series);
            series->attachAxis(axisX_);
            series->attachAxis(axisY_);
            runs_.push_back(series);
        }
        QList<QPointF> points;
        for (; i < kTrendPoints && samples_[std::size_t(i)]; ++i) {
            const double y = *samples_[std::size_t(i)];
            points.append(QPointF(i, y));
            low = any ? std::min(low, y) : y;
            high = any ? std::max(high, y) : y;
            any = true;
        }
        runs_[run]->replace(points);
        runs_[run]->setVisible(true);
        ++run;
    }
    for (std::size_t k = run; k < runs_.size(); ++k) {
        runs_[k]->clear();
        runs_[k]->setVisible(false);
    }

    // The limit, and its negative while a negative current is on the curve, are lines
    // across the whole curve, and the value axis reaches them.
    const bool negative = any && low < 0;
    if (limitLine_) {
        const auto showLine = [](QLineSeries* line, std::optional<double> y) {
            line->setVisible(y.has_value());
            if (y)
                line->replace({QPointF(0, *y), QPointF(kTrendPoints - 1, *y)});
            else
                line->clear();
        };
        showLine(limitLine_, limit_);
        showLine(negativeLimitLine_,
                 limit_ && negative ? std::optional<double>(-*limit_) : std::nullopt);
    }
    if (limit_) {
        high = any ? std::max(high, *limit_) : *limit_;
        low = any ? std::min(low, negative ? -*limit_ : low) : 0;
        any = true;
    }

    // The value axis fits the data, on round numbers; a current that never crosses zero
    // keeps zero as the axis's end rather than a stretch of the other sign.
    if (!any) {
        low = 0;
        high = 1;
    } else if (high - low < 1e-12) {
        // One value throughout: a band around it, or above it when it is zero.
        const double value = high;
        const double pad = value != 0 ? std::fabs(value) * 0.1 : 0.001;
        low = value > 0 ? std::max(0.0, value - pad) : value - (value < 0 ? pad : 0);
        high = value < 0 ? std::min(0.0, value + pad) : value + pad;
    }
    const double step = niceStep(high - low);
    low = std::floor(low / step) * step;
    high = std::ceil(high / step) * step;
    axisY_->setRange(low, high);
    axisY_->setTickCount(int(std::lround((high - low) / step)) + 1);
}
