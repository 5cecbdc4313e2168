#include "meter/frame_receiver.h"

#include <algorithm>
#include <span>

int FrameReceiver::takeBytes(QByteArrayView bytes) {
    pending_.append(bytes);
    const std::span<const quint8> all(reinterpret_cast<const quint8*>(pending_.constData()),
                                      std::size_t(pending_.size()));
    int found = 0;
    std::size_t pos = 0;
    while (pos < all.size()) {
        const ReplyCheck j = checkReplyStart(all.subspan(pos));
        if (j.kind == ReplyStart::Frame) {
            enqueue(all.data() + pos, j.size);
            pos += std::size_t(j.size);
            ++found;
        } else if (j.kind == ReplyStart::NotAFrame) {
            ++pos;
        } else {
            // A start byte that cannot be judged yet claims the bytes up to its end byte,
            // and a frame-like run inside them may be its payload: wait for those bytes
            // (at most one reply's worth) before looking past it.
            break;
        }
    }
    pending_.remove(0, qsizetype(pos));
    received_ += found;
    return found;
}

std::optional<ReplyFrame> FrameReceiver::takeFrame() {
    if (count_ == 0)
        return std::nullopt;
    const ReplyFrame frame = queue_[std::size_t(head_)];
    head_ = (head_ + 1) % kQueueCapacity;
    --count_;
    return frame;
}

void FrameReceiver::clearFrames() {
    head_ = 0;
    count_ = 0;
}

void FrameReceiver::enqueue(const quint8* bytes, int size) {
    if (count_ == kQueueCapacity) {
        ++dropped_;
        return;
    }
    ReplyFrame& slot = queue_[std::size_t((head_ + count_) % kQueueCapacity)];
    std::copy_n(bytes, size, slot.bytes.begin());
    slot.size = size;
    ++count_;
}
