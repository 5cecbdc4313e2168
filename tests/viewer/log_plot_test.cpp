/*
 * Tests the log viewer's plot on logs built in memory. It covers the spike log at full zoom-out, a
 * large log driven by synthetic mouse, wheel and key events, and short logs that check the current
 * unit, time tick labels, gaps, shading, marks and runs that overlap in time. Each log goes
 * through a file and LogSource::load before LogPlot::setLog receives its columns, and replot runs
 * before any range, tick or pixel is read. Row times in milliseconds are turned into plot keys
 * with plotKey, so pixel positions can be compared with the columns.
 */
#include "viewer/log_plot.h"
#include "viewer/log_source.h"
#include "viewer/span_shading.h"

#include "plot_pixels.h"
#include "sample_log.h"
#include "spike_log.h"

#include "common/wait.h"

#include <QApplication>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A fixed widget size makes pixel positions and the point budget below depend only on the data.
constexpr QSize kPlotSize(900, 450);

// Skips NaN points, which break the line at gaps, so the result is the largest drawn value. A
// graph with no real value gives negative infinity.
double largestPlotted(const QCPGraph* graph) {
    double most = -INFINITY;
    for (const QCPGraphData& point : *graph->data())
        if (!std::isnan(point.value))
            most = std::max(most, point.value);
    return most;
}

TEST_F(SpikeLogTest, TheViewerDrawsTheSpikeAtFullZoomOut) {
    LogSource source(path());
    ASSERT_TRUE(source.load()) << source.error().toStdString();
    LogPlot plot;
    plot.resize(kPlotSize);
    plot.setLog(&source.columns());
    // replot lays out the axes; the view range and the graph data are read only after it.
    plot.replot();

    // Everything is in view, and the line holds the true maximum, not an average.
    EXPECT_LE(plot.viewFromMs(), source.columns().timeMs.front());
    EXPECT_GE(plot.viewToMs(), source.columns().timeMs.back());
    // Exact equality: the graph may hold fewer than about four points per pixel column, yet its
    // largest value must be the spike's own 0.025 A.
    EXPECT_DOUBLE_EQ(largestPlotted(plot.currentGraph()), 0.025);
    EXPECT_LT(plot.currentGraph()->dataCount(), 4 * kPlotSize.width() + 16);

    // The pixel column of the spike reaches from the 1 mA line up to 25 mA.
    const QImage image = plot.toPixmap(kPlotSize.width(), kPlotSize.height()).toImage();
    // The spike's pixel column and the pixel rows of 25 mA and 1 mA, all taken from the axes' own
    // coordinate mapping.
    const int x = qRound(plot.xAxis->coordToPixel(plotKey(spikeMs())));
    const int spikeY = qRound(plot.yAxis->coordToPixel(0.025));
    const int baseY = qRound(plot.yAxis->coordToPixel(0.001));
    int top = image.height();
    // Three columns are searched because the spike's key may round to a neighbouring pixel. A
    // column with no line gives a negative top and is skipped, and the highest top found is kept.
    for (int column = x - 1; column <= x + 1; ++column) {
        const int columnTop = lineExtent(image, column).first;
        if (columnTop >= 0)
            top = std::min(top, columnTop);
    }
    EXPECT_NEAR(top, spikeY, 2);
    // The spike must rise more than half the image height above the 1 mA row, so a spike flattened
    // by averaging fails.
    EXPECT_LT(spikeY, baseY - image.height() / 2);
    // Columns away from the spike stay at 1 mA.
    for (const int column : {x - 40, x + 40}) {
        const auto [columnTop, columnBottom] = lineExtent(image, column);
        EXPECT_NEAR(columnTop, baseY, 2) << "column " << column;
        EXPECT_NEAR(columnBottom, baseY, 2) << "column " << column;
    }
}

// A plot shown offscreen, driven by real mouse and key events.
class PlotInteractionTest : public testing::Test {
protected:
    // 2000 readings that cycle through 100 values from 0.001 A to 0.00199 A, so the line varies
    // but its range stays fixed.
    void SetUp() override {
        SampleLog log;
        log.start().linkUp();
        for (int i = 0; i < 2000; ++i)
            log.reading(QString::number(0.001 + (i % 100) * 1e-5, 'f', 6));
        log.stop();
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("log.csv"));
        ASSERT_TRUE(log.save(file));
        source = std::make_unique<LogSource>(file);
        ASSERT_TRUE(source->load());
        plot.resize(kPlotSize);
        plot.setLog(&source->columns());
        plot.show();
        // The window must be exposed before events are sent and before the axis rect's size is
        // read.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
        plot.replot();
        // The full range after the first replot is the reference that every zoom, pan and Home is
        // measured against.
        everything = plot.xAxis->range();
    }

    // Fractions count from the left and top of the axis rect, not the widget, so 0.5 is the middle
    // of the plotting area.
    QPoint inPlot(double fractionX, double fractionY = 0.5) const {
        const QRect area = plot.axisRect()->rect();
        return {area.left() + int(area.width() * fractionX),
                area.top() + int(area.height() * fractionY)};
    }
    double keyAt(const QPoint& point) const { return plot.xAxis->pixelToCoord(point.x()); }

    void mouse(QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // A move carries no button of its own. Press and release name the left button, while
        // buttons says what is held during the event.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, plot.mapToGlobal(at), button, buttons, modifiers);
        QApplication::sendEvent(&plot, &event);
    }
    // Press, two moves and a release, so handling that acts on the first move and handling that
    // acts on the last both see the drag.
    void drag(const QPoint& from, const QPoint& to,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
        mouse(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton, modifiers);
        mouse(QEvent::MouseMove, to, Qt::LeftButton, modifiers);
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton, modifiers);
    }
    void wheel(const QPoint& at, int notches) {
        // 120 is one wheel step in Qt's angle delta, so positive notches turn the wheel away from
        // the user, which the test expects to zoom in.
        QWheelEvent event(at, plot.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&plot, &event);
    }

    QTemporaryDir dir;
    std::unique_ptr<LogSource> source;
    LogPlot plot;
    QCPRange everything;
};

TEST_F(PlotInteractionTest, TheWheelZoomsAroundTheCursor) {
    const QPoint cursor = inPlot(0.25);
    const double under = keyAt(cursor);
    wheel(cursor, 1);
    // One notch zooms in by at least 5 percent, and the key under the cursor moves by no more than
    // a thousandth of the full span.
    EXPECT_LT(plot.xAxis->range().size(), everything.size() * 0.95);
    EXPECT_NEAR(keyAt(cursor), under, everything.size() * 1e-3);
    // Any zoom stops the view from following the newest rows; only Home brings that back, as the
    // key test shows.
    EXPECT_FALSE(plot.followsNewest());
    wheel(cursor, -2);
    // Two notches back must end wider than the whole log, so zooming out is not clamped to the
    // data.
    EXPECT_GT(plot.xAxis->range().size(), everything.size());
}

TEST_F(PlotInteractionTest, DraggingPansAndShiftDraggingZoomsToTheRectangle) {
    // Seconds per pixel at the full range, used as the tolerance unit for the pan.
    const double perPixel = everything.size() / plot.axisRect()->width();
    // Dragging from 60% to 40% pulls the data left, so the view's lower end moves later by the
    // dragged pixels times perPixel, and the span stays the same.
    drag(inPlot(0.6), inPlot(0.4));
    const int moved = inPlot(0.6).x() - inPlot(0.4).x();
    EXPECT_NEAR(plot.xAxis->range().lower, everything.lower + moved * perPixel, 2 * perPixel);
    EXPECT_NEAR(plot.xAxis->range().size(), everything.size(), 1e-6);
    EXPECT_FALSE(plot.followsNewest());

    const QCPRange before = plot.xAxis->range();
    const QPoint from = inPlot(0.2, 0.2);
    const QPoint to = inPlot(0.5, 0.7);
    const double fromKey = keyAt(from);
    const double toKey = keyAt(to);
    const double topValue = plot.yAxis->pixelToCoord(from.y());
    const double bottomValue = plot.yAxis->pixelToCoord(to.y());
    // With Shift the same gesture selects a rectangle. Its corners become the new x and y ranges,
    // with the top pixel giving the upper value.
    drag(from, to, Qt::ShiftModifier);
    EXPECT_NEAR(plot.xAxis->range().lower, fromKey, before.size() * 0.01);
    EXPECT_NEAR(plot.xAxis->range().upper, toKey, before.size() * 0.01);
    EXPECT_NEAR(plot.yAxis->range().upper, topValue, std::abs(topValue - bottomValue) * 0.02);
    EXPECT_NEAR(plot.yAxis->range().lower, bottomValue, std::abs(topValue - bottomValue) * 0.02);
}

TEST_F(PlotInteractionTest, KeysZoomAndPanAndHomeShowsEverything) {
    struct Case {
        Qt::Key key;
        double spanFactor; // the new span against the old
        double shift;      // how far the middle moves, in old spans
    };
    // Plus and Up zoom in by 1.5, Minus and Down zoom out by 1.5, and Right and Left move the
    // middle by a quarter of the old span. Each step starts from the range the previous step left.
    const Case cases[] = {
        {Qt::Key_Plus, 1 / 1.5, 0}, {Qt::Key_Plus, 1 / 1.5, 0}, {Qt::Key_Minus, 1.5, 0},
        {Qt::Key_Up, 1 / 1.5, 0},   {Qt::Key_Down, 1.5, 0},     {Qt::Key_Right, 1, 0.25},
        {Qt::Key_Left, 1, -0.25},   {Qt::Key_Left, 1, -0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        const QCPRange before = plot.xAxis->range();
        QTest::keyClick(&plot, c.key);
        EXPECT_NEAR(plot.xAxis->range().size(), before.size() * c.spanFactor, 1e-6 * before.size());
        EXPECT_NEAR(plot.xAxis->range().center(), before.center() + c.shift * before.size(),
                    1e-6 * before.size());
        EXPECT_FALSE(plot.followsNewest());
    }
    // After the zooms and pans, Home must restore the exact first range and turn following back
    // on.
    QTest::keyClick(&plot, Qt::Key_Home);
    EXPECT_DOUBLE_EQ(plot.xAxis->range().lower, everything.lower);
    EXPECT_DOUBLE_EQ(plot.xAxis->range().upper, everything.upper);
    EXPECT_TRUE(plot.followsNewest());
}

TEST_F(PlotInteractionTest, TheReadoutGivesTheReadingNearestTheCursor) {
    // The spy counts readoutChanged, so the single mouse move below must emit exactly one readout.
    QSignalSpy readouts(&plot, &LogPlot::readoutChanged);
    const LogColumns& columns = source->columns();
    // The start and link-up rows come first, so reading 1234 is row 1236; 1234 % 100 = 34 gives
    // its value.
    const qsizetype row = 2 + 1234; // a reading: 0.001 + 34e-5 A
    const QPoint at(qRound(plot.xAxis->coordToPixel(plotKey(columns.timeMs[row]))),
                    inPlot(0.5).y());
    mouse(QEvent::MouseMove, at, Qt::NoButton);
    ASSERT_EQ(readouts.size(), 1);
    const QString text = readouts.takeFirst().at(0).toString();
    // One pixel is several readings wide here; the nearest is within a pixel of the row.
    const std::optional<qsizetype> nearest =
        nearestReading(columns, std::llround(keyAt(at) * 1000));
    ASSERT_TRUE(nearest);
    // Several readings share one pixel at this zoom, so the row found may lie up to four rows from
    // the one aimed at.
    EXPECT_LE(std::abs(*nearest - row), 4);
    EXPECT_TRUE(text.startsWith(QStringLiteral("2026-12-13 14:"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" mA"))) << text.toStdString();
    // The text emitted on the move must equal what readoutAt gives for the same point.
    EXPECT_EQ(text, plot.readoutAt(at));
}

// A log saved to a file, read back and drawn on a plot, not shown.
class PlottedLog {
public:
    // dir_ is declared before source_, so the temporary directory exists before the path inside it
    // is built.
    explicit PlottedLog(const SampleLog& log) : source_(dir_.filePath(QStringLiteral("log.csv"))) {
        EXPECT_TRUE(log.save(source_.path()));
        EXPECT_TRUE(source_.load()) << source_.error().toStdString();
        plot.resize(kPlotSize);
        plot.setLog(&source_.columns());
        plot.replot();
    }
    const LogColumns& columns() const { return source_.columns(); }

private:
    QTemporaryDir dir_;
    LogSource source_;

public:
    // Declared after source_, so the plot is destroyed first and never outlives the columns it was
    // given.
    LogPlot plot;
};

TEST(LogPlot, LabelsTheCurrentAxisInTheUnitThatSuits) {
    struct Case {
        const char* low;
        const char* high;
        const char* unit;
    };
    // Readings of a few tens of mA, including a range that crosses zero, are labelled in mA; one
    // reaching 2.5 A is labelled in A.
    const Case cases[] = {{"0.001", "0.025", "mA"}, {"-0.3", "0.4", "mA"}, {"0.5", "2.5", "A"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        SampleLog log;
        log.reading(QLatin1String(c.low)).reading(QLatin1String(c.high));
        PlottedLog shown(log);
        const LogPlot& plot = shown.plot;
        const QString unit = QLatin1String(c.unit);
        EXPECT_EQ(plot.currentUnitName(), unit);
        EXPECT_EQ(plot.yAxis->label(), QStringLiteral("Current (%1)").arg(unit));
        const double high = QByteArray(c.high).toDouble();
        // The axis top lies between the largest reading and 20% above it.
        EXPECT_LE(plot.yAxis->range().upper, high * 1.2);
        EXPECT_GE(plot.yAxis->range().upper, high);
        // The tick labels are in that unit: 25 mA is labelled "25", not "0.025".
        const double perAmpere = unit == u"mA" ? 1000 : 1;
        double largestLabel = 0;
        for (const QString& label : plot.yAxis->tickVectorLabels())
            largestLabel = std::max(largestLabel, label.toDouble());
        EXPECT_GE(largestLabel, high * perAmpere * 0.5);
        EXPECT_LE(largestLabel, high * perAmpere * 1.2);
    }
}

// No two ticks of the time axis share a label, in any view from the narrowest, two seconds,
// to more than a year; every view has a few ticks.
TEST(LogPlot, NeverGivesTwoTimeTicksOneLabel) {
    SampleLog log(false, QDateTime(QDate(2026, 12, 13), QTime(14, 0), QTimeZone(3600)), 3'600'000);
    log.start().linkUp().readings(24 * 400, QStringLiteral("0.001")).stop();
    PlottedLog shown(log);
    LogPlot& plot = shown.plot;
    // Views start one day and 1.234 s after the first row, so ticks cannot line up with the log's
    // start by chance.
    const qint64 from = shown.columns().timeMs.front() + 86'400'000 + 1'234;
    // Spans in seconds, from two seconds to 370 days.
    const double spans[] = {2,          3,           4.5,         7,          12,
                            20,         45,          90,          150,        200,
                            400,        700,         1500,        3000,       7000,
                            5 * 3600,   11 * 3600,   13 * 3600,   30 * 3600,  3 * 86400,
                            20 * 86400, 100 * 86400, 300 * 86400, 370 * 86400};
    for (const double span : spans) {
        SCOPED_TRACE(testing::Message() << span << " s");
        plot.showRange(from, from + qint64(span * 1000));
        plot.replot();
        const QCPRange range = plot.xAxis->range();
        const QVector<double> ticks = plot.xAxis->tickVector();
        const QVector<QString> labels = plot.xAxis->tickVectorLabels();
        ASSERT_EQ(ticks.size(), labels.size());
        QStringList inView;
        for (qsizetype i = 0; i < ticks.size(); ++i) {
            // Only ticks inside the range count toward the two-to-twelve limit; the uniqueness
            // check below covers every tick, including those outside.
            if (range.contains(ticks[i]))
                inView.append(labels[i]);
        }
        EXPECT_GE(inView.size(), 2) << inView.join(u' ').toStdString();
        EXPECT_LE(inView.size(), 12) << inView.join(u' ').toStdString();
        EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size())
            << QStringList(labels.begin(), labels.end()).join(u' ').toStdString();
    }
}

TEST(LogPlot, ShowsGapsShadingMarksLimitAndRunBoundaries) {
    SampleLog log(true);
    const QString limit = QStringLiteral("0.009");
    log.start().linkUp();
    log.reading(QStringLiteral("0.001"), limit, QStringLiteral("pass"));
    log.reading(QStringLiteral("0.002"), limit, QStringLiteral("pass"));
    // Link down, 30 s without rows, link up: the gap the line must break over and the link-down
    // shading must cover.
    log.linkDown().wait(30'000).linkUp();
    log.reading(QStringLiteral("0.010"), limit, QStringLiteral("fail"));
    log.overload(limit, QStringLiteral("fail"));
    log.reading(QStringLiteral("0.003"), limit, QStringLiteral("pass")).stop();
    PlottedLog shown(log);
    LogPlot& plot = shown.plot;
    const LogColumns& columns = shown.columns();

    // The line breaks at the lost link and at the overload.
    const auto breaks =
        std::count_if(plot.currentGraph()->data()->begin(), plot.currentGraph()->data()->end(),
                      [](const QCPGraphData& p) { return std::isnan(p.value); });
    // At least two NaN points: one at the lost link and one at the overload, which has no value to
    // draw.
    EXPECT_GE(breaks, 2);
    // Shading from the link-down row to the link-up row, and for the failing stretch.
    const std::vector<QRect> linkDown = plot.linkDownShading()->rectsInView();
    ASSERT_EQ(linkDown.size(), 1u);
    // Row 4 is the link-down entry and row 5 the link-up after the wait, so the shading spans
    // exactly the gap.
    EXPECT_NEAR(linkDown[0].left(), plot.xAxis->coordToPixel(plotKey(columns.timeMs[4])), 1);
    EXPECT_NEAR(linkDown[0].right(), plot.xAxis->coordToPixel(plotKey(columns.timeMs[5])), 1);
    const std::vector<QRect> failing = plot.failingShading()->rectsInView();
    ASSERT_EQ(failing.size(), 1u);
    // The failing stretch starts at the 10 mA reading in row 6, runs through the overload in row
    // 7, and ends at row 8, the first passing reading. That stretch is the 1.0 s the status line
    // reports.
    EXPECT_NEAR(failing[0].left(), plot.xAxis->coordToPixel(plotKey(columns.timeMs[6])), 1);
    EXPECT_NEAR(failing[0].right(), plot.xAxis->coordToPixel(plotKey(columns.timeMs[8])), 1);
    // One start and one stop line; the limit's line at 9 mA.
    EXPECT_EQ(plot.runStarts()->dataCount(), 1);
    EXPECT_EQ(plot.runStops()->dataCount(), 1);
    EXPECT_DOUBLE_EQ(plot.limitGraph()->data()->at(0)->value, 0.009);
    // The overload's mark along the top.
    const QCPGraph* overloads = plot.overloadMarks();
    ASSERT_EQ(overloads->dataCount(), 1);
    EXPECT_DOUBLE_EQ(overloads->data()->at(0)->key, plotKey(columns.timeMs[7]));
    // The status line counts the failing stretch as one excursion.
    EXPECT_TRUE(plot.statusText().contains(QStringLiteral("1 excursion, 1.0 s above the limit")))
        << plot.statusText().toStdString();
    // Seen from far away, the second above the limit is still a pixel wide.
    plot.showRange(columns.timeMs.front() - 86'400'000, columns.timeMs.back() + 86'400'000);
    ASSERT_EQ(plot.failingShading()->rectsInView().size(), 1u);
    EXPECT_EQ(plot.failingShading()->rectsInView()[0].width(), 1);
}

// A run continued under a clock that was behind and a step back inside it: both runs and
// both sides of the step are drawn, each line in time order, the step is marked, the limit
// is drawn beside each run, and the status line counts every reading once.
TEST(LogPlot, DrawsRunsAndClockStepsThatOverlapInTime) {
    SampleLog log(true);
    const QString limit = QStringLiteral("0.009");
    const QString pass = QStringLiteral("pass");
    log.start().linkUp();
    for (int i = 0; i < 20; ++i)
        log.reading(QStringLiteral("0.001"), limit, pass);
    // Stop, then restart 5 s earlier by the clock, so the second run's times fall inside the
    // first's; the step back below overlaps again within that run.
    log.stop().wait(-5'000).start().linkUp();
    for (int i = 0; i < 10; ++i)
        log.reading(QStringLiteral("0.002"), limit, pass);
    log.stepClock(-3'000);
    for (int i = 0; i < 10; ++i)
        log.reading(QStringLiteral("0.003"), limit, pass);
    log.stop();
    PlottedLog shown(log);
    LogPlot& plot = shown.plot;
    const LogColumns& columns = shown.columns();

    // The plot keeps as many lanes as the columns report, and the overlapping runs need at least
    // two.
    ASSERT_EQ(plot.laneCount(), columns.laneCount);
    ASSERT_GE(plot.laneCount(), 2);
    std::vector<double> drawn;
    for (int lane = 0; lane < plot.laneCount(); ++lane) {
        SCOPED_TRACE(testing::Message() << "lane " << lane);
        const QCPGraph* graph = plot.currentGraph(lane);
        // Within each lane keys never decrease, so no line runs back in time across an overlap.
        EXPECT_TRUE(std::is_sorted(
            graph->data()->begin(), graph->data()->end(),
            [](const QCPGraphData& a, const QCPGraphData& b) { return a.key < b.key; }));
        for (const QCPGraphData& point : *graph->data())
            if (!std::isnan(point.value))
                drawn.push_back(point.value);
        EXPECT_GT(plot.limitGraph(lane)->dataCount(), 0);
    }
    // The value of each run and of each side of the step appears in some lane, so no stretch was
    // hidden by another.
    for (const double value : {0.001, 0.002, 0.003})
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), value), drawn.end()) << value;
    // One mark for the -3 s step and two run starts. The 20 + 10 + 10 readings make the 40 the
    // status line must count, each only once.
    EXPECT_EQ(plot.clockSteps()->dataCount(), 1);
    EXPECT_EQ(plot.runStarts()->dataCount(), 2);
    EXPECT_TRUE(plot.statusText().contains(QStringLiteral("40 readings")))
        << plot.statusText().toStdString();
}

} // namespace
