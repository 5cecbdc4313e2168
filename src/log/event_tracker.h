#pragma once

#include "meter/reading_limit.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Leakage events: each stretch of readings that fail the limit, from its first failing
// reading to what ended it, with its peak. The run, the window, the broker and the log
// viewer all find events with the one EventTracker, so that each tells the same events.
//
// An event starts at the first reading that fails and lasts while readings fail. It ends
// at the first reading that passes or has no verdict, at a link-down, or at the end of the
// run, whichever comes first. Its duration comes from the run's monotonic clock, so a step
// of the wall clock inside an event never makes it negative or wrong. Its peak is the
// reading of the largest magnitude, OL counting as above everything; of equal ones, the
// first.

// How an event ended.
enum class EventEnd { Pass, NoVerdict, LinkDown, Stop };

// "pass", "no-verdict", "link-down" or "stop".
QString eventEndText(EventEnd end);

// A moment as the reading log tells it: its time text exactly as the log writes it, the
// instant, and the run's monotonic clock in milliseconds.
struct EventTime {
    QString text;
    qint64 msSinceEpoch = 0;
    qint64 monotonicMs = 0;

    bool operator==(const EventTime&) const = default;
};

// The reading of the largest magnitude in an event, as the log writes it.
struct EventPeak {
    QString reading;
    QString unit;
    QString mode;
    QString amperes;
    EventTime time;
    double magnitude = 0; // in amperes; infinity for an overload

    bool operator==(const EventPeak&) const = default;
};

struct LeakageEvent {
    EventTime start;
    EventTime end;
    qint64 readings = 0; // the failing readings in it
    EventPeak peak;
    EventEnd endedBy = EventEnd::Stop;
    QString limitA; // the limit of its first reading, in amperes, as the log writes it

    qint64 durationMs() const;

    bool operator==(const LeakageEvent&) const = default;
};

// What the tracker is told of one reading. The texts are views that need to live only for
// the call: the tracker copies what it keeps.
struct EventReading {
    QAnyStringView time; // as the log writes it
    qint64 msSinceEpoch = 0;
    qint64 monotonicMs = 0;
    std::optional<Verdict> verdict;  // none without a limit, or without a verdict
    std::optional<double> magnitude; // in amperes; infinity for an overload; none without one
    QAnyStringView reading;
    QAnyStringView unit;
    QAnyStringView mode;
    QAnyStringView amperes;
    QAnyStringView limitA;
};

class EventTracker {
public:
    // Takes a reading; returns the event it ended, if any.
    std::optional<LeakageEvent> addReading(const EventReading& reading);
    // The link went down, or the run ended; returns the event this ended, if any.
    std::optional<LeakageEvent> linkDown(const EventTime& time);
    std::optional<LeakageEvent> stop(const EventTime& time);

    // The event under way: its start, peak and readings so far; its end is its latest
    // failing reading.
    const std::optional<LeakageEvent>& openEvent() const { return open_; }

private:
    std::optional<LeakageEvent> end(const EventTime& time, EventEnd how);

    std::optional<LeakageEvent> open_;
};

// The events CSV: RFC 4180 with CR LF, "." as the decimal point, one row per event.
inline constexpr QStringView kEventsCsvHeader =
    u"start,end,duration_s,readings,peak_reading,peak_unit,peak_mode,peak_amperes,peak_time,"
    u"ended_by,limit_a";
// The fields of the event's row, in the header's order, as the row writes them.
QStringList eventsCsvFields(const LeakageEvent& event);
QByteArray eventsCsvRow(const LeakageEvent& event);
