#include "viewer/log_source.h"

#include <QDir>
#include <QTimer>

#include <new>

namespace {

constexpr qint64 kChunkBytes = 4 << 20;

} // namespace

LogSource::LogSource(const QString& path, QObject* parent)
    : QObject(parent), path_(path), file_(path) {}

QString LogSource::failure(const QString& reason) const {
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path_), reason);
}

bool LogSource::load() {
    if (!file_.open(QIODevice::ReadOnly)) {
        error_ = failure(file_.errorString());
        return false;
    }
    const qint64 size = file_.size();
    bool read = false;
    try {
        read = readFrom(0, size, true);
    } catch (const std::bad_alloc&) {
        parser_ = LogParser();
        error_ = failure(QStringLiteral("the log is too large to be held in this computer's "
                                        "memory"));
    }
    // The file is let go until it is followed, so that nothing holds it while it is only
    // shown.
    file_.close();
    if (!read)
        return false;
    if (!parser_.hasHeader()) {
        error_ = failure(size == 0 ? QStringLiteral("the file is empty, not a Galvora log")
                                   : QStringLiteral("line 1: not a Galvora log"));
        return false;
    }
    if (columns().isEmpty() && parser_.skippedRows() > 0) {
        error_ = failure(QStringLiteral("not a Galvora log: no row can be read (line %1: %2)")
                             .arg(parser_.firstSkippedLine())
                             .arg(parser_.firstSkipReason()));
        return false;
    }
    return true;
}

QString LogSource::skippedRowsText() const {
    const qint64 skipped = parser_.skippedRows();
    if (skipped == 0)
        return {};
    return QStringLiteral("%1 unreadable %2 skipped, the first at line %3 (%4)")
        .arg(skipped)
        .arg(skipped == 1 ? QStringLiteral("row") : QStringLiteral("rows"))
        .arg(parser_.firstSkippedLine())
        .arg(parser_.firstSkipReason());
}

bool LogSource::readFrom(qint64 offset, qint64 size, bool reserve) {
    if (!file_.seek(offset)) {
        error_ = failure(file_.errorString());
        return false;
    }
    const qint64 firstOffset = offset;
    QByteArray chunk;
    while (offset < size) {
        chunk = file_.read(std::min(kChunkBytes, size - offset));
        if (chunk.isEmpty()) {
            error_ = failure(file_.errorString());
            return false;
        }
        offset += chunk.size();
        readOffset_ = offset;
        if (!parser_.take(chunk)) {
            error_ = failure(
                QStringLiteral("line %1: %2").arg(parser_.errorLine()).arg(parser_.error()));
            return false;
        }
        // Room for the rows to come is made from what the first chunk held, once it has
        // shown the file to be a log, so that a large log is read without its columns being
        // copied as they grow. A guess that does not fit is left to the growth itself.
        if (reserve && columns().rowCount() > 0) {
            reserve = false;
            const double rowsPerByte = double(columns().rowCount()) / double(offset - firstOffset);
            try {
                parser_.reserveRows(qsizetype(rowsPerByte * double(size - firstOffset) * 1.05));
            } catch (const std::bad_alloc&) {
            }
        }
    }
    return true;
}

void LogSource::follow(int intervalMs) {
    if (!file_.isOpen() && !file_.open(QIODevice::ReadOnly)) {
        Q_EMIT failed(failure(file_.errorString()));
        return;
    }
    if (!followTimer_) {
        followTimer_ = new QTimer(this);
        connect(followTimer_, &QTimer::timeout, this, &LogSource::readAppended);
    }
    followTimer_->start(intervalMs);
}

void LogSource::stopFollowing() {
    if (followTimer_)
        followTimer_->stop();
}

bool LogSource::isFollowing() const { return followTimer_ && followTimer_->isActive(); }

void LogSource::readAppended() {
    if (!file_.isOpen() || parser_.failed())
        return;
    const qint64 size = file_.size();
    if (size == readOffset_)
        return;
    if (size < readOffset_) {
        // The writer cuts a row it could not finish back to the last whole row; anything
        // shorter than that is another file.
        const qint64 wholeRows = readOffset_ - parser_.pendingBytes();
        if (size < wholeRows) {
            stopFollowing();
            Q_EMIT failed(failure(QStringLiteral("the file was cut short or replaced")));
            return;
        }
        parser_.dropPending();
        readOffset_ = wholeRows;
    }
    const qsizetype firstNewRow = columns().rowCount();
    if (!readFrom(readOffset_, size, false)) {
        stopFollowing();
        Q_EMIT failed(error_);
        return;
    }
    if (columns().rowCount() > firstNewRow)
        Q_EMIT rowsAppended(firstNewRow);
}
