/*
 * Groups consecutive failing readings into leakage events. The first Fail reading opens an event
 * in open_. Later Fail readings move its end and keep the reading with the highest magnitude as
 * the peak. The first reading that is not Fail, or linkDown() or stop(), closes the event and
 * returns it, and at most one event is open at a time. eventsCsvFields turns a closed event into
 * its eleven columns.
 */
#include "log/event_tracker.h"

#include "io/csv.h"

#include <algorithm>

namespace {

EventTime eventTime(const EventReading& reading) {
    return {reading.time.toString(), reading.msSinceEpoch, reading.monotonicMs};
}

EventPeak peakOf(const EventReading& reading) {
    return {reading.reading.toString(), reading.unit.toString(), reading.mode.toString(),
            reading.amperes.toString(), eventTime(reading),      reading.magnitude.value_or(0)};
}

} // namespace

QString eventEndText(EventEnd end) {
    switch (end) {
    case EventEnd::Pass:
        return QStringLiteral("pass");
    case EventEnd::NoVerdict:
        return QStringLiteral("no-verdict");
    case EventEnd::LinkDown:
        return QStringLiteral("link-down");
    case EventEnd::Stop:
        return QStringLiteral("stop");
    }
    // Reached only for a value outside the enumerators, which gives an empty text.
    return {};
}

qint64 LeakageEvent::durationMs() const {
    // Uses the monotonic times and reports a negative difference as 0. For example, start 1000 and
    // end 4500 give 3500.
    return std::max<qint64>(0, end.monotonicMs - start.monotonicMs);
}

std::optional<LeakageEvent> EventTracker::addReading(const EventReading& reading) {
    if (reading.verdict != Verdict::Fail) {
        // A verdict that is present but not Fail ends the event as a pass, and an absent one as
        // no-verdict. Without an open event, nothing happens.
        const EventEnd how = reading.verdict ? EventEnd::Pass : EventEnd::NoVerdict;
        return open_ ? end(eventTime(reading), how) : std::nullopt;
    }
    if (!open_) {
        LeakageEvent event;
        event.start = eventTime(reading);
        event.end = event.start;
        event.peak = peakOf(reading);
        event.limitA = reading.limitA.toString();
        open_ = event;
    } else {
        open_->end = eventTime(reading);
        // Strictly greater, so a tie keeps the earlier peak. A missing magnitude counts as 0.
        if (reading.magnitude.value_or(0) > open_->peak.magnitude)
            open_->peak = peakOf(reading);
    }
    // Counts the opening reading too, but never the reading that closes the event.
    ++open_->readings;
    return std::nullopt;
}

std::optional<LeakageEvent> EventTracker::linkDown(const EventTime& time) {
    return end(time, EventEnd::LinkDown);
}

std::optional<LeakageEvent> EventTracker::stop(const EventTime& time) {
    return end(time, EventEnd::Stop);
}

std::optional<LeakageEvent> EventTracker::end(const EventTime& time, EventEnd how) {
    if (!open_)
        return std::nullopt;
    // open_ is reset so that the next Fail starts a new event.
    LeakageEvent ended = std::move(*open_);
    open_.reset();
    // The end becomes the closing time, such as the first non-failing reading, not the last
    // failing one.
    ended.end = time;
    ended.endedBy = how;
    return ended;
}

QStringList eventsCsvFields(const LeakageEvent& event) {
    return {event.start.text,
            event.end.text,
            elapsedText(event.durationMs()),
            QString::number(event.readings),
            event.peak.reading,
            event.peak.unit,
            event.peak.mode,
            event.peak.amperes,
            event.peak.time.text,
            eventEndText(event.endedBy),
            event.limitA};
}

QByteArray eventsCsvRow(const LeakageEvent& event) { return csvRow(eventsCsvFields(event)); }
