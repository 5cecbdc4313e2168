#pragma once

#include "viewer/log_columns.h"

#include <limits>
#include <vector>

// What the readings of a time range come to.
struct RangeStatistics {
    qint64 fromMs = 0;
    qint64 toMs = 0;
    qsizetype readings = 0;  // reading rows in the range, overloads and out-of-range included
    qsizetype withValue = 0; // those of them with a current
    double minA = std::numeric_limits<double>::quiet_NaN();
    qint64 minAtMs = 0;
    double maxA = std::numeric_limits<double>::quiet_NaN();
    qint64 maxAtMs = 0;
    double meanA = std::numeric_limits<double>::quiet_NaN(); // of the magnitudes
    bool hasLimit = false;
    // Failing stretches that reach into the range, and how long of the range they cover.
    qsizetype excursions = 0;
    qint64 msAboveLimit = 0;
    // Link-down periods that reach into the range, and the leakage events that have ended and
    // started in it.
    qsizetype linkDowns = 0;
    qsizetype eventsStarted = 0;
};

// The statistics of the time ranges of one log, read from summaries made once, so that a
// range costs the same whether it holds a hundred rows or a million.
//
// A range holds the rows whose time lies in [fromMs, toMs], each counted once however the
// clock stepped. Leakage is judged by its size, so the minimum and the maximum are the
// readings of the smallest and the largest magnitude, each as it was read (sign included)
// with the time it was first read at, and the mean is the mean magnitude of the readings
// with a current. The time above the limit is measured by each run's monotonic clock; a
// failing stretch or a link-down period that a clock step cut in two is counted once.
//
// The rows of each segment are summed up in blocks (the readings, those with a current, the
// sum of their magnitudes, the smallest and the largest), and the blocks in blocks of their
// own, level above level; a range reads the summaries that lie wholly inside it and only the
// rows at its two ends. The failing stretches and the link-down periods are kept in groups
// that run in time order, with the running total of their durations, so that a range finds
// them by a search.
class RangeSummaries {
public:
    // Summarises the log as it is now; the columns must outlive the summaries, and may grow
    // through update().
    void setLog(const LogColumns* columns);
    // Takes in the rows appended to the log since setLog() or the last update().
    void update();

    RangeStatistics statistics(qint64 fromMs, qint64 toMs) const;

private:
    // What a run of rows comes to: the readings, those with a current, the sum of their
    // magnitudes, and the first rows of the smallest and the largest magnitude.
    struct Summary {
        qsizetype readings = 0;
        qsizetype withValue = 0;
        double magnitudeSum = 0;
        double minMagnitude = 0;
        double maxMagnitude = 0;
        qsizetype minRow = -1;
        qsizetype maxRow = -1;

        void addRow(const LogColumns& columns, qsizetype row);
        // Adds what follows in the log: of equal magnitudes, the earlier row stays.
        void add(const Summary& later);
    };

    // The summaries of one segment: level 0 sums up its rows kFanout at a time, each level
    // above the entries of the one below kFanout at a time.
    struct SegmentSummaries {
        qsizetype rows = 0; // rows summed up so far
        std::vector<std::vector<Summary>> levels;
    };

    // Spans (failing stretches, link-down periods) in groups that follow each other in time,
    // with the running totals of their durations and of the spans that go on from the one
    // before.
    struct SpanIndex {
        std::vector<std::size_t> groupStarts;
        std::vector<qint64> durationBefore;
        std::vector<qsizetype> continuedBefore;

        void rebuild(const std::vector<TimeSpan>& spans);
        // Counts the spans that reach into [fromMs, toMs], one cut in two by a clock step
        // once, and adds how long of the range they cover.
        qsizetype count(const std::vector<TimeSpan>& spans, qint64 fromMs, qint64 toMs,
                        qint64* msInRange) const;
    };

    void summariseRows(std::size_t segment);
    Summary summary(std::size_t segment, int level, qsizetype from, qsizetype to) const;

    const LogColumns* columns_ = nullptr;
    std::vector<SegmentSummaries> segments_;
    SpanIndex failing_;
    SpanIndex linkDown_;
    std::vector<qint64> eventStarts_; // in time order
};
