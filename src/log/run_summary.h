#pragma once

#include "log/event_tracker.h"
#include "meter/reading_limit.h"

#include <QDateTime>
#include <QString>

#include <optional>

// What the live readings of a run came to: how many there were, the smallest and the largest
// leakage with the time of each, the mean leakage of those that carry a current, and, with a
// limit, the excursions above it (runs of consecutive failing readings) and the time spent
// above it. Leakage is judged by its size, as the limit judges it: the smallest and the
// largest are those of the smallest and the largest magnitude, each as the meter showed it,
// sign included, and the mean is the mean magnitude. With a limit it also tells the leakage
// events it was given: how many, the longest with its start and the highest with its time.
class RunSummary {
public:
    // One extreme reading: its signed current in amperes, as the meter showed it, and when.
    struct Extreme {
        double amperes = 0;
        QString shown; // "12.34 mA AC"
        QDateTime time;
    };

    explicit RunSummary(std::optional<ReadingLimit> limit = std::nullopt) : limit_(limit) {}

    // The limit the verdicts are judged against from now on.
    void setLimit(std::optional<ReadingLimit> limit);
    std::optional<ReadingLimit> limit() const { return limit_; }

    // Takes a live reading, at the time it arrived.
    void addReading(const Reading& reading);

    qint64 readings() const { return readings_; }
    std::optional<Extreme> minimum() const { return minimum_; }
    std::optional<Extreme> maximum() const { return maximum_; }
    // The mean magnitude.
    std::optional<double> meanAmperes() const;
    qint64 failed() const { return failed_; }
    int excursions() const { return excursions_; }
    // From the first failing reading of each excursion to the reading that ended it (or to
    // the latest reading while it lasts).
    qint64 timeAboveMs() const;

    // Takes a leakage event that has ended.
    void addEvent(const LeakageEvent& event);
    qint64 events() const { return events_; }

    // The summary on one line, for a person: "12 readings, min 1.02 mA AC at 14:03:05, ...".
    // An event under way counts as an event, from its start to its latest failing reading.
    QString text(const std::optional<LeakageEvent>& underWay = std::nullopt) const;

private:
    QString eventsText() const;

    std::optional<ReadingLimit> limit_;
    qint64 readings_ = 0;
    std::optional<Extreme> minimum_;
    std::optional<Extreme> maximum_;
    double sum_ = 0;
    qint64 withCurrent_ = 0;
    qint64 failed_ = 0;
    int excursions_ = 0;
    qint64 closedAboveMs_ = 0;
    std::optional<QDateTime> excursionStart_;
    QDateTime latest_;
    qint64 events_ = 0;
    std::optional<LeakageEvent> longest_;
    std::optional<EventPeak> highest_;
};

// One leakage event on one line, for a person, with times and lengths as the summary writes
// them: "2026-12-13 02:14:07, 12.500 s, peak -12.00 mA DC, ended by pass"; an event under
// way ends in "under way".
QString eventLine(const LeakageEvent& event, bool underWay = false);
