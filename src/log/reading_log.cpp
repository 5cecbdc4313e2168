#include "log/reading_log.h"

#include "log/log_rows.h"

#include <QDir>

#include <algorithm>

namespace {

QString nativePath(const QString& path) { return QDir::toNativeSeparators(path); }

} // namespace

ReadingLog::ReadingLog(QObject* parent) : QObject(parent), file_(new LogFile(this)) {
    connect(file_, &LogFile::failed, this, [this](const QString& reason) {
        Q_EMIT openChanged(false);
        Q_EMIT failed(failureText(reason));
    });
}

// A failure at destruction has nobody left to tell.
ReadingLog::~ReadingLog() { static_cast<void>(close()); }

Result<> ReadingLog::open(const QString& path) {
    static_cast<void>(close());
    readings_ = 0;
    limitColumns_ = limit_.has_value();
    const ReadingTime now = ReadingTime::now();
    startedMs_ = now.monotonicMs;
    const auto foreign = [this](const QString& header) {
        if (header == readingLogHeader(!limitColumns_)) {
            return limitColumns_ ? QStringLiteral("it is a log without a limit, and this one "
                                                  "has the columns limit_a,verdict")
                                 : QStringLiteral("it is a log with a limit (the columns "
                                                  "limit_a,verdict), and this one has none");
        }
        return QStringLiteral("it holds something other than a Galvora reading log");
    };
    const Result<> opened =
        file_->open(path, readingLogHeader(limitColumns_),
                    eventLogRow(now.wall, 0, LogEvent::Start, limitColumns_), foreign);
    if (!opened.ok()) {
        return Failure{
            path == QLatin1String("-")
                ? QStringLiteral("Cannot write the log to standard output: ") + opened.error()
                : QStringLiteral("Cannot log to %1: %2").arg(nativePath(path), opened.error())};
    }
    Q_EMIT openChanged(true);
    // A log started while the meter answers says so first, so that it reads on its own.
    if (linkUp_) {
        const ReadingTime time = ReadingTime::now();
        file_->append(eventLogRow(time.wall, elapsedMs(time), LogEvent::LinkUp, limitColumns_));
    }
    return {};
}

Result<> ReadingLog::close(const ReadingTime& time) {
    if (!file_->isOpen())
        return {};
    const Result<> closed =
        file_->close(eventLogRow(time.wall, elapsedMs(time), LogEvent::Stop, limitColumns_));
    Q_EMIT openChanged(false);
    if (!closed.ok())
        return Failure{failureText(closed.error())};
    return {};
}

void ReadingLog::logReading(const Reading& reading) {
    if (!file_->isOpen())
        return;
    std::optional<LimitFields> limit;
    if (limitColumns_)
        limit = limit_ ? limitFields(reading, *limit_) : LimitFields{};
    // The row carries the time the reading arrived, on both clocks, so that whatever else
    // tells of the reading gives the same time.
    if (!file_->append(
            readingLogRow(reading.time().wall, elapsedMs(reading.time()), reading.texts(), limit)))
        return;
    ++readings_;
    Q_EMIT readingLogged(readings_);
}

void ReadingLog::logLinkChange(bool up, const ReadingTime& time) {
    linkUp_ = up;
    if (file_->isOpen())
        file_->append(eventLogRow(time.wall, elapsedMs(time),
                                  up ? LogEvent::LinkUp : LogEvent::LinkDown, limitColumns_));
}

// The time since the log's start row on the monotonic clock, so that a step of the wall
// clock changes no duration read from the log.
qint64 ReadingLog::elapsedMs(const ReadingTime& time) const {
    return std::max<qint64>(0, time.monotonicMs - startedMs_);
}

QString ReadingLog::failureText(const QString& reason) const {
    return QStringLiteral("Logging to %1 stopped: %2")
        .arg(toStandardOutput() ? QStringLiteral("standard output") : nativePath(path()), reason);
}
