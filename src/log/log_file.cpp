#include "log/log_file.h"

#include "io/csv.h"
#include "io/file_lock.h"
#include "io/file_save.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A file whose last row was cut off (by a crash of the machine, say) is continued after its
// last whole row; rows are far shorter than this.
constexpr qint64 kTailScan = 64 * 1024;

constexpr int kStandardOutput = 1; // the descriptor, written to without a buffer

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)) + u'.'; }

// A pipe or a device has nothing to sync and says so; that is no failure of the file.
bool syncUnsupported(int error) { return error == EINVAL || error == ENOTSUP || error == EROFS; }

// The header of an existing file, read from its start.
QString firstLine(QFile& file) {
    file.seek(0);
    return QString::fromUtf8(file.readLine(4096)).trimmed();
}

QString foreignFileText(const LogFile::ForeignHeader& foreign, const QString& header) {
    return foreign(header) + QStringLiteral(". Choose another file.");
}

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

LogFile::LogFile(QObject* parent)
    : QObject(parent), syncTimer_(new QTimer(this)), syncFunction_(syncToDisk) {
    // Started by the first row after a sync and never pushed back by later rows, so no row
    // waits longer than this for the disk.
    // A coarse timer may fire up to 5 % late; this one keeps its second.
    syncTimer_->setSingleShot(true);
    syncTimer_->setTimerType(Qt::PreciseTimer);
    syncTimer_->setInterval(kSyncDelayMs);
    connect(syncTimer_, &QTimer::timeout, this, &LogFile::syncNow);
}

// A failure at destruction has nobody left to tell.
LogFile::~LogFile() { static_cast<void>(close()); }

Result<> LogFile::open(const QString& path, const QString& header, const QByteArray& opening,
                       const ForeignHeader& foreign) {
    static_cast<void>(close());
    path_ = path;
    toStdout_ = path == QLatin1String("-");
    stream_ = toStdout_;
    wholeSize_ = 0;
    if (toStdout_) {
        if (!file_.open(kStandardOutput, QIODevice::WriteOnly | QIODevice::Unbuffered))
            return Failure{file_.errorString() + u'.'};
    } else if (Result<> opened = openFile(header, foreign); !opened.ok()) {
        file_.close();
        return opened;
    }
    const bool newFile = stream_ || wholeSize_ == 0;
    QByteArray rows = opening;
    if (newFile)
        rows.prepend((header + kCsvLineEnd.toString()).toUtf8());
    if (Result<> written = writeRows(rows); !written.ok()) {
        cutBack();
        file_.close();
        return written;
    }
    wholeSize_ += rows.size();
    // The new file's name must survive a power cut as well as its rows.
    if (newFile && !stream_)
        syncFolder();
    syncTimer_->start();
    return {};
}

Result<> LogFile::checkTarget(const QString& path, const QString& header,
                              const ForeignHeader& foreign) {
    if (path == QLatin1String("-"))
        return {};
    const WriteTargetCheck target = writeTargetOf(path);
    if (target.target == WriteTarget::Refused)
        return Failure{target.refusal + u'.'};
    QFile file(path);
    if (target.target == WriteTarget::Stream || !file.open(QIODevice::ReadOnly) || file.size() == 0)
        return {};
    if (const QString found = firstLine(file); found != header)
        return Failure{foreignFileText(foreign, found)};
    if (isLockedByAnother(path))
        return Failure{lockedByAnotherText()};
    return {};
}

Result<> LogFile::openFile(const QString& header, const ForeignHeader& foreign) {
    const WriteTargetCheck target = writeTargetOf(path_);
    if (target.target == WriteTarget::Refused)
        return Failure{target.refusal + u'.'};
    if (target.target == WriteTarget::Stream) {
        if (const Result<> opened = openStreamFile(); !opened.ok())
            return Failure{opened.error() + u'.'};
        return {};
    }
    file_.setFileName(path_);
    if (!file_.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        return Failure{file_.errorString() + u'.'};
    if (const int error = lockExclusively(file_.handle()))
        return Failure{error == EWOULDBLOCK ? lockedByAnotherText() : systemReason(error)};
    wholeSize_ = file_.size();
    return wholeSize_ > 0 ? continueExisting(header, foreign) : Result<>();
}

// A pipe or a device takes the rows as standard output does: a new file each time, with
// nothing to read back or cut off. It is not locked: two runs may well both write to
// /dev/null.
Result<> LogFile::openStreamFile() {
    const Result<int> stream = openStream(path_);
    if (!stream.ok())
        return Failure{stream.error()};
    if (!file_.open(*stream, QIODevice::WriteOnly | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
#ifdef Q_OS_UNIX
        ::close(*stream);
#endif
        return Failure{file_.errorString()};
    }
    stream_ = true;
    return {};
}

// Checks that the file has the header and cuts off a last row that was never completed.
Result<> LogFile::continueExisting(const QString& header, const ForeignHeader& foreign) {
    if (const QString found = firstLine(file_); found != header)
        return Failure{foreignFileText(foreign, found)};
    const qint64 tailStart = qMax<qint64>(0, wholeSize_ - kTailScan);
    file_.seek(tailStart);
    const QByteArray tail = file_.read(wholeSize_ - tailStart);
    if (!tail.endsWith('\n')) {
        const qint64 lastLineEnd = tail.lastIndexOf('\n');
        wholeSize_ = lastLineEnd < 0 ? 0 : tailStart + lastLineEnd + 1;
        if (!file_.resize(wholeSize_))
            return Failure{file_.errorString()};
    }
    return {};
}

Result<> LogFile::close(const QByteArray& lastRows) {
    if (!file_.isOpen())
        return {};
    syncTimer_->stop();
    const bool ours = stillOurFile();
    const Result<> written =
        ours ? writeRows(lastRows)
             : Result<>(Failure{QStringLiteral("the file was removed or replaced.")});
    if (written.ok())
        wholeSize_ += lastRows.size();
    else if (ours)
        cutBack();
    // The file is synced even when the last rows failed; the first failure is the one told.
    const Result<> synced = syncFile();
    // Closing the descriptor releases the lock.
    file_.close();
    return written.ok() ? synced : written;
}

bool LogFile::syncPending() const { return syncTimer_->isActive(); }

bool LogFile::append(const QByteArray& rows) {
    if (!file_.isOpen())
        return false;
    if (!stillOurFile()) {
        fail(QStringLiteral("the file was removed or replaced."));
        return false;
    }
    if (const Result<> written = writeRows(rows); !written.ok()) {
        // A row written in part is cut back off, so the file ends with a whole row.
        cutBack();
        fail(written.error());
        return false;
    }
    wholeSize_ += rows.size();
    if (!syncTimer_->isActive())
        syncTimer_->start();
    return true;
}

// Hands the rows to the system. Written through the descriptor, a failure gives the system's
// own reason ("No space left on device").
Result<> LogFile::writeRows(const QByteArray& rows) {
    if (rows.isEmpty())
        return {};
#ifdef Q_OS_UNIX
    if (const int error = writeEveryByte(file_.handle(), rows.constData(), rows.size()))
        return Failure{systemReason(error)};
    return {};
#else
    if (file_.write(rows) != rows.size())
        return Failure{file_.errorString() + u'.'};
    return {};
#endif
}

void LogFile::cutBack() {
    if (!stream_)
        file_.resize(wholeSize_);
}

// Whether the path still names the file being written: a file that was deleted or moved
// away would otherwise take rows that nobody can ever read.
bool LogFile::stillOurFile() const {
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

Result<> LogFile::syncFile() {
    if (!file_.isOpen() || toStdout_)
        return {};
    if (const int error = syncFunction_(file_.handle()); error != 0 && !syncUnsupported(error))
        return Failure{systemReason(error)};
    return {};
}

// A failure here loses nothing already written: the file itself is synced within a second.
void LogFile::syncFolder() {
#ifdef Q_OS_UNIX
    const QByteArray folder = QFile::encodeName(QFileInfo(path_).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    syncFunction_(fd);
    ::close(fd);
#endif
}

void LogFile::syncNow() {
    if (const Result<> synced = syncFile(); !synced.ok())
        fail(synced.error());
}

void LogFile::fail(const QString& reason) {
    syncTimer_->stop();
    file_.close();
    Q_EMIT failed(reason);
}
