// Fuzz target "log": arbitrary bytes read as a reading log by the viewer's parser: the
// header, the rows, their times and every other field.
//
// Input format: the bytes of a log file, as they lie on disk.
//
// Checks:
// - The file read at once, a byte at a time, and in chunks of uneven sizes (some of them
//   empty) gives the same answer and the same columns: a log read while it is written, in
//   whatever pieces the writes and reads cut it, reads as the finished file does.
// - The columns hold together: one entry per row in each column, and a verdict for each row
//   exactly when the log has the limit columns; no current on a row that is not an "ok"
//   reading, and never an infinite one; the runs cover the rows in order without a gap, a
//   start row always begins a run, and a run is stopped exactly when it ends with a stop
//   row; a limit span lies within one run, begins and ends on reading rows and holds a
//   positive, finite limit; the offset changes begin at row 0 and go forward, each to
//   another offset.
//
// Only LogParser::take and the columns are used, so that the checks hold whatever the
// parser does with a row it cannot read.

#include "fuzz_check.h"
#include "viewer/log_parser.h"

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct ParsedLog {
    bool taken = true; // every take() answered true
    LogColumns columns;
};

// The answer to the whole input, given in chunks of these sizes in turn, the last one
// repeated until the input ends; every size is used at least once.
ParsedLog readInChunks(QByteArrayView bytes, const std::vector<qsizetype>& sizes) {
    LogParser parser;
    bool taken = true;
    for (std::size_t next = 0;; ++next) {
        const qsizetype size = std::min(sizes[std::min(next, sizes.size() - 1)], bytes.size());
        taken = parser.take(bytes.first(size)) && taken;
        bytes = bytes.sliced(size);
        if (bytes.isEmpty() && next + 1 >= sizes.size())
            break;
    }
    return {taken, parser.columns()};
}

// Whether two numbers are the same, NaN for NaN.
bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

template <typename T, typename Same>
bool sameList(const std::vector<T>& a, const std::vector<T>& b, Same same) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i]))
            return false;
    }
    return true;
}

bool sameSpan(const TimeSpan& a, const TimeSpan& b) {
    return a.fromMs == b.fromMs && a.toMs == b.toMs && a.open == b.open &&
           a.durationMs == b.durationMs && a.continued == b.continued;
}

// The first way in which two readings of the same bytes differ; null when they do not.
const char* difference(const ParsedLog& one, const ParsedLog& other) {
    const LogColumns& a = one.columns;
    const LogColumns& b = other.columns;
    if (one.taken != other.taken)
        return "the answer of take()";
    if (a.timeMs != b.timeMs)
        return "the times";
    if (!sameList(a.amperes, b.amperes, sameBits))
        return "the currents";
    if (a.kind != b.kind)
        return "the row kinds";
    if (a.hasLimit != b.hasLimit || a.verdict != b.verdict)
        return "the verdicts";
    if (!sameList(a.runs, b.runs, [](const LogRun& x, const LogRun& y) {
            return x.firstRow == y.firstRow && x.lastRow == y.lastRow && x.stopped == y.stopped;
        }))
        return "the runs";
    if (!sameList(a.linkDown, b.linkDown, sameSpan))
        return "the link-down periods";
    if (!sameList(a.failing, b.failing, sameSpan))
        return "the failing stretches";
    if (!sameList(a.limits, b.limits, [](const LimitSpan& x, const LimitSpan& y) {
            return x.firstRow == y.firstRow && x.lastRow == y.lastRow &&
                   sameBits(x.limitA, y.limitA);
        }))
        return "the limit spans";
    if (!sameList(a.offsets, b.offsets, [](const OffsetChange& x, const OffsetChange& y) {
            return x.row == y.row && x.offsetSeconds == y.offsetSeconds;
        }))
        return "the offset changes";
    if (a.events != b.events)
        return "the events";
    return nullptr;
}

QByteArray rowText(qsizetype row) { return "row " + QByteArray::number(row); }

void checkColumns(const LogColumns& columns) {
    const qsizetype rows = columns.rowCount();
    const auto count = std::size_t(rows);
    if (columns.amperes.size() != count || columns.kind.size() != count)
        broken("the columns differ in length");
    if (columns.verdict.size() != (columns.hasLimit ? count : 0))
        broken("the verdict column does not follow the limit columns");
    for (qsizetype row = 0; row < rows; ++row) {
        const double amperes = columns.amperes[std::size_t(row)];
        if (std::isinf(amperes))
            broken("an infinite current", rowText(row));
        if (columns.kind[std::size_t(row)] != RowKind::Reading && !std::isnan(amperes))
            broken("a current on a row that is not an ok reading", rowText(row));
    }

    // The runs, and the run of each row.
    std::vector<std::size_t> runOf(count, 0);
    qsizetype nextRow = 0;
    for (std::size_t r = 0; r < columns.runs.size(); ++r) {
        const LogRun& run = columns.runs[r];
        if (run.firstRow != nextRow || run.lastRow < run.firstRow || run.lastRow >= rows)
            broken("the runs do not cover the rows in order", rowText(run.firstRow));
        if (run.stopped != (columns.kind[std::size_t(run.lastRow)] == RowKind::Stop))
            broken("a run is stopped exactly when its last row is a stop row",
                   rowText(run.lastRow));
        for (qsizetype row = run.firstRow; row <= run.lastRow; ++row) {
            runOf[std::size_t(row)] = r;
            if (row > run.firstRow && columns.kind[std::size_t(row)] == RowKind::Start)
                broken("a start row inside a run", rowText(row));
        }
        nextRow = run.lastRow + 1;
    }
    if (nextRow != rows)
        broken("the runs do not reach the last row", rowText(nextRow));

    for (const LimitSpan& span : columns.limits) {
        if (span.firstRow < 0 || span.lastRow < span.firstRow || span.lastRow >= rows)
            broken("a limit span outside the rows", rowText(span.firstRow));
        if (runOf[std::size_t(span.firstRow)] != runOf[std::size_t(span.lastRow)])
            broken("a limit span over two runs", rowText(span.firstRow));
        if (!isReading(columns.kind[std::size_t(span.firstRow)]) ||
            !isReading(columns.kind[std::size_t(span.lastRow)]))
            broken("a limit span that does not begin and end on readings", rowText(span.firstRow));
        if (!(span.limitA > 0) || !std::isfinite(span.limitA))
            broken("a limit that is not a positive current", rowText(span.firstRow));
    }

    for (std::size_t i = 0; i < columns.offsets.size(); ++i) {
        const OffsetChange& change = columns.offsets[i];
        const bool inOrder = i == 0
                                 ? change.row == 0
                                 : change.row > columns.offsets[i - 1].row &&
                                       change.offsetSeconds != columns.offsets[i - 1].offsetSeconds;
        if (!inOrder || change.row >= rows)
            broken("the offset changes are not in row order", rowText(change.row));
    }
    if (rows > 0 && columns.offsets.empty())
        broken("rows without an offset");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(data, qsizetype(size));
    const ParsedLog whole = readInChunks(bytes, {bytes.size()});
    checkColumns(whole.columns);

    const ParsedLog byteByByte = readInChunks(bytes, {1});
    if (const char* what = difference(whole, byteByByte))
        broken("read a byte at a time, the log gives other columns", QByteArray(what));
    const ParsedLog uneven = readInChunks(bytes, {0, 7, 1, 0, 2, 31, 3, 130, 5, 64, 13});
    if (const char* what = difference(whole, uneven))
        broken("read in uneven chunks, the log gives other columns", QByteArray(what));
    return 0;
}
