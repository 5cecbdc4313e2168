#pragma once

#include "meter/reading_limit.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

// The reading log: one CSV row per live reading and per change of the link, appended to a
// file (or written to standard output) as it happens. It knows nothing of the window; the
// window's signals reach its slots.
//
// A run of the log is framed by a `start` row when it opens and a `stop` row when it
// closes cleanly, so that a reader sees every run of a continued log, and a crash as a
// `start` with no `stop` before it.
//
// Each row reaches the operating system in one write as soon as it is made, so a crash of
// the program loses no written row and leaves no half row behind; a write that could not
// be completed (a full disk) is cut back to the last whole row. The file is synced to disk
// at most a second after a row is written and when the log closes, and a new log's folder
// is synced once after the file is created, so a power cut loses at most the last second.
// An existing log with the same header is continued without a second header; any other
// file is refused rather than mixed. While it runs the log holds an exclusive advisory
// lock on its file, so that a second Galvora cannot write into the same log. A named pipe or
// a device (a link to one included) is written into as standard output is: every run
// begins with the header, and a sync that it does not support is no failure.
class ReadingLog : public QObject {
    Q_OBJECT

public:
    // How long a written row may wait before the file is synced to disk.
    static constexpr int kSyncDelayMs = 1'000;

    // Syncs what was written through a descriptor of a file or a folder to the disk;
    // returns 0, or the system's error number.
    using SyncFunction = std::function<int(int fd)>;

    explicit ReadingLog(QObject* parent = nullptr);
    ~ReadingLog() override;

    // Starts logging to path, "-" being standard output. On failure returns false and says
    // why in *error, in a sentence that names the file.
    bool open(const QString& path, QString* error);
    bool isOpen() const { return file_.isOpen(); }
    // The file as given to open().
    QString path() const { return path_; }
    bool toStandardOutput() const { return toStdout_; }
    // Writes the stop row, syncs the file to disk and lets go of it; nothing happens when
    // it is not open. Returns why the stop row or the sync failed, naming the file, or an
    // empty text when the log closed cleanly.
    QString close();

    qint64 readingsLogged() const { return readings_; }
    // Whether written rows wait for the sync that follows within kSyncDelayMs.
    bool syncPending() const;

    // The limit the readings are judged against. A log opened with a limit has the columns
    // limit_a and verdict after the others; one opened without has none, and a limit set
    // while it runs changes nothing in it. A log with the columns and no limit leaves them
    // empty.
    void setLimit(std::optional<ReadingLimit> limit) { limit_ = limit; }
    std::optional<ReadingLimit> limit() const { return limit_; }
    // Whether the open log has the limit columns.
    bool hasLimitColumns() const { return limitColumns_; }

    // Replaces the system's sync, for tests that count the syncs or make one fail.
    void setSyncFunction(SyncFunction sync) { syncFunction_ = std::move(sync); }

public Q_SLOTS:
    void logReading(const Reading& reading);
    // The link came up or went down. The log remembers it while closed too: a log opened
    // while the meter answers begins with a link-up row after its start.
    void logLinkChange(bool up);

Q_SIGNALS:
    void readingLogged(qint64 count);
    // The log opened, or it closed (on request or because writing failed).
    void openChanged(bool open);
    // Writing failed while the log ran and the log has closed; the message names the file
    // and the reason. A failure at close() is returned by it instead.
    void failed(const QString& message);

private:
    bool openFile(QString* error);
    QString openStreamFile();
    bool continueExisting(QString* error);
    void append(const QByteArray& row);
    QString writeRow(const QByteArray& row);
    bool stillOurFile() const;
    QString syncFile();
    void syncFolder();
    void syncNow();
    QString failureText(const QString& reason) const;
    void fail(const QString& reason);

    QFile file_;
    QString path_;
    bool toStdout_ = false;
    // Written straight through: standard output, a named pipe or a device. Nothing is read
    // back from it or cut off it.
    bool stream_ = false;
    qint64 wholeSize_ = 0; // the file's size after its last whole row
    qint64 readings_ = 0;
    bool linkUp_ = false;
    std::optional<ReadingLimit> limit_;
    bool limitColumns_ = false;
    QElapsedTimer started_;
    QTimer* syncTimer_ = nullptr;
    SyncFunction syncFunction_;
};
