#pragma once

#include "ui/trend.h"

#include <QString>
#include <QWidget>

#include <QList>
#include <QPointF>

#include <array>
#include <optional>
#include <utility>
#include <vector>

class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;

// The trend curve of the Curve view, on QtCharts: the latest 51 samples in amperes, the
// newest at the left, under a title that names the newest. A sample with no value draws no
// point, and the line breaks there. The chart is redrawn only when a sample arrives or the
// curve is set up, never on a timer.
class TrendChart : public QWidget {
    Q_OBJECT

public:
    // The samples that resetNewest() sets to zero.
    static constexpr int kSetUpZeros = 20;

    explicit TrendChart(QWidget* parent = nullptr);

    // Sets the newest kSetUpZeros samples to 0, as the Curve view does when it opens; the
    // older ones stay.
    void resetNewest();
    // Draws the samples under the title the curve is set up with, which names 0.00 mA.
    void showSetUpTitle();
    // Adds the sample of a reading at the newest end; the oldest drops out, and the title
    // names the reading.
    void addReading(const Reading& reading);

    // Draws the limit as a horizontal line, and its negative too while the curve holds a
    // negative sample; none for nothing.
    void setLimit(std::optional<double> amperes);
    // The lines drawn: the limit, and its negative where drawn.
    QList<double> limitLines() const;

    const TrendPoints& samples() const { return samples_; }
    // What the curve draws: the points of each visible line, in sample positions from the
    // newest (x 0) on, one list per stretch of samples without a gap.
    QList<QList<QPointF>> drawnLines() const;
    QString titleText() const { return title_; }
    // The range of the value axis, which follows the samples.
    std::pair<double, double> valueAxisRange() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setTitleText(const QString& title);
    void redraw();

    QChart* chart_;
    QChartView* view_;
    QValueAxis* axisX_;
    QValueAxis* axisY_;
    std::vector<QLineSeries*> runs_;
    QLineSeries* limitLine_ = nullptr;
    QLineSeries* negativeLimitLine_ = nullptr;
    std::optional<double> limit_;
    TrendPoints samples_{};
    QString title_;
    bool titleFaceSet_ = false;
};
