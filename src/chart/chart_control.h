#pragma once

#include "app/meter_state.h"

#include <QString>
#include <QWidget>

#include <array>
#include <utility>
#include <vector>

class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;

// The chart of the Curve view, on QtCharts: a line over 51 positions, position 0 first,
// with a title. An element with no value draws no point, and the line breaks there. The
// chart takes a whole copy of its data at every data write and is redrawn only then.
class ChartControl : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPointCount = 51;
    static constexpr int kLineChart = 3; // a two-dimensional line chart
    using Data = std::array<ChartSample, kPointCount>;

    explicit ChartControl(QWidget* parent = nullptr);

    // Place in twips, in the parent's coordinates.
    void setGeometryTwips(int left, int top, int width, int height);

    void setChartData(const Data& data);
    const Data& chartData() const { return data_; }

    // Empties the labels under the 51 positions: the position axis then shows no text.
    void clearColumnLabels();

    void setTitleText(const QString& title);
    QString titleText() const;

    // The range of the value axis, which follows the data.
    std::pair<double, double> valueAxisRange() const;

    void setChartType(int type);
    int chartType() const { return chartType_; }

private:
    void redraw();

    QChart* chart_;
    QChartView* view_;
    QValueAxis* axisX_;
    QValueAxis* axisY_;
    std::vector<QLineSeries*> runs_;
    Data data_{};
    QString title_;
    int chartType_ = kLineChart;
};
