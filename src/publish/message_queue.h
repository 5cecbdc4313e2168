#pragma once

#include <QByteArray>

#include <deque>
#include <vector>

// The messages that wait to go to the broker, oldest first: readings, and the link changes
// between them. It holds at most `limit` messages; a message that does not fit pushes out
// the oldest, and the readings pushed out are counted. Messages sent but not yet confirmed
// by the broker when a connection ends come back to the front, and the same limit applies.
class MessageQueue {
public:
    enum class Kind { Reading, Link };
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
    qint64 readings() const { return readings_; }
    bool holdsLink() const { return links_ > 0; }
    // Readings pushed out since the queue was made.
    qint64 droppedReadings() const { return droppedReadings_; }

private:
    void count(const Message& message, int change);
    void dropOldestBeyondLimit();

    int limit_;
    std::deque<Message> messages_;
    qint64 readings_ = 0;
    qint64 links_ = 0;
    qint64 droppedReadings_ = 0;
};
