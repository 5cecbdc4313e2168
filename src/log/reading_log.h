#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>

class QTimer;

// The reading log: one CSV row per live reading and per change of the link, appended to a
// file (or written to standard output) as it happens. It knows nothing of the window; the
// window's signals reach its slots.
//
// Each row reaches the operating system in one write as soon as it is made, so a killed
// process loses no written row and leaves no half row behind; a write that could not be
// completed (a full disk) is cut back to the last whole row. The file is synced to disk
// within 10 seconds of a row and when the log closes. An existing log with the same header
// is continued without a second header; any other file is refused rather than mixed. While
// it runs the log holds an exclusive advisory lock on its file, so that a second Galvora
// cannot write into the same log.
class ReadingLog : public QObject {
    Q_OBJECT

public:
    static constexpr int kSyncIntervalMs = 10'000;

    explicit ReadingLog(QObject* parent = nullptr);
    ~ReadingLog() override;

    // Starts logging to path, "-" being standard output. On failure returns false and says
    // why in *error, in a sentence that names the file.
    bool open(const QString& path, QString* error);
    bool isOpen() const { return file_.isOpen(); }
    // The file as given to open().
    QString path() const { return path_; }
    bool toStandardOutput() const { return toStdout_; }
    // Syncs the file to disk and lets go of it; nothing happens when it is not open.
    void close();

    qint64 readingsLogged() const { return readings_; }

public Q_SLOTS:
    void logReading(int value, int flags);
    void logLinkChange(bool up);

Q_SIGNALS:
    void readingLogged(qint64 count);
    // Writing failed and the log has closed; the message names the file and the reason.
    void failed(const QString& message);

private:
    bool openFile(QString* error);
    bool continueExisting(QString* error);
    void append(const QByteArray& row);
    QString writeRow(const QByteArray& row);
    bool stillOurFile() const;
    void sync();
    void fail(const QString& reason);

    QFile file_;
    QString path_;
    bool toStdout_ = false;
    qint64 wholeSize_ = 0; // the file's size after its last whole row
    qint64 readings_ = 0;
    QElapsedTimer started_;
    QTimer* syncTimer_ = nullptr;
};
