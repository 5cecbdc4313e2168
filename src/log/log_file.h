#pragma once

#include "io/result.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

// A CSV file that grows by whole rows while Galvora runs: the reading log and the events file.
//
// Each row reaches the operating system in one write as soon as it is appended, so a crash
// of the program loses no written row and leaves no half row behind; a write that could not
// be completed (a full disk) is cut back to the last whole row. The file is synced to disk at
// most a second after a row is written and when it closes, and a new file's folder is synced
// once after the file is created, so a power cut loses at most the last second. An existing
// file with the same header is continued after its last whole row, without a second header;
// any other file is refused rather than mixed. While it is open the file holds an exclusive
// advisory lock, so that a second Galvora cannot write into it. Standard output ("-"), a
// named pipe or a device (a link to one included) is written straight into: every opening
// begins with the header, nothing is read back or cut off, and a sync that it does not
// support is no failure.
class LogFile : public QObject {
    Q_OBJECT

public:
    // How long a written row may wait before the file is synced to disk.
    static constexpr int kSyncDelayMs = 1'000;

    // Syncs what was written through a descriptor of a file or a folder to the disk;
    // returns 0, or the system's error number.
    using SyncFunction = std::function<int(int fd)>;
    // Why an existing file whose first line is `header` cannot be continued, as a clause
    // ("it holds something other than a Galvora reading log").
    using ForeignHeader = std::function<QString(const QString& header)>;

    explicit LogFile(QObject* parent = nullptr);
    ~LogFile() override;

    // Opens path, "-" being standard output, for rows under `header` (without its line end),
    // and writes the header when the file is new, then the rows of `opening` (none, or some
    // whole rows), in one write. A failure says why, as a sentence; then nothing is left open
    // and an existing file is as it was.
    Result<> open(const QString& path, const QString& header, const QByteArray& opening,
                  const ForeignHeader& foreign);
    bool isOpen() const { return file_.isOpen(); }
    // Whether open() would take path for rows under `header`, found without opening it for
    // writing: standard output, a named pipe or a device, a file that does not exist yet or
    // is empty, and a file with the header are taken; a folder or a disk device, a file with
    // any other first line, and a file that another Galvora is writing are refused, with the
    // reason open() would give. A file that cannot be read is left to open() to tell of.
    static Result<> checkTarget(const QString& path, const QString& header,
                                const ForeignHeader& foreign);
    // The file as given to open().
    QString path() const { return path_; }
    bool toStandardOutput() const { return toStdout_; }

    // Appends whole rows. False when that failed: the file has closed, and failed() has told
    // why. Nothing happens when it is not open.
    bool append(const QByteArray& rows);
    // Appends the last rows (none, or some whole rows), syncs the file to disk and lets go of
    // it. A failure says why, as a sentence; closing what was not open succeeds.
    Result<> close(const QByteArray& lastRows = {});

    // Whether written rows wait for the sync that follows within kSyncDelayMs.
    bool syncPending() const;
    // Replaces the system's sync, for tests that count the syncs or make one fail.
    void setSyncFunction(SyncFunction sync) { syncFunction_ = std::move(sync); }

Q_SIGNALS:
    // Writing or a sync failed while the file was open, and it has closed; the reason is a
    // sentence. A failure at close() is returned by it instead.
    void failed(const QString& reason);

private:
    Result<> openFile(const QString& header, const ForeignHeader& foreign);
    Result<> openStreamFile();
    Result<> continueExisting(const QString& header, const ForeignHeader& foreign);
    Result<> writeRows(const QByteArray& rows);
    void cutBack();
    bool stillOurFile() const;
    Result<> syncFile();
    void syncFolder();
    void syncNow();
    void fail(const QString& reason);

    QFile file_;
    QString path_;
    bool toStdout_ = false;
    // Written straight through: standard output, a named pipe or a device.
    bool stream_ = false;
    qint64 wholeSize_ = 0; // the file's size after its last whole row
    QTimer* syncTimer_ = nullptr;
    SyncFunction syncFunction_;
};
