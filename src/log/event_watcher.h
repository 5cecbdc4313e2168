#pragma once

#include "log/event_tracker.h"
#include "meter/reading_limit.h"

#include <QObject>

#include <optional>

// The leakage events of a run as they happen: the one EventTracker of the run, fed the live
// readings judged against the run's limit and the changes of the link, each at the time the
// log writes for it. It tells when an event starts and when it ends; the events file, the
// summary, the window and the broker all take the events from here.
class EventWatcher : public QObject {
    Q_OBJECT

public:
    explicit EventWatcher(QObject* parent = nullptr);

    // The limit the readings are judged against from the next reading on; without one, no
    // reading has a verdict, and an event under way ends at the next reading.
    void setLimit(std::optional<ReadingLimit> limit) { limit_ = limit; }
    std::optional<ReadingLimit> limit() const { return limit_; }

    // The event under way: its start, peak and readings so far.
    const std::optional<LeakageEvent>& openEvent() const { return tracker_.openEvent(); }
    // The events that have started, the one under way included.
    qint64 eventsStarted() const { return started_; }

public Q_SLOTS:
    void takeReading(const Reading& reading);
    // The link came up or went down at the time given; a link-down ends an event under way.
    void takeLinkChange(bool up, const ReadingTime& time);
    // The run ends cleanly at the time given: an event under way ends as a stop.
    void stop(const ReadingTime& time);

Q_SIGNALS:
    // The first failing reading of an event has come.
    void eventStarted(const LeakageEvent& event);
    void eventEnded(const LeakageEvent& event);

private:
    void tell(const std::optional<LeakageEvent>& ended);

    EventTracker tracker_;
    std::optional<ReadingLimit> limit_;
    qint64 started_ = 0;
};

// A moment as the reading log writes it: its time text, the instant and the monotonic clock.
EventTime eventTimeOf(const ReadingTime& time);
