#include "log/reading_log.h"

#include "io/csv.h"
#include "io/file_lock.h"
#include "io/file_save.h"
#include "log/log_rows.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A log whose last row was cut off (by a crash of the machine, say) is continued after its
// last whole row; rows are far shorter than this.
constexpr qint64 kTailScan = 64 * 1024;

constexpr int kStandardOutput = 1; // the descriptor, written to without a buffer

QString nativePath(const QString& path) { return QDir::toNativeSeparators(path); }

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)) + u'.'; }

// A pipe or a device has nothing to sync and says so; that is no failure of the log.
bool syncUnsupported(int error) { return error == EINVAL || error == ENOTSUP || error == EROFS; }

int syncToDisk(int fd) {
#ifdef Q_OS_UNIX
    // A folder's entries are metadata, which fdatasync may leave behind.
    struct stat status = {};
    const bool folder = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
    if ((folder ? ::fsync(fd) : ::fdatasync(fd)) != 0)
        return errno;
#else
    Q_UNUSED(fd);
#endif
    return 0;
}

} // namespace

ReadingLog::ReadingLog(QObject* parent)
    : QObject(parent), syncTimer_(new QTimer(this)), syncFunction_(syncToDisk) {
    // Started by the first row after a sync and never pushed back by later rows, so no row
    // waits longer than this for the disk.
    // A coarse timer may fire up to 5 % late; this one keeps its second.
    syncTimer_->setSingleShot(true);
    syncTimer_->setTimerType(Qt::PreciseTimer);
    syncTimer_->setInterval(kSyncDelayMs);
    connect(syncTimer_, &QTimer::timeout, this, &ReadingLog::syncNow);
}

ReadingLog::~ReadingLog() { close(); }

bool ReadingLog::open(const QString& path, QString* error) {
    close();
    path_ = path;
    toStdout_ = path == QLatin1String("-");
    stream_ = toStdout_;
    wholeSize_ = 0;
    readings_ = 0;
    limitColumns_ = limit_.has_value();
    const bool opened =
        toStdout_ ? file_.open(kStandardOutput, QIODevice::WriteOnly | QIODevice::Unbuffered)
                  : openFile(error);
    if (!opened) {
        if (toStdout_ && error)
            *error = QStringLiteral("Cannot write the log to standard output.");
        return false;
    }
    const bool newLog = stream_ || wholeSize_ == 0;
    QByteArray opening;
    if (newLog)
        opening = (readingLogHeader(limitColumns_) + kCsvLineEnd.toString()).toUtf8();
    opening += eventLogRow(QDateTime::currentDateTime(), 0, LogEvent::Start, limitColumns_);
    if (const QString reason = writeRow(opening); !reason.isEmpty()) {
        if (error)
            *error = QStringLiteral("Cannot log to %1: %2").arg(nativePath(path), reason);
        if (!stream_)
            file_.resize(wholeSize_);
        file_.close();
        return false;
    }
    wholeSize_ += opening.size();
    started_.start();
    // A log started while the meter answers says so first, so that it reads on its own.
    Q_EMIT openChanged(true);
    if (linkUp_)
        append(eventLogRow(QDateTime::currentDateTime(), started_.elapsed(), LogEvent::LinkUp,
                           limitColumns_));
    // The new file's name must survive a power cut as well as its rows.
    if (newLog && !stream_)
        syncFolder();
    syncTimer_->start();
    return true;
}

bool ReadingLog::openFile(QString* error) {
    auto refuse = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("Cannot log to %1: %2").arg(nativePath(path_), reason);
        file_.close();
        return false;
    };
    const WriteTargetCheck target = writeTargetOf(path_);
    if (target.target == WriteTarget::Refused)
        return refuse(target.refusal + u'.');
    if (target.target == WriteTarget::Stream) {
        const QString reason = openStreamFile();
        return reason.isEmpty() || refuse(reason + u'.');
    }
    file_.setFileName(path_);
    if (!file_.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        return refuse(file_.errorString() + u'.');
    if (const int error = lockExclusively(file_.handle())) {
        if (error == EWOULDBLOCK)
            return refuse(lockedByAnotherText());
        return refuse(systemReason(error));
    }
    wholeSize_ = file_.size();
    if (wholeSize_ > 0 && !continueExisting(error)) {
        file_.close();
        return false;
    }
    return true;
}

// A pipe or a device takes the rows as standard output does: a new log each time, with
// nothing to read back or cut off. It is not locked: two runs may well both log to
// /dev/null. Returns why it could not be opened, or an empty text.
QString ReadingLog::openStreamFile() {
    const OpenedStream stream = openStream(path_);
    if (stream.fd < 0)
        return stream.error;
    if (!file_.open(stream.fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
#ifdef Q_OS_UNIX
        ::close(stream.fd);
#endif
        return file_.errorString();
    }
    stream_ = true;
    return {};
}

// Checks that the file is a reading log of ours and cuts off a last row that was never
// completed.
bool ReadingLog::continueExisting(QString* error) {
    file_.seek(0);
    const QString header = QString::fromUtf8(file_.readLine(4096)).trimmed();
    if (header != readingLogHeader(limitColumns_)) {
        if (error) {
            QString why = QStringLiteral("it holds something other than a Galvora reading log");
            if (header == readingLogHeader(!limitColumns_)) {
                why = limitColumns_ ? QStringLiteral("it is a log without a limit, and this "
                                                     "one has the columns limit_a,verdict")
                                    : QStringLiteral("it is a log with a limit (the columns "
                                                     "limit_a,verdict), and this one has none");
            }
            *error = QStringLiteral("Cannot log to %1: %2. Choose another file.")
                         .arg(nativePath(path_), why);
        }
        return false;
    }
    const qint64 tailStart = qMax<qint64>(0, wholeSize_ - kTailScan);
    file_.seek(tailStart);
    const QByteArray tail = file_.read(wholeSize_ - tailStart);
    if (!tail.endsWith('\n')) {
        const qint64 lastLineEnd = tail.lastIndexOf('\n');
        wholeSize_ = lastLineEnd < 0 ? 0 : tailStart + lastLineEnd + 1;
        if (!file_.resize(wholeSize_)) {
            if (error)
                *error = QStringLiteral("Cannot log to %1: %2")
                             .arg(nativePath(path_), file_.errorString());
            return false;
        }
    }
    return true;
}

QString ReadingLog::close() {
    if (!file_.isOpen())
        return {};
    syncTimer_->stop();
    QString reason;
    const QByteArray stop = eventLogRow(QDateTime::currentDateTime(), started_.elapsed(),
                                        LogEvent::Stop, limitColumns_);
    if (!stillOurFile()) {
        reason = QStringLiteral("the file was removed or replaced.");
    } else if (reason = writeRow(stop); !reason.isEmpty()) {
        if (!stream_)
            file_.resize(wholeSize_);
    } else {
        wholeSize_ += stop.size();
    }
    if (const QString syncReason = syncFile(); reason.isEmpty())
        reason = syncReason;
    // Closing the descriptor releases the lock.
    file_.close();
    Q_EMIT openChanged(false);
    return reason.isEmpty() ? QString() : failureText(reason);
}

bool ReadingLog::syncPending() const { return syncTimer_->isActive(); }

void ReadingLog::logReading(const Reading& reading) {
    if (!file_.isOpen())
        return;
    std::optional<LimitFields> limit;
    if (limitColumns_)
        limit = limit_ ? limitFields(reading, *limit_) : LimitFields{};
    // The row carries the time the reading arrived, on both clocks, so that whatever else
    // tells of the reading gives the same time.
    const qint64 elapsedMs =
        std::max<qint64>(0, reading.time().monotonicMs - started_.msecsSinceReference());
    append(readingLogRow(reading.time().wall, elapsedMs, reading.texts(), limit));
    if (!file_.isOpen())
        return;
    ++readings_;
    Q_EMIT readingLogged(readings_);
}

void ReadingLog::logLinkChange(bool up) {
    linkUp_ = up;
    if (file_.isOpen())
        append(eventLogRow(QDateTime::currentDateTime(), started_.elapsed(),
                           up ? LogEvent::LinkUp : LogEvent::LinkDown, limitColumns_));
}

void ReadingLog::append(const QByteArray& row) {
    if (!stillOurFile()) {
        fail(QStringLiteral("the file was removed or replaced."));
        return;
    }
    if (const QString reason = writeRow(row); !reason.isEmpty()) {
        // Cut a row that was written in part back off, so the file ends with a whole row.
        if (!stream_)
            file_.resize(wholeSize_);
        fail(reason);
        return;
    }
    wholeSize_ += row.size();
    if (!syncTimer_->isActive())
        syncTimer_->start();
}

// Hands the row to the system; returns why that failed, or an empty text. Written through
// the descriptor, a failure gives the system's own reason ("No space left on device").
QString ReadingLog::writeRow(const QByteArray& row) {
#ifdef Q_OS_UNIX
    if (const int error = writeEveryByte(file_.handle(), row.constData(), row.size()))
        return systemReason(error);
    return {};
#else
    if (file_.write(row) != row.size())
        return file_.errorString() + u'.';
    return {};
#endif
}

// Whether the path still names the file being written: a log that was deleted or moved
// away would otherwise take rows that nobody can ever read.
bool ReadingLog::stillOurFile() const {
#ifdef Q_OS_UNIX
    if (toStdout_)
        return true;
    struct stat open = {};
    struct stat named = {};
    if (::fstat(file_.handle(), &open) != 0 ||
        ::stat(QFile::encodeName(path_).constData(), &named) != 0)
        return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
#else
    return true;
#endif
}

// Returns why the sync failed, or an empty text.
QString ReadingLog::syncFile() {
    if (!file_.isOpen() || toStdout_)
        return {};
    const int error = syncFunction_(file_.handle());
    return error == 0 || syncUnsupported(error) ? QString() : systemReason(error);
}

// A failure here loses nothing already written: the file itself is synced within a second.
void ReadingLog::syncFolder() {
#ifdef Q_OS_UNIX
    const QByteArray folder = QFile::encodeName(QFileInfo(path_).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    syncFunction_(fd);
    ::close(fd);
#endif
}

void ReadingLog::syncNow() {
    if (const QString reason = syncFile(); !reason.isEmpty())
        fail(reason);
}

QString ReadingLog::failureText(const QString& reason) const {
    return QStringLiteral("Logging to %1 stopped: %2")
        .arg(toStdout_ ? QStringLiteral("standard output") : nativePath(path_), reason);
}

void ReadingLog::fail(const QString& reason) {
    syncTimer_->stop();
    file_.close();
    Q_EMIT openChanged(false);
    Q_EMIT failed(failureText(reason));
}
