#include "viewer/log_source.h"

#include <QDir>
#include <QTimer>

namespace {

constexpr qint64 kChunkBytes = 4 << 20;
// A reading row takes a little under 60 bytes; this leaves a little room.
constexpr qint64 kBytesPerRowGuess = 50;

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
    parser_.reserveRows(size / kBytesPerRowGuess);
    const bool read = readFrom(0, size);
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
    return true;
}

bool LogSource::readFrom(qint64 offset, qint64 size) {
    if (!file_.seek(offset)) {
        error_ = failure(file_.errorString());
        return false;
    }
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
    if (!readFrom(readOffset_, size)) {
        stopFollowing();
        Q_EMIT failed(error_);
        return;
    }
    if (columns().rowCount() > firstNewRow)
        Q_EMIT rowsAppended(firstNewRow);
}
