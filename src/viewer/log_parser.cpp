#include "viewer/log_parser.h"

#include "viewer/log_time.h"

#include <QList>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr QByteArrayView kHeader = "time,elapsed_s,reading,unit,mode,amperes,status";
constexpr QByteArrayView kLimitColumns = ",limit_a,verdict";
constexpr int kFieldCount = 7;
constexpr int kLimitFieldCount = 9;
// No row of a log comes near this; a longer line means a file of another kind, which is
// not held in memory line by line.
constexpr qsizetype kLongestLine = 1024;

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

enum Field { Time, Elapsed, Reading, Unit, Mode, Amperes, Status, LimitA, VerdictText };

struct StatusName {
    QByteArrayView text;
    RowKind kind;
};
constexpr StatusName kStatusNames[] = {
    {"ok", RowKind::Reading},
    {"overload", RowKind::Overload},
    {"out-of-range", RowKind::OutOfRange},
    {"link-up", RowKind::LinkUp},
    {"link-down", RowKind::LinkDown},
    {"start", RowKind::Start},
    {"stop", RowKind::Stop},
};

using Fields = std::array<QByteArrayView, kLimitFieldCount + 1>;

// Splits a line without quotes at its commas. Returns the number of fields, or one more
// than the fields can hold when there are too many.
int splitPlain(QByteArrayView line, Fields& fields) {
    int count = 0;
    qsizetype from = 0;
    while (count < int(fields.size())) {
        const qsizetype comma = line.indexOf(',', from);
        fields[count++] = line.sliced(from, (comma < 0 ? line.size() : comma) - from);
        if (comma < 0)
            return count;
        from = comma + 1;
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

std::optional<RowKind> rowKind(QByteArrayView status) {
    for (const StatusName& name : kStatusNames) {
        if (name.text == status)
            return name.kind;
    }
    return std::nullopt;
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
        if (end < 0) {
            pending_.append(bytes);
            if (pending_.size() > kLongestLine)
                return fail(headerRead_ ? QStringLiteral("the row is far too long for a log row")
                                        : QStringLiteral("not a Galvora log"));
            return true;
        }
        QByteArrayView line = bytes.first(end);
        bytes = bytes.sliced(end + 1);
        bool read = false;
        if (pending_.isEmpty()) {
            read = takeLine(line);
        } else {
            pending_.append(line);
            read = takeLine(pending_);
            pending_.clear();
        }
        if (!read)
            return false;
    }
    return true;
}

void LogParser::reserveRows(qsizetype rows) {
    columns_.timeMs.reserve(rows);
    columns_.amperes.reserve(rows);
    columns_.kind.reserve(rows);
    if (columns_.hasLimit)
        columns_.verdict.reserve(rows);
}

bool LogParser::takeLine(QByteArrayView line) {
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.size() > kLongestLine)
        return fail(headerRead_ ? QStringLiteral("the row is far too long for a log row")
                                : QStringLiteral("not a Galvora log"));
    const bool read = headerRead_ ? readRow(line) : readHeader(line);
    if (read)
        ++line_;
    return read;
}

bool LogParser::readHeader(QByteArrayView line) {
    // A byte order mark is not what the log writes, but an editor may have added one.
    if (line.startsWith("\xEF\xBB\xBF"))
        line = line.sliced(3);
    if (line == kHeader) {
        fieldCount_ = kFieldCount;
    } else if (line.startsWith(kHeader) && line.sliced(kHeader.size()) == kLimitColumns) {
        fieldCount_ = kLimitFieldCount;
        columns_.hasLimit = true;
    } else {
        return fail(QStringLiteral("not a Galvora log: the first line is not the header of a "
                                   "reading log"));
    }
    headerRead_ = true;
    return true;
}

bool LogParser::readRow(QByteArrayView line) {
    Fields fields;
    QList<QByteArray> storage;
    const int count =
        line.contains('"') ? splitQuoted(line, fields, storage) : splitPlain(line, fields);
    if (count < 0)
        return fail(QStringLiteral("a quote is out of place"));
    if (count > fieldCount_)
        return fail(
            QStringLiteral("the row has more fields than the header's %1").arg(fieldCount_));
    if (count < fieldCount_)
        return fail(QStringLiteral("the row has %1 fields where the header has %2")
                        .arg(count)
                        .arg(fieldCount_));

    const std::optional<LogTime> time = parseLogTime(fields[Time]);
    if (!time)
        return fail(QStringLiteral("the time %1 is not an ISO 8601 time with an offset")
                        .arg(quoted(fields[Time])));
    if (!columns_.isEmpty() && time->msSinceEpoch < columns_.timeMs.back())
        return fail(QStringLiteral("the time %1 is earlier than the row before it")
                        .arg(quoted(fields[Time])));
    const std::optional<double> elapsed = number(fields[Elapsed]);
    if (!elapsed || *elapsed < 0)
        return fail(QStringLiteral("the elapsed time %1 is not a number of seconds")
                        .arg(quoted(fields[Elapsed])));
    const std::optional<RowKind> kind = rowKind(fields[Status]);
    if (!kind)
        return fail(
            QStringLiteral("the status %1 is not one a log writes").arg(quoted(fields[Status])));

    const bool reading = isReading(*kind);
    if (!reading) {
        for (const Field field : {Reading, Unit, Mode, Amperes})
            if (!fields[field].isEmpty())
                return fail(QStringLiteral("a %1 row carries a reading")
                                .arg(QString::fromLatin1(fields[Status])));
    } else {
        if (fields[Mode] != "AC" && fields[Mode] != "DC")
            return fail(
                QStringLiteral("the mode %1 is neither AC nor DC").arg(quoted(fields[Mode])));
        if (!fields[Unit].isEmpty() && fields[Unit] != "A" && fields[Unit] != "mA")
            return fail(
                QStringLiteral("the unit %1 is neither A nor mA").arg(quoted(fields[Unit])));
        if (*kind != RowKind::Reading && !fields[Amperes].isEmpty())
            return fail(QStringLiteral("an %1 reading carries a current")
                            .arg(QString::fromLatin1(fields[Status])));
    }
    double amperes = kNoValue;
    if (!fields[Amperes].isEmpty()) {
        const std::optional<double> value = number(fields[Amperes]);
        if (!value)
            return fail(QStringLiteral("the current %1 is not a number of amperes")
                            .arg(quoted(fields[Amperes])));
        amperes = *value;
    }

    RowVerdict verdict = RowVerdict::None;
    double limitA = kNoValue;
    if (columns_.hasLimit) {
        if (!fields[LimitA].isEmpty()) {
            const std::optional<double> value = number(fields[LimitA]);
            if (!value || *value <= 0)
                return fail(QStringLiteral("the limit %1 is not a current in amperes")
                                .arg(quoted(fields[LimitA])));
            limitA = *value;
        }
        if (fields[VerdictText] == "pass")
            verdict = RowVerdict::Pass;
        else if (fields[VerdictText] == "fail")
            verdict = RowVerdict::Fail;
        else if (!fields[VerdictText].isEmpty())
            return fail(QStringLiteral("the verdict %1 is neither pass nor fail")
                            .arg(quoted(fields[VerdictText])));
        if (!reading && (!std::isnan(limitA) || verdict != RowVerdict::None))
            return fail(QStringLiteral("a %1 row carries a limit or a verdict")
                            .arg(QString::fromLatin1(fields[Status])));
        if (verdict != RowVerdict::None && std::isnan(limitA))
            return fail(QStringLiteral("the row has a verdict but no limit"));
    }
    addRow(time->msSinceEpoch, time->offsetSeconds, amperes, *kind, verdict, limitA);
    return true;
}

bool LogParser::fail(const QString& reason) {
    error_ = reason;
    errorLine_ = line_;
    pending_.clear();
    return false;
}

void LogParser::addRow(qint64 timeMs, int offsetSeconds, double amperes, RowKind kind,
                       RowVerdict verdict, double limitA) {
    const qsizetype row = columns_.rowCount();
    columns_.timeMs.push_back(timeMs);
    columns_.amperes.push_back(amperes);
    columns_.kind.push_back(kind);
    if (columns_.hasLimit)
        columns_.verdict.push_back(verdict);
    if (columns_.offsets.empty() || columns_.offsets.back().offsetSeconds != offsetSeconds)
        columns_.offsets.push_back({row, offsetSeconds});
    // The failing stretch and the link-down period look at the run the row belongs to
    // before a start row opens the next one.
    trackFailing(row, kind, verdict);
    trackLinkDown(row, kind);
    trackRun(row, kind);
    trackLimit(row, kind, limitA);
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

void LogParser::trackLinkDown(qsizetype row, RowKind kind) {
    std::vector<TimeSpan>& spans = columns_.linkDown;
    const qint64 time = columns_.timeMs[row];
    const bool open = !spans.empty() && spans.back().open;
    if (kind == RowKind::Start) {
        // The run before ended while the link was down: the period ends with its last row.
        if (open)
            spans.back().open = false;
        return;
    }
    if (open) {
        spans.back().toMs = time;
        spans.back().open = kind != RowKind::LinkUp && kind != RowKind::Stop;
        return;
    }
    if (kind == RowKind::LinkDown)
        spans.push_back({time, time, true});
}

void LogParser::trackLimit(qsizetype row, RowKind kind, double limitA) {
    if (!isReading(kind))
        return;
    if (std::isnan(limitA)) {
        limitOpen_ = false;
        return;
    }
    std::vector<LimitSpan>& limits = columns_.limits;
    if (limitOpen_ && limits.back().limitA == limitA) {
        limits.back().lastRow = row;
        return;
    }
    limits.push_back({row, row, limitA});
    limitOpen_ = true;
}

void LogParser::trackFailing(qsizetype row, RowKind kind, RowVerdict verdict) {
    std::vector<TimeSpan>& spans = columns_.failing;
    const qint64 time = columns_.timeMs[row];
    const bool open = !spans.empty() && spans.back().open;
    if (verdict == RowVerdict::Fail) {
        if (open)
            spans.back().toMs = time;
        else
            spans.push_back({time, time, true});
        return;
    }
    if (!open)
        return;
    // The stretch ends with this row, unless the row begins another run: then the run
    // before ended with the failing reading itself.
    if (kind != RowKind::Start)
        spans.back().toMs = time;
    spans.back().open = false;
}
