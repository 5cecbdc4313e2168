/*
 * Gathers serial bytes in pending_, cuts complete reply frames out of them, and queues each frame
 * in a fixed-size ring that takeFrame() empties oldest first. Stray bytes before a frame are
 * skipped. An unfinished frame at the tail stays in pending_ until later bytes complete it or a
 * complete frame found behind it makes the receiver drop it. When the ring is full, new frames are
 * counted in dropped_ and discarded. clearFrames() empties the ring but keeps pending_.
 */
#include "link/frame_receiver.h"

#include <algorithm>
#include <span>

namespace {

enum class Candidate { NotAFrame, NeedMore, Frame };

struct Judgement {
    Candidate kind;
    int size = 0;
};

// Judges whether the bytes start with a reply frame, with the validity rule of a reply:
// 0xAA first, L at most 5, 0x0D at L + 4.
Judgement judge(std::span<const quint8> bytes) {
    if (bytes.empty() || bytes[0] != kFrameStart)
        return {Candidate::NotAFrame};
    if (bytes.size() < 3)
        return {Candidate::NeedMore};
    const int length = bytes[2];
    if (length > kMaxReplyLength)
        return {Candidate::NotAFrame};
    if (bytes.size() < std::size_t(length + 5))
        return {Candidate::NeedMore};
    if (bytes[std::size_t(length + 4)] != kFrameEnd)
        return {Candidate::NotAFrame};
    return {Candidate::Frame, length + 5};
}

} // namespace

int FrameReceiver::takeBytes(QByteArrayView bytes) {
    pending_.append(bytes);
    const std::span<const quint8> all(reinterpret_cast<const quint8*>(pending_.constData()),
                                      std::size_t(pending_.size()));
    int found = 0;
    std::size_t pos = 0;
    while (pos < all.size()) {
        const Judgement j = judge(all.subspan(pos));
        if (j.kind == Candidate::Frame) {
            enqueue(all.data() + pos, j.size);
            pos += std::size_t(j.size);
            ++found;
        } else if (j.kind == Candidate::NotAFrame) {
            // A byte that cannot start a frame is skipped one at a time and removed below.
            ++pos;
        } else {
            // Not judged yet: look for a frame that has fully arrived behind it.
            std::size_t later = pos + 1;
            while (later < all.size() && judge(all.subspan(later)).kind != Candidate::Frame)
                ++later;
            // No whole frame lies behind, so the scan stops with pos on the unfinished frame,
            // whose bytes stay in pending_ for the next call.
            if (later == all.size())
                break;
            // A whole frame behind an unfinished one means the unfinished one is given up, and its
            // bytes are removed with the rest before pos.
            pos = later;
        }
    }
    pending_.remove(0, qsizetype(pos));
    // found also counts frames that enqueue() dropped for a full ring, so the return value can
    // exceed what takeFrame() yields.
    received_ += found;
    return found;
}

std::optional<ReplyFrame> FrameReceiver::takeFrame() {
    if (count_ == 0)
        return std::nullopt;
    const ReplyFrame frame = queue_[std::size_t(head_)];
    // head_ wraps, so with a capacity of 8, head_ 7 moves to 0.
    head_ = (head_ + 1) % kQueueCapacity;
    --count_;
    return frame;
}

void FrameReceiver::clearFrames() {
    head_ = 0;
    count_ = 0;
}

void FrameReceiver::enqueue(const quint8* bytes, int size) {
    // A full ring keeps the older frames and loses the new one.
    if (count_ == kQueueCapacity) {
        ++dropped_;
        return;
    }
    // The slot just past the newest frame, at (head_ + count_) modulo the capacity.
    ReplyFrame& slot = queue_[std::size_t((head_ + count_) % kQueueCapacity)];
    std::copy_n(bytes, size, slot.bytes.begin());
    slot.size = size;
    ++count_;
}
