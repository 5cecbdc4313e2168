/*
 * Turns the run's live readings, link changes and stop into calls on one EventTracker and
 * announces what it reports. Each reading is judged against the current limit and passed as an
 * EventReading; a link-down or a stop becomes an EventTime. An event the tracker closes goes out
 * as eventEnded, and a start is found by comparing openEvent() before and after addReading.
 */
#include "log/event_watcher.h"

#include "io/csv.h"

EventTime eventTimeOf(const ReadingTime& time) {
    return {isoTime(time.wall), time.wall.toMSecsSinceEpoch(), time.monotonicMs};
}

EventWatcher::EventWatcher(QObject* parent) : QObject(parent) {}

void EventWatcher::takeReading(const Reading& reading) {
    // time and limitA are locals because EventReading only views its texts, which must live until
    // addReading returns.
    const ReadingTexts texts = reading.texts();
    const QString time = isoTime(reading.time().wall);
    const QString limitA = limit_ ? limitAmperesText(*limit_) : QString();
    EventReading event;
    event.time = time;
    event.msSinceEpoch = reading.time().wall.toMSecsSinceEpoch();
    event.monotonicMs = reading.time().monotonicMs;
    if (limit_)
        event.verdict = readingVerdict(reading, *limit_);
    event.magnitude = reading.magnitude();
    event.reading = texts.reading;
    event.unit = texts.unit;
    event.mode = texts.mode;
    event.amperes = texts.amperes;
    event.limitA = limitA;
    const bool wasOpen = tracker_.openEvent().has_value();
    tell(tracker_.addReading(event));
    // A reading that opens an event is counted and told once, after the tracker has taken it.
    if (!wasOpen && tracker_.openEvent()) {
        ++started_;
        Q_EMIT eventStarted(*tracker_.openEvent());
    }
}

void EventWatcher::takeLinkChange(bool up, const ReadingTime& time) {
    if (!up)
        tell(tracker_.linkDown(eventTimeOf(time)));
}

void EventWatcher::stop(const ReadingTime& time) { tell(tracker_.stop(eventTimeOf(time))); }

void EventWatcher::tell(const std::optional<LeakageEvent>& ended) {
    if (ended)
        Q_EMIT eventEnded(*ended);
}
