/*
 * Keeps held_, the per-kind counts, in step with messages_: every insertion and removal goes
 * through count, so readings(), holdsLink() and holdsAlarm() answer without a scan.
 */
#include "publish/message_queue.h"

void MessageQueue::push(Message message) {
    count(message, +1);
    messages_.push_back(std::move(message));
    dropOldestBeyondLimit();
}

void MessageQueue::putBack(std::vector<Message> messages) {
    // Pushing in reverse keeps the given order: for [a, b], b goes to the front first, then a,
    // giving a, b, then the older messages.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        count(*it, +1);
        messages_.push_front(std::move(*it));
    }
    dropOldestBeyondLimit();
}

MessageQueue::Message MessageQueue::takeFirst() {
    Message message = std::move(messages_.front());
    messages_.pop_front();
    count(message, -1);
    return message;
}

void MessageQueue::count(const Message& message, int change) {
    held_[std::size_t(message.kind)] += change;
}

void MessageQueue::dropOldestBeyondLimit() {
    // Drops from the front, so the messages just put back are the first to go. For example, with a
    // limit of 3 and 3 held, putting back 2 drops those 2.
    while (size() > limit_) {
        if (messages_.front().kind == Kind::Reading)
            ++droppedReadings_;
        count(messages_.front(), -1);
        messages_.pop_front();
    }
}
