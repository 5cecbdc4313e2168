#include "viewer/log_parser.h"

#include "viewer/log_time.h"

#include <QList>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// No row of a log comes near this; a longer line means a file of another kind, which is
// not held in memory line by line.
constexpr qsizetype kLongestLine = 1024;

// Longer than any run lasts (a century), and short enough to count in milliseconds.
constexpr double kLongestElapsedS = 100.0 * 366 * 24 * 3600;

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// The fields of a row by their column.
enum Field {
    Time = int(LogColumn::Time),
    Elapsed = int(LogColumn::ElapsedS),
    ReadingField = int(LogColumn::Reading),
    Unit = int(LogColumn::Unit),
    Mode = int(LogColumn::Mode),
    Amperes = int(LogColumn::Amperes),
    Status = int(LogColumn::Status),
    LimitA = int(LogColumn::LimitA),
    VerdictText = int(LogColumn::Verdict),
};

using Fields = std::array<QByteArrayView, kLimitLogColumnCount + 1>;

// Splits a line without quotes at its commas. Returns the number of fields, or one more
// than the fields can hold when there are too many.
int splitPlain(QByteArrayView line, Fields& fields) {
    // One pass over the bytes: a search per field costs more than the few bytes it skips.
    int count = 0;
    const char* from = line.data();
    const char* const end = line.data() + line.size();
    for (const char* at = from; count < int(fields.size()); ++at) {
        if (at != end && *at != ',')
            continue;
        fields[count++] = QByteArrayView(from, at - from);
        if (at == end)
            return count;
        from = at + 1;
    }
    return count;
}

// Splits a line as RFC 4180 has it, quoted fields unquoted into `storage`. Returns the
// number of fields, or -1 when a quote is out of place.
int splitQuoted(QByteArrayView line, Fields& fields, QList<QByteArray>& storage) {
    storage.clear();
    QByteArray field;
    qsizetype i = 0;
    while (true) {
        field.clear();
        if (i < line.size() && line[i] == '"') {
            ++i;
            while (true) {
                if (i >= line.size())
                    return -1;
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
            if (i < line.size() && line[i] != ',')
                return -1;
        } else {
            while (i < line.size() && line[i] != ',') {
                if (line[i] == '"')
                    return -1;
                field += line[i++];
            }
        }
        storage.append(field);
        if (i >= line.size())
            break;
        ++i; // the comma
    }
    const int count = int(std::min<qsizetype>(storage.size(), qsizetype(fields.size())));
    for (int f = 0; f < count; ++f)
        fields[f] = storage[f];
    return int(storage.size());
}

std::optional<double> number(QByteArrayView text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.isEmpty() || error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString quoted(QByteArrayView text) {
    constexpr qsizetype kLongest = 40;
    if (text.size() <= kLongest)
        return QStringLiteral("\"%1\"").arg(QString::fromUtf8(text));
    return QStringLiteral("\"%1…\"").arg(QString::fromUtf8(text.first(kLongest)));
}

} // namespace

bool LogParser::take(QByteArrayView bytes) {
    if (failed())
        return false;
    while (!bytes.isEmpty()) {
        const qsizetype end = bytes.indexOf('\n');
        if (end < 0)
            return hold(bytes);
        const QByteArrayView line = bytes.first(end);
        bytes = bytes.sliced(end + 1);
        bool read = true;
        if (pending_.isEmpty() && !discarding_ && !lineDamaged_ && !line.contains('\0')) {
            read = takeLine(line);
        } else if (!hold(line)) {
            return false;
        } else if (discarding_) {
            skip(QStringLiteral("the row is far too long for a log row"));
        } else {
            read = takeLine(pending_);
        }
        dropPending();
        if (!read)
            return false;
        ++line_;
    }
    return true;
}

// Keeps the bytes of a line not ended yet. NUL bytes are damage: what comes before the last
// of them is dropped, so that a run of them never fills the memory, and the line is
// counted as a skipped row when it ends.
bool LogParser::hold(QByteArrayView bytes) {
    heldBytes_ += bytes.size();
    if (const qsizetype nul = bytes.lastIndexOf('\0'); nul >= 0) {
        if (!headerRead_)
            return fail(QStringLiteral("not a Galvora log"));
        pending_.clear();
        discarding_ = false;
        lineDamaged_ = true;
        bytes = bytes.sliced(nul + 1);
    }
    if (discarding_)
        return true;
    pending_.append(bytes);
    if (pending_.size() > kLongestLine + 1) {
        if (!headerRead_)
            return fail(QStringLiteral("not a Galvora log"));
        pending_.clear();
        discarding_ = true;
    }
    return true;
}

void LogParser::dropPending() {
    pending_.clear();
    heldBytes_ = 0;
    discarding_ = false;
    lineDamaged_ = false;
}

void LogParser::reserveRows(qsizetype rows) {
    columns_.timeMs.reserve(rows);
    columns_.elapsedMs.reserve(rows);
    columns_.amperes.reserve(rows);
    columns_.kind.reserve(rows);
    if (columns_.hasLimit)
        columns_.verdict.reserve(rows);
}

bool LogParser::takeLine(QByteArrayView line) {
    if (line.endsWith('\r'))
        line.chop(1);
    if (!headerRead_)
        return readHeader(line);
    if (lineDamaged_) {
        skip(QStringLiteral("the row holds NUL bytes"));
        if (line.isEmpty())
            return true;
    }
    if (line.size() > kLongestLine) {
        skip(QStringLiteral("the row is far too long for a log row"));
        return true;
    }
    if (const QString reason = readRow(line); !reason.isEmpty())
        skip(reason);
    return true;
}

void LogParser::skip(const QString& reason) {
    if (skippedRows_++ == 0) {
        firstSkippedLine_ = line_;
        firstSkipReason_ = reason;
    }
}

bool LogParser::readHeader(QByteArrayView line) {
    // A byte order mark is not what the log writes, but an editor may have added one.
    if (line.startsWith("\xEF\xBB\xBF"))
        line = line.sliced(3);
    const QString header = QString::fromUtf8(line);
    if (header == readingLogHeader(false)) {
        fieldCount_ = kLogColumnCount;
    } else if (header == readingLogHeader(true)) {
        fieldCount_ = kLimitLogColumnCount;
        columns_.hasLimit = true;
    } else {
        return fail(QStringLiteral("not a Galvora log: the first line is not the header of a "
                                   "reading log"));
    }
    headerRead_ = true;
    return true;
}

QString LogParser::readRow(QByteArrayView line) {
    Fields fields;
    QList<QByteArray> storage;
    const int count =
        line.contains('"') ? splitQuoted(line, fields, storage) : splitPlain(line, fields);
    if (count < 0)
        return QStringLiteral("a quote is out of place");
    if (count > fieldCount_)
        return QStringLiteral("the row has more fields than the header's %1").arg(fieldCount_);
    if (count < fieldCount_)
        return QStringLiteral("the row has %1 fields where the header has %2")
            .arg(count)
            .arg(fieldCount_);

    const std::optional<LogTime> time = parseLogTime(fields[Time]);
    if (!time)
        return QStringLiteral("the time %1 is not an ISO 8601 time with an offset")
            .arg(quoted(fields[Time]));
    const std::optional<double> elapsed = number(fields[Elapsed]);
    if (!elapsed || *elapsed < 0 || *elapsed > kLongestElapsedS)
        return QStringLiteral("the elapsed time %1 is not a number of seconds")
            .arg(quoted(fields[Elapsed]));
    const std::optional<RowKind> kind = logRowKindOf(fields[Status]);
    if (!kind)
        return QStringLiteral("the status %1 is not one a log writes").arg(quoted(fields[Status]));

    const bool reading = isReading(*kind);
    if (!reading) {
        for (const Field field : {ReadingField, Unit, Mode, Amperes})
            if (!fields[field].isEmpty())
                return QStringLiteral("a %1 row carries a reading")
                    .arg(QString::fromLatin1(fields[Status]));
    } else {
        if (fields[Mode] != "AC" && fields[Mode] != "DC")
            return QStringLiteral("the mode %1 is neither AC nor DC").arg(quoted(fields[Mode]));
        if (!fields[Unit].isEmpty() && fields[Unit] != "A" && fields[Unit] != "mA")
            return QStringLiteral("the unit %1 is neither A nor mA").arg(quoted(fields[Unit]));
        if (*kind != RowKind::Reading && !fields[Amperes].isEmpty())
            return QStringLiteral("an %1 reading carries a current")
                .arg(QString::fromLatin1(fields[Status]));
    }
    double amperes = kNoValue;
    if (!fields[Amperes].isEmpty()) {
        const std::optional<double> value = number(fields[Amperes]);
        if (!value)
            return QStringLiteral("the current %1 is not a number of amperes")
                .arg(quoted(fields[Amperes]));
        amperes = *value;
    }

    RowVerdict verdict = RowVerdict::None;
    double limitA = kNoValue;
    if (columns_.hasLimit) {
        const bool hasLimit = !fields[LimitA].isEmpty();
        if (hasLimit && fields[LimitA] == lastLimitText_) {
            // A run writes the same limit on every reading: its text is read once.
            limitA = lastLimitA_;
        } else if (hasLimit) {
            const std::optional<double> value = number(fields[LimitA]);
            if (!value || *value <= 0)
                return QStringLiteral("the limit %1 is not a current in amperes")
                    .arg(quoted(fields[LimitA]));
            limitA = *value;
            lastLimitText_ = fields[LimitA].toByteArray();
            lastLimitA_ = limitA;
        }
        if (fields[VerdictText] == "pass")
            verdict = RowVerdict::Pass;
        else if (fields[VerdictText] == "fail")
            verdict = RowVerdict::Fail;
        else if (!fields[VerdictText].isEmpty())
            return QStringLiteral("the verdict %1 is neither pass nor fail")
                .arg(quoted(fields[VerdictText]));
        if (!reading && (!std::isnan(limitA) || verdict != RowVerdict::None))
            return QStringLiteral("a %1 row carries a limit or a verdict")
                .arg(QString::fromLatin1(fields[Status]));
        if (verdict != RowVerdict::None && std::isnan(limitA))
            return QStringLiteral("the row has a verdict but no limit");
    }
    const qint64 elapsedMs = std::llround(*elapsed * 1000);
    EventReading event;
    event.time = fields[Time];
    event.msSinceEpoch = time->msSinceEpoch;
    event.monotonicMs = elapsedMs;
    if (verdict != RowVerdict::None)
        event.verdict = verdict == RowVerdict::Fail ? Verdict::Fail : Verdict::Pass;
    if (*kind == RowKind::Overload)
        event.magnitude = std::numeric_limits<double>::infinity();
    else if (!std::isnan(amperes))
        event.magnitude = std::abs(amperes);
    event.reading = fields[ReadingField];
    event.unit = fields[Unit];
    event.mode = fields[Mode];
    event.amperes = fields[Amperes];
    if (columns_.hasLimit)
        event.limitA = fields[LimitA];
    addRow(time->msSinceEpoch, elapsedMs, time->offsetSeconds, amperes, *kind, verdict, limitA,
           event);
    return {};
}

bool LogParser::fail(const QString& reason) {
    error_ = reason;
    errorLine_ = line_;
    dropPending();
    return false;
}

void LogParser::addRow(qint64 timeMs, qint64 elapsedMs, int offsetSeconds, double amperes,
                       RowKind kind, RowVerdict verdict, double limitA, const EventReading& event) {
    RowPlace place;
    place.row = columns_.rowCount();
    place.timeMs = timeMs;
    place.elapsedMs = elapsedMs;
    place.newRun = columns_.runs.empty() || kind == RowKind::Start || columns_.runs.back().stopped;
    place.newSegment = !columns_.isEmpty() && timeMs < columns_.timeMs.back();

    columns_.timeMs.push_back(timeMs);
    columns_.elapsedMs.push_back(elapsedMs);
    columns_.amperes.push_back(amperes);
    columns_.kind.push_back(kind);
    if (columns_.hasLimit)
        columns_.verdict.push_back(verdict);
    if (columns_.offsets.empty() || columns_.offsets.back().offsetSeconds != offsetSeconds)
        columns_.offsets.push_back({place.row, offsetSeconds});
    trackSegment(place);
    // The failing stretch and the link-down period look at the run the row belongs to
    // before a start row opens the next one.
    trackFailing(place, verdict);
    trackEvents(place, kind, event);
    trackLinkDown(place, kind);
    trackRun(place.row, kind);
    trackLimit(place, kind, limitA);
    lastElapsedMs_ = elapsedMs;
}

void LogParser::trackSegment(const RowPlace& place) {
    const qint64 time = place.timeMs;
    if (place.row == 0) {
        columns_.earliestMs = columns_.latestMs = time;
    } else {
        columns_.earliestMs = std::min(columns_.earliestMs, time);
        columns_.latestMs = std::max(columns_.latestMs, time);
    }
    std::vector<TimeSegment>& segments = columns_.segments;
    if (!segments.empty() && !place.newSegment) {
        segments.back().lastRow = place.row;
        laneEnds_[std::size_t(segments.back().lane)] = time;
        return;
    }
    if (place.newSegment && !place.newRun)
        columns_.clockSteps.push_back(place.row);
    // The first lane that ends before the segment begins; the segments of a lane never
    // overlap, so a lane is drawn as one line.
    const auto free =
        std::find_if(laneEnds_.begin(), laneEnds_.end(), [time](qint64 end) { return end < time; });
    const int lane = int(free - laneEnds_.begin());
    if (free == laneEnds_.end())
        laneEnds_.push_back(time);
    else
        *free = time;
    columns_.laneCount = int(laneEnds_.size());
    segments.push_back({place.row, place.row, lane});
}

void LogParser::trackRun(qsizetype row, RowKind kind) {
    std::vector<LogRun>& runs = columns_.runs;
    // Rows after a stop row without a start row of their own are a run of their own too.
    if (runs.empty() || kind == RowKind::Start || runs.back().stopped) {
        runs.push_back({row, row, kind == RowKind::Stop});
        limitOpen_ = false;
        return;
    }
    runs.back().lastRow = row;
    runs.back().stopped = kind == RowKind::Stop;
}

// Within a run, a span lasts as long as the run's elapsed time says. A span that reaches
// over a step of the clock ends in its segment with the row before the step and, while it
// lasts, goes on in the new segment from the row after it.
void LogParser::trackLinkDown(const RowPlace& place, RowKind kind) {
    std::vector<TimeSpan>& spans = columns_.linkDown;
    const bool open = !spans.empty() && spans.back().open;
    if (kind == RowKind::Start) {
        // The run before ended while the link was down: the period ends with its last row.
        if (open)
            spans.back().open = false;
        return;
    }
    const bool ends = kind == RowKind::LinkUp || kind == RowKind::Stop;
    if (open && place.newSegment) {
        spans.back().open = false;
        if (ends) {
            spans.back().durationMs = std::max<qint64>(0, place.elapsedMs - linkDownFromElapsedMs_);
            return;
        }
        linkDownFromElapsedMs_ = lastElapsedMs_;
        spans.push_back({place.timeMs, place.timeMs, 0, true, true});
    } else if (!open) {
        if (kind != RowKind::LinkDown)
            return;
        linkDownFromElapsedMs_ = place.elapsedMs;
        spans.push_back({place.timeMs, place.timeMs, 0, true, false});
    }
    TimeSpan& span = spans.back();
    span.toMs = place.timeMs;
    span.durationMs = std::max<qint64>(0, place.elapsedMs - linkDownFromElapsedMs_);
    span.open = !ends;
}

void LogParser::trackLimit(const RowPlace& place, RowKind kind, double limitA) {
    if (place.newSegment)
        limitOpen_ = false;
    if (!isReading(kind))
        return;
    if (std::isnan(limitA)) {
        limitOpen_ = false;
        return;
    }
    std::vector<LimitSpan>& limits = columns_.limits;
    if (limitOpen_ && limits.back().limitA == limitA) {
        limits.back().lastRow = place.row;
        return;
    }
    limits.push_back({place.row, place.row, limitA, columns_.segments.back().lane});
    limitOpen_ = true;
}

void LogParser::trackFailing(const RowPlace& place, RowVerdict verdict) {
    std::vector<TimeSpan>& spans = columns_.failing;
    const bool open = !spans.empty() && spans.back().open;
    const bool fails = verdict == RowVerdict::Fail;
    if (open && place.newRun) {
        // The run before ended with the failing reading itself.
        spans.back().open = false;
    } else if (open && place.newSegment) {
        spans.back().open = false;
        if (!fails) {
            spans.back().durationMs = std::max<qint64>(0, place.elapsedMs - failingFromElapsedMs_);
            return;
        }
        failingFromElapsedMs_ = lastElapsedMs_;
        spans.push_back({place.timeMs, place.timeMs, 0, true, true});
    } else if (open) {
        // The stretch lasts to the row that ends it.
        spans.back().toMs = place.timeMs;
        spans.back().durationMs = std::max<qint64>(0, place.elapsedMs - failingFromElapsedMs_);
        spans.back().open = fails;
        return;
    }
    if (!fails)
        return;
    if (spans.empty() || !spans.back().open) {
        failingFromElapsedMs_ = place.elapsedMs;
        spans.push_back({place.timeMs, place.timeMs, 0, true, false});
    }
    spans.back().toMs = place.timeMs;
    spans.back().durationMs = std::max<qint64>(0, place.elapsedMs - failingFromElapsedMs_);
}

// The events are found as the run found them. A run that a crash cut off, with an event
// under way, ends that event at its last failing reading.
void LogParser::trackEvents(const RowPlace& place, RowKind kind, const EventReading& event) {
    if (!columns_.hasLimit)
        return;
    const auto keep = [this](std::optional<LeakageEvent> ended) {
        if (ended)
            columns_.events.push_back(std::move(*ended));
    };
    if (place.newRun && events_.openEvent())
        keep(events_.stop(events_.openEvent()->end));
    const auto eventTime = [&] {
        return EventTime{event.time.toString(), event.msSinceEpoch, event.monotonicMs};
    };
    switch (kind) {
    case RowKind::Reading:
    case RowKind::Overload:
    case RowKind::OutOfRange:
        keep(events_.addReading(event));
        break;
    case RowKind::LinkDown:
        if (events_.openEvent())
            keep(events_.linkDown(eventTime()));
        break;
    case RowKind::Stop:
        if (events_.openEvent())
            keep(events_.stop(eventTime()));
        break;
    case RowKind::LinkUp:
    case RowKind::Start:
        break;
    }
}
