#pragma once

#include "viewer/log_columns.h"
#include "viewer/plot_trace.h"
#include "viewer/range_statistics.h"
#include "viewer/span_cursors.h"

#include "viewer/qcustomplot_header.h"
#include <QTimeZone>

#include <array>
#include <optional>

class CurrentTicker;
class SpanShading;
class TimeTicker;

// A reading log drawn as current over local time: the line breaks wherever the log has no
// current and never joins across a lost link, a new run or a step of the clock, and a
// reading that the line cannot show (alone between two breaks) is a dot; link-down periods
// and failing stretches are shaded, overloads and out-of-range readings are marked along
// the top edge, the limit is a dashed line, and each run's start and stop, and each step
// back of the clock inside a run, are vertical lines. Each run is drawn at the times
// its rows were written, so runs of a log continued under a clock that was behind, and the
// rows after a step back, overlap in time; they are drawn as lines of their own.
//
// The wheel zooms the time axis around the cursor, dragging pans it, dragging with Shift
// zooms to the rectangle drawn, "+", "-" and the arrow keys zoom and pan, and Home shows
// everything. While nothing else is asked for, the current axis fits what is in view.
//
// Two cursors, A and B, mark a span: Ctrl+click places A and Ctrl+right-click B on the
// reading nearest to the click, dragging within kCursorGrabPixels of a cursor moves it,
// "[" and "]" step the cursor placed or moved last to the reading before or after, Z zooms
// to the span and Esc clears both.
// Only what a column of pixels can show is handed to the drawing, so that every redraw
// costs the same whatever the length of the log.
class LogPlot : public QCustomPlot {
    Q_OBJECT

public:
    explicit LogPlot(QWidget* parent = nullptr);

    // Shows a log, all of it. The columns must stay as they are, or grow through
    // logGrew(), while the plot shows them.
    void setLog(const LogColumns* columns);
    // Rows were appended to the log shown. While the plot follows the newest rows (until
    // the user zooms or pans), they are brought into view.
    void logGrew();

    void showEverything();
    void showRange(qint64 fromMs, qint64 toMs);
    // Zooms the time axis by `factor` (below 1 zooms in) around the middle of the view.
    void zoomBy(double factor);
    // Moves the view by a fraction of its width (negative: back in time).
    void panBy(double fraction);

    qint64 viewFromMs() const;
    qint64 viewToMs() const;
    bool followsNewest() const { return followsNewest_; }
    QTimeZone timeZone() const { return zone_; }
    RangeStatistics statisticsInView() const;
    QString statusText() const;
    // The time and the reading of the row nearest the given position, for the readout.
    QString readoutAt(const QPoint& position) const;

    // How near a press must be to a cursor's line to drag the cursor rather than the view.
    static constexpr int kCursorGrabPixels = 4;
    const SpanCursors& cursors() const { return cursors_; }
    // The summaries of the log shown, from which the statistics of any range are read.
    const RangeSummaries& summaries() const { return summaries_; }
    // Places a cursor on the reading nearest to the time.
    void placeCursor(SpanCursor cursor, qint64 ms);
    // Sets A and B on these rows, B as the one moved last.
    void setCursors(qsizetype rowA, qsizetype rowB);
    // Moves the cursor placed or moved last to the reading before (negative) or after.
    void stepCursor(int direction);
    void clearCursors();
    // Shows exactly the span from A to B, when both are placed.
    void zoomToSpan();

    // What the current's lines hold now, as drawn (one per lane of the log, the first for
    // a log whose clock never stepped back), and the shaded spans in view.
    int laneCount() const { return int(lanes_.size()); }
    const QCPGraph* currentGraph(int lane = 0) const { return lanes_[std::size_t(lane)].current; }
    const QCPGraph* limitGraph(int lane = 0) const { return lanes_[std::size_t(lane)].limit; }
    const SpanShading* linkDownShading() const { return linkDownShading_; }
    const SpanShading* failingShading() const { return failingShading_; }
    const QCPGraph* overloadMarks() const { return overloadGraph_; }
    const QCPGraph* runStarts() const { return startGraph_; }
    const QCPGraph* runStops() const { return stopGraph_; }
    const QCPGraph* clockSteps() const { return clockStepGraph_; }
    // Which unit the current axis is labelled in.
    QString currentUnitName() const;

Q_SIGNALS:
    // The range in view changed, by the user or as the log grew.
    void viewChanged();
    void readoutChanged(const QString& text);
    // A cursor was placed, moved or cleared, or another log is shown.
    void cursorsChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The graphs of one lane: the current and the limit above and below zero.
    struct Lane {
        QCPGraph* current = nullptr;
        QCPGraph* limit = nullptr;
        QCPGraph* negativeLimit = nullptr;
    };

    QCPGraph* addLine(QCPAxis* valueAxis, const QPen& pen);
    void addLane();
    void ensureLanes(std::size_t count);
    // Whether the log's times run in order, so that its marks need no sorting.
    bool inTimeOrder() const;
    void timeRangeChanged(const QCPRange& range);
    void zoomToRectangle(const QRect& rect);
    void refreshTrace();
    void fitCurrentAxis();
    void refreshMarkings();
    void refreshTimeAxis();
    void setTimeRange(double fromKey, double toKey);
    int bucketCount() const;
    // The reading row nearest to the time at pixel column x.
    std::optional<qsizetype> readingAt(double x) const;
    qint64 msAt(double x) const;
    // The cursor whose line is within kCursorGrabPixels of pixel column x, the nearer first.
    std::optional<SpanCursor> cursorNear(double x) const;
    void cursorsMoved();
    void refreshCursorItems();

    const LogColumns* columns_ = nullptr;
    QTimeZone zone_ = QTimeZone::systemTimeZone();
    PlotTrace trace_;
    bool followsNewest_ = true;
    bool fitsCurrent_ = true;
    bool settingRange_ = false;

    QSharedPointer<TimeTicker> timeTicker_;
    QSharedPointer<CurrentTicker> currentTicker_;
    QCPAxis* overlayAxis_ = nullptr; // 0 at the bottom, 1 at the top of the plot
    std::vector<Lane> lanes_;
    bool showsNegativeLimit_ = false;
    SpanShading* linkDownShading_ = nullptr;
    SpanShading* failingShading_ = nullptr;
    QCPGraph* isolatedGraph_ = nullptr;
    QCPGraph* overloadGraph_ = nullptr;
    QCPGraph* outOfRangeGraph_ = nullptr;
    QCPGraph* startGraph_ = nullptr;
    QCPGraph* stopGraph_ = nullptr;
    QCPGraph* uncleanEndGraph_ = nullptr;
    QCPGraph* clockStepGraph_ = nullptr;
    QCPItemTracer* cursorMark_ = nullptr;

    RangeSummaries summaries_;
    SpanCursors cursors_;
    // The lines and the labels of A and B.
    std::array<QCPItemStraightLine*, 2> cursorLines_{};
    std::array<QCPItemText*, 2> cursorLabels_{};
    // The cursor being dragged by the mouse.
    std::optional<SpanCursor> draggedCursor_;
};
