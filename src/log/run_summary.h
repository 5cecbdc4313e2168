#pragma once

#include "meter/reading_limit.h"

#include <QDateTime>
#include <QString>

#include <optional>

// What the live readings of a run came to: how many there were, the smallest and the largest
// leakage with the time of each, the mean leakage of those that carry a current, and, with a
// limit, the excursions above it (runs of consecutive failing readings) and the time spent
// above it. Leakage is judged by its size, as the limit judges it: the smallest and the
// largest are those of the smallest and the largest magnitude, each as the meter showed it,
// sign included, and the mean is the mean magnitude.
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

    // The summary on one line, for a person: "12 readings, min 1.02 mA AC at 14:03:05, ...".
    QString text() const;

private:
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
};
