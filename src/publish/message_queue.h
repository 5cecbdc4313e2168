#pragma once

#include <QByteArray>

#include <array>
#include <deque>
#include <vector>

// The messages that wait to go to the broker, oldest first: readings, and the link changes,
// alarm changes and leakage events between them. It holds at most `limit` messages; a message that
// does not fit pushes out the oldest, and the readings pushed out are counted. Messages sent but
// not yet confirmed by the broker when a connection ends come back to the front, and the same limit
// applies.
class MessageQueue {
public:
    enum class Kind { Reading, Link, Alarm, Event };
    struct Message {
        Kind kind = Kind::Reading;
        QByteArray payload;
    };

    explicit MessageQueue(int limit) : limit_(limit) {}

    void push(Message message);
    // Puts messages back at the front, in the order given, ahead of everything held.
    void putBack(std::vector<Message> messages);
    Message takeFirst();

    bool isEmpty() const { return messages_.empty(); }
    int size() const { return int(messages_.size()); }
    int limit() const { return limit_; }
    qint64 readings() const { return held(Kind::Reading); }
    bool holdsLink() const { return held(Kind::Link) > 0; }
    bool holdsAlarm() const { return held(Kind::Alarm) > 0; }
    // Readings pushed out since the queue was made.
    qint64 droppedReadings() const { return droppedReadings_; }

private:
    void count(const Message& message, int change);
    qint64 held(Kind kind) const { return held_[std::size_t(kind)]; }
    void dropOldestBeyondLimit();

    int limit_;
    std::deque<Message> messages_;
    std::array<qint64, 4> held_{}; // by kind
    qint64 droppedReadings_ = 0;
};
