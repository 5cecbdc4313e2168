#pragma once

#include "viewer/log_parser.h"

#include <QFile>
#include <QObject>
#include <QString>

class QTimer;

// A reading log read from its file, and, when asked, followed as rows are appended to it.
// Only whole rows are taken: a last row without its line end is left for later while the
// log is followed, and skipped when the file is read once.
class LogSource : public QObject {
    Q_OBJECT

public:
    static constexpr int kFollowIntervalMs = 500;

    explicit LogSource(const QString& path, QObject* parent = nullptr);

    // Reads every whole row the file holds now, leaving out rows that cannot be read. On
    // failure (the file cannot be read, is no reading log, or does not fit in memory)
    // returns false, and error() says why in one sentence naming the file (and the line,
    // when a line is at fault).
    bool load();
    // Looks for appended rows every `intervalMs` from now on.
    void follow(int intervalMs = kFollowIntervalMs);
    void stopFollowing();
    bool isFollowing() const;

    QString path() const { return path_; }
    QString error() const { return error_; }
    // Whether the file ended in a row cut short, which was left out.
    bool endsInCutShortRow() const { return parser_.pendingBytes() > 0; }
    // How many rows were left out because they could not be read, and where the first was:
    // "2 unreadable rows skipped, the first at line 301 (the row holds NUL bytes)"; empty
    // when every row was read.
    QString skippedRowsText() const;
    qint64 skippedRows() const { return parser_.skippedRows(); }
    const LogColumns& columns() const { return parser_.columns(); }
    // The leakage event under way at the last row read, if any.
    const std::optional<LeakageEvent>& openEvent() const { return parser_.openEvent(); }

public Q_SLOTS:
    // Reads the rows appended since the last look.
    void readAppended();

Q_SIGNALS:
    void rowsAppended(qsizetype firstNewRow);
    // The file can no longer be followed; the message says why and names the file.
    void failed(const QString& message);

private:
    bool readFrom(qint64 offset, qint64 size, bool reserve);
    QString failure(const QString& reason) const;

    QString path_;
    QFile file_;
    LogParser parser_;
    qint64 readOffset_ = 0; // bytes of the file taken by the parser
    QString error_;
    QTimer* followTimer_ = nullptr;
};
