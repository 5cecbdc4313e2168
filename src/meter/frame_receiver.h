#pragma once

#include "meter/device_frame.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <optional>

// One validated reply frame as it arrived: 5 to 10 bytes.
struct ReplyFrame {
    std::array<quint8, kMaxReplySize> bytes{};
    int size = 0;
};

// Turns the bytes that arrive from the meter, in whatever chunks the port delivers them,
// into whole reply frames, oldest first.
//
// Bytes that do not start a frame are skipped; the bytes of a frame that has not fully
// arrived are kept for the next chunk. A start byte whose frame cannot be judged yet holds
// back everything after it until the bytes its length calls for have arrived, since a run
// that looks like a frame inside that span may be its payload; it is judged then, and a
// later frame is taken as soon as the start byte proves not to begin one. The kept bytes
// never exceed one frame, and the queue is fixed in size: when it is full, further frames
// are dropped rather than memory grown.
class FrameReceiver {
public:
    static constexpr int kQueueCapacity = 256;

    // Takes one chunk of received bytes; returns how many valid frames it completed,
    // counting those the full queue had to drop.
    int takeBytes(QByteArrayView bytes);

    bool hasFrame() const { return count_ > 0; }
    int queuedFrames() const { return count_; }
    int pendingBytes() const { return int(pending_.size()); }
    int droppedFrames() const { return dropped_; }
    // Valid frames taken in since the receiver was created, dropped ones included.
    qint64 receivedFrames() const { return received_; }

    // Removes and returns the oldest queued frame.
    std::optional<ReplyFrame> takeFrame();
    // The oldest queued frame, left in the queue; nothing when none waits.
    const ReplyFrame* oldestFrame() const {
        return count_ > 0 ? &queue_[std::size_t(head_)] : nullptr;
    }

    // The port closed: bytes of an unfinished frame can never be completed.
    void dropPendingBytes() { pending_.clear(); }
    // Frames from a port that is no longer the meter's must not be acted on.
    void clearFrames();

private:
    void enqueue(const quint8* bytes, int size);

    QByteArray pending_;
    std::array<ReplyFrame, kQueueCapacity> queue_{};
    int head_ = 0;
    int count_ = 0;
    int dropped_ = 0;
    qint64 received_ = 0;
};
