#pragma once

#include "meter/reading_limit.h"

#include "log/log_file.h"

#include <QObject>
#include <QString>

// The reading log: one CSV row per live reading and per change of the link, appended to a
// file (or written to standard output) as it happens. It knows nothing of the window; the
// window's signals reach its slots.
//
// A run of the log is framed by a `start` row when it opens and a `stop` row when it
// closes cleanly, so that a reader sees every run of a continued log, and a crash as a
// `start` with no `stop` before it. Every row carries the time it is told of, so that
// whatever else tells of the same reading, link change or end gives the same time.
//
// The file is a LogFile: rows are written whole and synced within a second, an existing log
// with the same header is continued and any other file refused, the file is locked while
// the log runs, and a named pipe or a device is written into as standard output is.
class ReadingLog : public QObject {
    Q_OBJECT

public:
    static constexpr int kSyncDelayMs = LogFile::kSyncDelayMs;
    using SyncFunction = LogFile::SyncFunction;

    explicit ReadingLog(QObject* parent = nullptr);
    ~ReadingLog() override;

    // Starts logging to path, "-" being standard output. A failure says why, in a sentence
    // that names the file.
    Result<> open(const QString& path);
    bool isOpen() const { return file_->isOpen(); }
    // The file as given to open().
    QString path() const { return file_->path(); }
    bool toStandardOutput() const { return file_->toStandardOutput(); }
    // Writes the stop row at the time given, syncs the file to disk and lets go of it;
    // nothing happens when it is not open. A failure says why the stop row or the sync
    // failed, naming the file.
    Result<> close(const ReadingTime& time = ReadingTime::now());

    qint64 readingsLogged() const { return readings_; }
    // Whether written rows wait for the sync that follows within kSyncDelayMs.
    bool syncPending() const { return file_->syncPending(); }

    // The limit the readings are judged against. A log opened with a limit has the columns
    // limit_a and verdict after the others; one opened without has none, and a limit set
    // while it runs changes nothing in it. A log with the columns and no limit leaves them
    // empty.
    void setLimit(std::optional<ReadingLimit> limit) { limit_ = limit; }
    std::optional<ReadingLimit> limit() const { return limit_; }
    // Whether the open log has the limit columns.
    bool hasLimitColumns() const { return limitColumns_; }

    // Replaces the system's sync, for tests that count the syncs or make one fail.
    void setSyncFunction(SyncFunction sync) { file_->setSyncFunction(std::move(sync)); }

public Q_SLOTS:
    void logReading(const Reading& reading);
    // The link came up or went down at the time given. The log remembers it while closed
    // too: a log opened while the meter answers begins with a link-up row after its start.
    void logLinkChange(bool up, const ReadingTime& time = ReadingTime::now());

Q_SIGNALS:
    void readingLogged(qint64 count);
    // The log opened, or it closed (on request or because writing failed).
    void openChanged(bool open);
    // Writing failed while the log ran and the log has closed; the message names the file
    // and the reason. A failure at close() is returned by it instead.
    void failed(const QString& message);

private:
    qint64 elapsedMs(const ReadingTime& time) const;
    QString failureText(const QString& reason) const;

    LogFile* file_;
    qint64 readings_ = 0;
    bool linkUp_ = false;
    std::optional<ReadingLimit> limit_;
    bool limitColumns_ = false;
    qint64 startedMs_ = 0; // the start row's time on the monotonic clock
};
