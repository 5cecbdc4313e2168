#include "log/events_file.h"

#include <QDir>

EventsFile::EventsFile(QObject* parent) : QObject(parent), file_(new LogFile(this)) {
    connect(file_, &LogFile::failed, this,
            [this](const QString& reason) { Q_EMIT failed(failureText(reason)); });
}

bool EventsFile::open(const QString& path, QString* error) {
    written_ = 0;
    const QString reason = file_->open(path, kEventsCsvHeader.toString(), {}, [](const QString&) {
        return QStringLiteral("it holds something other than Galvora's leakage events");
    });
    if (!reason.isEmpty() && error) {
        *error = path == QLatin1String("-")
                     ? QStringLiteral("Cannot write the events to standard output: ") + reason
                     : QStringLiteral("Cannot write the events to %1: %2")
                           .arg(QDir::toNativeSeparators(path), reason);
    }
    return reason.isEmpty();
}

QString EventsFile::close() {
    const QString reason = file_->close();
    return reason.isEmpty() ? QString() : failureText(reason);
}

void EventsFile::writeEvent(const LeakageEvent& event) {
    if (file_->append(eventsCsvRow(event)))
        ++written_;
}

QString EventsFile::failureText(const QString& reason) const {
    return QStringLiteral("Writing the events to %1 stopped: %2")
        .arg(file_->toStandardOutput() ? QStringLiteral("standard output")
                                       : QDir::toNativeSeparators(file_->path()),
             reason);
}
