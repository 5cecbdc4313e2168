/*
 * Wraps a LogFile for the events CSV. open passes the events header and a clause for foreign
 * files, writeEvent appends one row per ended event, and LogFile's failed reason is reworded into
 * a sentence naming the file. checkEventsTarget is meant to run before open: it refuses a target
 * that is one of the other files, then defers to LogFile::checkTarget.
 */
#include "log/events_file.h"

#include "io/file_identity.h"

#include <QDir>

namespace {

QString foreignEventsText(const QString&) {
    return QStringLiteral("it holds something other than Galvora's leakage events");
}

} // namespace

EventsFile::EventsFile(QObject* parent) : QObject(parent), file_(new LogFile(this)) {
    connect(file_, &LogFile::failed, this,
            [this](const QString& reason) { Q_EMIT failed(failureText(reason)); });
}

Result<> EventsFile::open(const QString& path, const QByteArray& opening) {
    // The count restarts with each open, and rows handed over in opening are not counted.
    written_ = 0;
    const Result<> opened =
        file_->open(path, kEventsCsvHeader.toString(), opening, foreignEventsText);
    if (!opened.ok()) {
        return Failure{path == QLatin1String("-")
                           ? QStringLiteral("Cannot write the events to standard output: ") +
                                 opened.error()
                           : QStringLiteral("Cannot write the events to %1: %2")
                                 .arg(QDir::toNativeSeparators(path), opened.error())};
    }
    return {};
}

Result<> EventsFile::close() {
    if (const Result<> closed = file_->close(); !closed.ok())
        return Failure{failureText(closed.error())};
    return {};
}

void EventsFile::writeEvent(const LeakageEvent& event) {
    // A failed append has already closed the file and emitted failed, so only rows that reached
    // the system are counted.
    if (file_->append(eventsCsvRow(event)))
        ++written_;
}

QString EventsFile::failureText(const QString& reason) const {
    return QStringLiteral("Writing the events to %1 stopped: %2")
        .arg(file_->toStandardOutput() ? QStringLiteral("standard output")
                                       : QDir::toNativeSeparators(file_->path()),
             reason);
}

Result<> checkEventsTarget(const QString& path, const QList<OtherFile>& others) {
    // Standard output may have been sent to one of them: `>> log.csv`.
    const std::optional<FileIdentity> standardOutput =
        path == QLatin1String("-") ? standardOutputIdentity() : std::nullopt;
    for (const OtherFile& other : others) {
        // When standardOutputIdentity finds none, "-" matches no other file and only
        // LogFile::checkTarget decides.
        const bool same = path == QLatin1String("-")
                              ? standardOutput && standardOutput == fileIdentity(other.path)
                              : sameFile(path, other.path);
        if (same)
            return Failure{QStringLiteral("it is %1.").arg(other.role)};
    }
    return LogFile::checkTarget(path, kEventsCsvHeader.toString(), foreignEventsText);
}
