#pragma once

#include "log/event_tracker.h"
#include "log/log_file.h"

#include <QList>
#include <QObject>
#include <QString>

// The events file: one row of the events CSV (kEventsCsvHeader) per leakage event, appended
// when the event ends. It is a LogFile, as the reading log is: rows are written whole and
// synced within a second, an existing events file is continued and any other file refused,
// the file is locked while it is open, and standard output ("-"), a named pipe or a device is
// written straight into.
class EventsFile : public QObject {
    Q_OBJECT

public:
    explicit EventsFile(QObject* parent = nullptr);

    // Starts writing the events to path, "-" being standard output, and writes the rows of
    // `opening` (none, or whole rows of events that ended before) at once. A failure says why,
    // in a sentence that names the file.
    Result<> open(const QString& path, const QByteArray& opening = {});
    bool isOpen() const { return file_->isOpen(); }
    QString path() const { return file_->path(); }
    // Syncs the file to disk and lets go of it; nothing happens when it is not open. A failure
    // says why the sync failed, naming the file.
    Result<> close();

    qint64 eventsWritten() const { return written_; }
    // Replaces the system's sync, for tests that count the syncs or make one fail.
    void setSyncFunction(LogFile::SyncFunction sync) { file_->setSyncFunction(std::move(sync)); }

public Q_SLOTS:
    void writeEvent(const LeakageEvent& event);

Q_SIGNALS:
    // Writing failed and the file has closed; the message names the file and the reason.
    void failed(const QString& message);

private:
    QString failureText(const QString& reason) const;

    LogFile* file_;
    qint64 written_ = 0;
};

// A file that an events file must never be, and what it is to the command ("the log drawn").
struct OtherFile {
    QString path;
    QString role;
};

// Whether an events file may receive rows at path: it is standard output ("-"), a named pipe
// or a device, a file that does not exist yet or is empty, or an events file (one that begins
// with the events header) that no Galvora is writing now; and it is none of `others`, under
// any of its names (links, hard links, standard output). This is what EventsFile::open()
// takes, checked before anything is written. A refusal is a clause that says why ("it is the
// log drawn.").
Result<> checkEventsTarget(const QString& path, const QList<OtherFile>& others);
