#include "viewer/log_plot.h"

#include "viewer/log_time.h"
#include "viewer/plot_text.h"
#include "viewer/span_shading.h"

#include <QContextMenuEvent>

#include <algorithm>
#include <cmath>

// The current axis: ticks at round amperes, labelled in the unit that suits the range.
class CurrentTicker : public QCPAxisTicker {
public:
    void setUnit(const CurrentUnit& unit) { unit_ = unit; }

protected:
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override {
        return QCPAxisTicker::getTickLabel(tick * unit_.perAmpere, locale, formatChar, precision);
    }

private:
    CurrentUnit unit_;
};

// The time axis, in the log's zone: ticks at a step and in a format that never give two
// ticks one label (timeTicksFor()), worked out for each range as it is drawn.
class TimeTicker : public QCPAxisTickerDateTime {
protected:
    double getTickStep(const QCPRange& range) override {
        const QTimeZone zone = timeZone();
        const auto offsetAt = [&zone](double key) {
            return zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(std::llround(key * 1000)));
        };
        const TimeTicks ticks =
            timeTicksFor(range.size(), tickCount(), offsetAt(range.lower) != offsetAt(range.upper));
        setDateTimeFormat(ticks.format);
        return ticks.stepSeconds;
    }
};

namespace {

// The narrowest view: two seconds, a few readings.
constexpr double kMinSpanSeconds = 2;
// Zoom steps of the keys; the wheel zooms by QCustomPlot's own factor per notch.
constexpr double kKeyZoomFactor = 1.5;
constexpr double kKeyPanFraction = 0.25;
// Where the marks of overloads and out-of-range readings sit, as a part of the height.
constexpr double kOverloadMarkHeight = 0.97;
constexpr double kOutOfRangeMarkHeight = 0.93;
// The dot of a reading that the line cannot show, in pixels across.
constexpr double kIsolatedMarkSize = 5;
constexpr double kBreak = std::numeric_limits<double>::quiet_NaN();

const QColor kCurrentColor(0, 84, 166);
const QColor kLimitColor(200, 0, 0);
const QColor kLinkDownShade(128, 128, 128, 70);
const QColor kFailingShade(230, 0, 0, 45);
const QColor kOverloadColor(200, 0, 0);
const QColor kOutOfRangeColor(230, 120, 0);
const QColor kStartColor(0, 140, 60);
const QColor kStopColor(90, 90, 90);
const QColor kUncleanEndColor(230, 120, 0);
const QColor kClockStepColor(140, 60, 170);
const QColor kCursorColors[] = {QColor(0, 140, 150), QColor(190, 40, 140)}; // A, B

double keyOf(const LogColumns& columns, qsizetype row) { return plotKey(columns.timeMs[row]); }

std::size_t indexOf(SpanCursor cursor) { return cursor == SpanCursor::A ? 0 : 1; }

QVector<QCPGraphData> graphData(const std::vector<TracePoint>& points) {
    QVector<QCPGraphData> data;
    data.reserve(qsizetype(points.size()));
    for (const TracePoint& point : points)
        data.append(QCPGraphData(point.key, point.value));
    return data;
}

} // namespace

LogPlot::LogPlot(QWidget* parent) : QCustomPlot(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // The line is drawn as one polyline between breaks rather than segment by segment,
    // several times faster for the thousands of points of a long log.
    setPlottingHint(QCP::phFastPolylines);
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    axisRect()->setRangeDrag(Qt::Horizontal);
    axisRect()->setRangeZoom(Qt::Horizontal);
    axisRect()->setRangeDragAxes(xAxis, nullptr);
    axisRect()->setRangeZoomAxes(xAxis, nullptr);
    setSelectionRectMode(QCP::srmNone);
    connect(selectionRect(), &QCPSelectionRect::accepted, this,
            [this](const QRect& rect, QMouseEvent*) { zoomToRectangle(rect); });

    timeTicker_ = QSharedPointer<TimeTicker>::create();
    xAxis->setTicker(timeTicker_);
    currentTicker_ = QSharedPointer<CurrentTicker>::create();
    yAxis->setTicker(currentTicker_);
    overlayAxis_ = yAxis2;
    overlayAxis_->setRange(0, 1);
    overlayAxis_->setVisible(false);

    const auto boundary = [&](const QColor& color, Qt::PenStyle style) {
        QCPGraph* added = addLine(overlayAxis_, QPen(color, 1.5, style));
        added->setLineStyle(QCPGraph::lsImpulse);
        return added;
    };
    const auto marks = [&](QCPScatterStyle::ScatterShape shape, const QColor& color) {
        QCPGraph* added = addLine(overlayAxis_, Qt::NoPen);
        added->setLineStyle(QCPGraph::lsNone);
        added->setScatterStyle(QCPScatterStyle(shape, color, color, 7));
        return added;
    };
    // Drawn in this order, the shading beneath everything and the marks on top.
    linkDownShading_ = new SpanShading(this, xAxis, kLinkDownShade);
    failingShading_ = new SpanShading(this, xAxis, kFailingShade);
    startGraph_ = boundary(kStartColor, Qt::SolidLine);
    stopGraph_ = boundary(kStopColor, Qt::DashLine);
    uncleanEndGraph_ = boundary(kUncleanEndColor, Qt::DotLine);
    clockStepGraph_ = boundary(kClockStepColor, Qt::DashDotLine);
    addLane();
    // A reading alone between two gaps is a dot in the line's colour, on the line's axis.
    isolatedGraph_ = addLine(yAxis, Qt::NoPen);
    isolatedGraph_->setLineStyle(QCPGraph::lsNone);
    isolatedGraph_->setScatterStyle(
        QCPScatterStyle(QCPScatterStyle::ssDisc, kCurrentColor, kCurrentColor, kIsolatedMarkSize));
    overloadGraph_ = marks(QCPScatterStyle::ssTriangleInverted, kOverloadColor);
    outOfRangeGraph_ = marks(QCPScatterStyle::ssCross, kOutOfRangeColor);

    // The cursor's mark on the top layer, which has a buffer of its own and so is redrawn
    // alone as the mouse moves.
    cursorMark_ = new QCPItemTracer(this);
    cursorMark_->setLayer(QStringLiteral("overlay"));
    cursorMark_->setStyle(QCPItemTracer::tsCircle);
    cursorMark_->setSize(9);
    cursorMark_->setPen(QPen(kCurrentColor, 1.5));
    cursorMark_->position->setAxes(xAxis, yAxis);
    cursorMark_->setVisible(false);

    // The cursors A and B on the same layer: moving one redraws that layer alone.
    for (const SpanCursor cursor : {SpanCursor::A, SpanCursor::B}) {
        const std::size_t at = indexOf(cursor);
        auto* line = new QCPItemStraightLine(this);
        line->setLayer(QStringLiteral("overlay"));
        line->setPen(QPen(kCursorColors[at], 1.5));
        line->point1->setAxes(xAxis, overlayAxis_);
        line->point2->setAxes(xAxis, overlayAxis_);
        line->setVisible(false);
        auto* label = new QCPItemText(this);
        label->setLayer(QStringLiteral("overlay"));
        label->setText(cursor == SpanCursor::A ? QStringLiteral("A") : QStringLiteral("B"));
        label->setColor(kCursorColors[at]);
        label->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setPadding(QMargins(3, 1, 3, 1));
        label->position->setAxes(xAxis, overlayAxis_);
        label->setVisible(false);
        cursorLines_[at] = line;
        cursorLabels_[at] = label;
    }

    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            &LogPlot::timeRangeChanged);
    showEverything();
}

QCPGraph* LogPlot::addLine(QCPAxis* valueAxis, const QPen& pen) {
    QCPGraph* added = addGraph(xAxis, valueAxis);
    added->setPen(pen);
    added->setAdaptiveSampling(false);
    return added;
}

void LogPlot::addLane() {
    Lane lane;
    lane.limit = addLine(yAxis, QPen(kLimitColor, 1.5, Qt::DashLine));
    lane.negativeLimit = addLine(yAxis, QPen(kLimitColor, 1.5, Qt::DashLine));
    // A pen one pixel wide: the raster engine draws it along the line directly, many times
    // faster than a wider one, which it outlines and fills.
    lane.current = addLine(yAxis, QPen(kCurrentColor, 1));
    lanes_.push_back(lane);
}

void LogPlot::ensureLanes(std::size_t count) {
    while (lanes_.size() < count)
        addLane();
}

bool LogPlot::inTimeOrder() const { return !columns_ || columns_->segments.size() <= 1; }

void LogPlot::setLog(const LogColumns* columns) {
    columns_ = columns;
    summaries_.setLog(columns);
    cursors_.clear();
    refreshCursorItems();
    Q_EMIT cursorsChanged();
    refreshMarkings();
    showEverything();
}

void LogPlot::logGrew() {
    summaries_.update();
    refreshMarkings();
    if (followsNewest_) {
        showEverything();
        return;
    }
    refreshTrace();
    replot(rpQueuedReplot);
    Q_EMIT viewChanged();
}

void LogPlot::showEverything() {
    followsNewest_ = true;
    fitsCurrent_ = true;
    double from = 0;
    double to = 0;
    if (columns_ && !columns_->isEmpty()) {
        from = plotKey(columns_->earliestMs);
        to = plotKey(columns_->latestMs);
    } else {
        to = plotKey(QDateTime::currentMSecsSinceEpoch());
        from = to - 3600;
    }
    // A little room on either side, so that the first and the last reading are not drawn
    // on the frame.
    const double margin = std::max(kMinSpanSeconds, to - from) * 0.01;
    setTimeRange(from - margin, to + margin);
    replot(rpQueuedReplot);
}

void LogPlot::showRange(qint64 fromMs, qint64 toMs) {
    followsNewest_ = false;
    fitsCurrent_ = true;
    setTimeRange(plotKey(fromMs), plotKey(toMs));
    replot(rpQueuedReplot);
}

void LogPlot::zoomBy(double factor) {
    xAxis->scaleRange(factor, xAxis->range().center());
    replot(rpQueuedReplot);
}

void LogPlot::panBy(double fraction) {
    xAxis->moveRange(xAxis->range().size() * fraction);
    replot(rpQueuedReplot);
}

qint64 LogPlot::viewFromMs() const { return std::llround(xAxis->range().lower * 1000); }

qint64 LogPlot::viewToMs() const { return std::llround(xAxis->range().upper * 1000); }

RangeStatistics LogPlot::statisticsInView() const {
    if (!columns_)
        return {};
    qint64 from = viewFromMs();
    qint64 to = viewToMs();
    // The range is told as far as the log reaches into it.
    if (!columns_->isEmpty() && from <= columns_->latestMs && to >= columns_->earliestMs) {
        from = std::max(from, columns_->earliestMs);
        to = std::min(to, columns_->latestMs);
    }
    return summaries_.statistics(from, to);
}

QString LogPlot::statusText() const { return rangeStatusText(statisticsInView(), zone_); }

QString LogPlot::currentUnitName() const {
    return currentUnitFor(yAxis->range().lower, yAxis->range().upper).name;
}

std::optional<qsizetype> LogPlot::readingAt(double x) const {
    if (!columns_)
        return std::nullopt;
    return nearestReading(*columns_, std::llround(xAxis->pixelToCoord(x) * 1000));
}

QString LogPlot::readoutAt(const QPoint& position) const {
    const std::optional<qsizetype> row = readingAt(position.x());
    return row ? readoutText(*columns_, *row, zone_) : QString();
}

qint64 LogPlot::msAt(double x) const { return std::llround(xAxis->pixelToCoord(x) * 1000); }

void LogPlot::placeCursor(SpanCursor cursor, qint64 ms) {
    if (columns_ && cursors_.place(*columns_, cursor, ms))
        cursorsMoved();
}

void LogPlot::setCursors(qsizetype rowA, qsizetype rowB) {
    cursors_.set(SpanCursor::A, rowA);
    cursors_.set(SpanCursor::B, rowB);
    cursorsMoved();
}

void LogPlot::stepCursor(int direction) {
    if (columns_ && cursors_.step(*columns_, direction))
        cursorsMoved();
}

void LogPlot::clearCursors() {
    if (cursors_.isEmpty())
        return;
    cursors_.clear();
    cursorsMoved();
}

void LogPlot::zoomToSpan() {
    if (!columns_)
        return;
    if (const auto span = cursors_.spanMs(*columns_))
        showRange(span->first, span->second);
}

std::optional<SpanCursor> LogPlot::cursorNear(double x) const {
    std::optional<SpanCursor> nearest;
    double nearestDistance = kCursorGrabPixels;
    for (const SpanCursor cursor : {SpanCursor::A, SpanCursor::B}) {
        const std::optional<qsizetype> row = cursors_.row(cursor);
        if (!row)
            continue;
        const double distance = std::abs(xAxis->coordToPixel(keyOf(*columns_, *row)) - x);
        if (distance <= nearestDistance) {
            nearest = cursor;
            nearestDistance = distance;
        }
    }
    return nearest;
}

// Draws the cursors where they are now, on their own layer.
void LogPlot::cursorsMoved() {
    refreshCursorItems();
    layer(QStringLiteral("overlay"))->replot();
    Q_EMIT cursorsChanged();
}

void LogPlot::refreshCursorItems() {
    for (const SpanCursor cursor : {SpanCursor::A, SpanCursor::B}) {
        const std::size_t at = indexOf(cursor);
        const std::optional<qsizetype> row = cursors_.row(cursor);
        cursorLines_[at]->setVisible(row.has_value());
        cursorLabels_[at]->setVisible(row.has_value());
        if (!row)
            continue;
        const double key = keyOf(*columns_, *row);
        cursorLines_[at]->point1->setCoords(key, 0);
        cursorLines_[at]->point2->setCoords(key, 1);
        cursorLabels_[at]->position->setCoords(key, 1);
    }
}

void LogPlot::setTimeRange(double fromKey, double toKey) {
    settingRange_ = true;
    xAxis->setRange(fromKey, toKey);
    settingRange_ = false;
}

void LogPlot::timeRangeChanged(const QCPRange& range) {
    // A change that did not come from the plot itself is the user's zoom or pan.
    if (!settingRange_)
        followsNewest_ = false;
    if (range.size() < kMinSpanSeconds) {
        const bool byPlot = settingRange_;
        settingRange_ = true;
        xAxis->setRange(range.center(), kMinSpanSeconds, Qt::AlignCenter);
        settingRange_ = byPlot;
        return; // the range set just now has been dealt with
    }
    refreshTrace();
    Q_EMIT viewChanged();
}

void LogPlot::zoomToRectangle(const QRect& rect) {
    if (rect.width() < 3 || rect.height() < 3)
        return;
    followsNewest_ = false;
    fitsCurrent_ = false;
    const double top = yAxis->pixelToCoord(rect.top());
    const double bottom = yAxis->pixelToCoord(rect.bottom());
    yAxis->setRange(std::min(top, bottom), std::max(top, bottom));
    xAxis->setRange(xAxis->pixelToCoord(rect.left()), xAxis->pixelToCoord(rect.right()));
    refreshTrace(); // the unit of the current axis follows the new range even when x did not move
    replot(rpQueuedReplot);
}

int LogPlot::bucketCount() const {
    const int pixels = axisRect()->width() > 0 ? axisRect()->width() : width();
    return std::max(1, int(std::ceil(pixels * devicePixelRatioF())));
}

void LogPlot::refreshTrace() {
    trace_ = columns_ ? plotTrace(*columns_, viewFromMs(), viewToMs(), bucketCount()) : PlotTrace();
    ensureLanes(trace_.lines.size());
    for (std::size_t lane = 0; lane < lanes_.size(); ++lane) {
        if (lane < trace_.lines.size())
            lanes_[lane].current->data()->set(graphData(trace_.lines[lane]), true);
        else
            lanes_[lane].current->data()->clear();
    }
    const auto markData = [](const std::vector<double>& keys, double height) {
        QVector<QCPGraphData> data;
        data.reserve(qsizetype(keys.size()));
        for (const double key : keys)
            data.append(QCPGraphData(key, height));
        return data;
    };
    isolatedGraph_->data()->set(graphData(trace_.isolated), inTimeOrder());
    overloadGraph_->data()->set(markData(trace_.overloadKeys, kOverloadMarkHeight), inTimeOrder());
    outOfRangeGraph_->data()->set(markData(trace_.outOfRangeKeys, kOutOfRangeMarkHeight),
                                  inTimeOrder());
    if (fitsCurrent_)
        fitCurrentAxis();
    const CurrentUnit unit = currentUnitFor(yAxis->range().lower, yAxis->range().upper);
    currentTicker_->setUnit(unit);
    yAxis->setLabel(QStringLiteral("Current (%1)").arg(unit.name));
    refreshTimeAxis();
}

void LogPlot::fitCurrentAxis() {
    double low = trace_.minA;
    double high = trace_.maxA;
    if (std::isnan(low)) {
        low = 0;
        high = 0.001;
    }
    // A limit in force in the view stays in sight.
    if (columns_) {
        const qint64 from = viewFromMs();
        const qint64 to = viewToMs();
        for (const LimitSpan& limit : columns_->limits) {
            if (columns_->timeMs[limit.lastRow] < from || columns_->timeMs[limit.firstRow] > to)
                continue;
            high = std::max(high, limit.limitA);
            if (showsNegativeLimit_)
                low = std::min(low, -limit.limitA);
        }
    }
    const double span = high - low;
    const double margin = span > 0 ? span * 0.08 : std::max(std::abs(high) * 0.1, 1e-4);
    yAxis->setRange(low - margin, high + margin);
}

void LogPlot::refreshTimeAxis() {
    const double span = xAxis->range().size();
    const qint64 from = viewFromMs();
    timeTicker_->setTimeZone(zone_);
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(from, zone_);
    const QString zoneName = start.timeZoneAbbreviation();
    xAxis->setLabel(
        span > 12 * 3600
            ? QStringLiteral("Time (%1)").arg(zoneName)
            : QStringLiteral("Time on %1 (%2)").arg(start.date().toString(Qt::ISODate), zoneName));
}

void LogPlot::refreshMarkings() {
    linkDownShading_->setSpans(columns_ ? &columns_->linkDown : nullptr, inTimeOrder());
    failingShading_->setSpans(columns_ ? &columns_->failing : nullptr, inTimeOrder());
    if (!columns_) {
        for (QCPGraph* each : {startGraph_, stopGraph_, uncleanEndGraph_, clockStepGraph_})
            each->data()->clear();
        for (const Lane& lane : lanes_) {
            lane.limit->data()->clear();
            lane.negativeLimit->data()->clear();
        }
        return;
    }
    const LogColumns& log = *columns_;
    zone_ = logTimeZone(log);

    QVector<QCPGraphData> starts;
    QVector<QCPGraphData> stops;
    QVector<QCPGraphData> uncleanEnds;
    for (std::size_t i = 0; i < log.runs.size(); ++i) {
        const LogRun& run = log.runs[i];
        if (log.kind[run.firstRow] == RowKind::Start)
            starts.append(QCPGraphData(keyOf(log, run.firstRow), 1));
        if (run.stopped)
            stops.append(QCPGraphData(keyOf(log, run.lastRow), 1));
        else if (i + 1 < log.runs.size())
            uncleanEnds.append(QCPGraphData(keyOf(log, run.lastRow), 1));
    }
    QVector<QCPGraphData> steps;
    for (const qsizetype row : log.clockSteps)
        steps.append(QCPGraphData(keyOf(log, row), 1));
    startGraph_->data()->set(starts, inTimeOrder());
    stopGraph_->data()->set(stops, inTimeOrder());
    uncleanEndGraph_->data()->set(uncleanEnds, inTimeOrder());
    clockStepGraph_->data()->set(steps, inTimeOrder());

    // Each limit span lies in one segment and is drawn on its lane, so that the lane's
    // line stays in time order.
    ensureLanes(std::size_t(std::max(1, log.laneCount)));
    std::vector<QVector<QCPGraphData>> limits(lanes_.size());
    std::vector<QVector<QCPGraphData>> negativeLimits(lanes_.size());
    for (const LimitSpan& limit : log.limits) {
        const std::size_t lane = std::size_t(limit.lane);
        for (const qsizetype row : {limit.firstRow, limit.lastRow}) {
            limits[lane].append(QCPGraphData(keyOf(log, row), limit.limitA));
            negativeLimits[lane].append(QCPGraphData(keyOf(log, row), -limit.limitA));
        }
        limits[lane].append(QCPGraphData(keyOf(log, limit.lastRow), kBreak));
        negativeLimits[lane].append(QCPGraphData(keyOf(log, limit.lastRow), kBreak));
    }
    // The negative limit matters only where the current goes negative.
    showsNegativeLimit_ =
        std::any_of(log.amperes.begin(), log.amperes.end(), [](double a) { return a < 0; });
    for (std::size_t lane = 0; lane < lanes_.size(); ++lane) {
        lanes_[lane].limit->data()->set(limits[lane], true);
        lanes_[lane].negativeLimit->data()->set(negativeLimits[lane], true);
        lanes_[lane].negativeLimit->setVisible(showsNegativeLimit_);
    }
}

void LogPlot::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Up:
        zoomBy(1 / kKeyZoomFactor);
        break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
    case Qt::Key_Down:
        zoomBy(kKeyZoomFactor);
        break;
    case Qt::Key_Left:
        panBy(-kKeyPanFraction);
        break;
    case Qt::Key_Right:
        panBy(kKeyPanFraction);
        break;
    case Qt::Key_Home:
        showEverything();
        break;
    case Qt::Key_BracketLeft:
        stepCursor(-1);
        break;
    case Qt::Key_BracketRight:
        stepCursor(1);
        break;
    case Qt::Key_Z:
        zoomToSpan();
        break;
    case Qt::Key_Escape:
        clearCursors();
        break;
    default:
        QCustomPlot::keyPressEvent(event);
        return;
    }
    event->accept();
}

void LogPlot::mousePressEvent(QMouseEvent* event) {
    // Ctrl places a cursor, A with the left button and B with the right, and drags it while
    // the button is held; a plain drag that starts on a cursor's line moves the cursor.
    const double x = event->position().x();
    std::optional<SpanCursor> cursor;
    if (columns_ && event->modifiers() == Qt::ControlModifier) {
        if (event->button() == Qt::LeftButton)
            cursor = SpanCursor::A;
        else if (event->button() == Qt::RightButton)
            cursor = SpanCursor::B;
        if (cursor)
            placeCursor(*cursor, msAt(x));
    } else if (columns_ && event->modifiers() == Qt::NoModifier &&
               event->button() == Qt::LeftButton) {
        cursor = cursorNear(x);
    }
    if (cursor) {
        draggedCursor_ = cursor;
        event->accept();
        return;
    }
    // Shift turns a drag into a rectangle to zoom to; a plain drag pans.
    setSelectionRectMode(event->modifiers().testFlag(Qt::ShiftModifier) ? QCP::srmCustom
                                                                        : QCP::srmNone);
    QCustomPlot::mousePressEvent(event);
}

void LogPlot::mouseMoveEvent(QMouseEvent* event) {
    QCustomPlot::mouseMoveEvent(event);
    if (!columns_)
        return;
    if (draggedCursor_)
        placeCursor(*draggedCursor_, msAt(event->position().x()));
    // A cursor's line that a press would take is shown so.
    setCursor(draggedCursor_ || cursorNear(event->position().x()) ? Qt::SizeHorCursor
                                                                  : Qt::ArrowCursor);
    const std::optional<qsizetype> row = readingAt(event->position().x());
    const bool hasValue = row && !std::isnan(columns_->amperes[*row]);
    cursorMark_->setVisible(hasValue);
    if (hasValue)
        cursorMark_->position->setCoords(keyOf(*columns_, *row), columns_->amperes[*row]);
    layer(QStringLiteral("overlay"))->replot();
    Q_EMIT readoutChanged(row ? readoutText(*columns_, *row, zone_) : QString());
}

void LogPlot::mouseReleaseEvent(QMouseEvent* event) {
    if (draggedCursor_) {
        draggedCursor_.reset();
        event->accept();
        return;
    }
    QCustomPlot::mouseReleaseEvent(event);
}

bool LogPlot::event(QEvent* event) {
    // Ctrl+right-click places B, and opens no menu.
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->modifiers().testFlag(Qt::ControlModifier)) {
        event->accept();
        return true;
    }
    return QCustomPlot::event(event);
}

void LogPlot::resizeEvent(QResizeEvent* event) {
    QCustomPlot::resizeEvent(event);
    refreshTrace();
}
