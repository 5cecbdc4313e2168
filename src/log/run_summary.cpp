/*
 * Folds a run's live readings and ended leakage events into counts, extremes by magnitude, a mean
 * magnitude and, with a limit, failing readings, excursions and time above it, then writes the
 * result on one line. Readings must arrive in time order, since an excursion is timed from the
 * wall time of its first failing reading to the reading that ends it. setLimit closes an open
 * excursion at the latest reading, and text() works on a copy so that an event under way is
 * counted without being kept.
 */
#include "log/run_summary.h"

#include "io/csv.h"
#include "meter/reading_text.h"

#include <algorithm>
#include <cmath>

namespace {

QString timeText(const QDateTime& time) {
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A current for a person: in mA below 1 A, in A from there, with four significant digits
// ("8.500 mA", "12.35 mA", "1.250 A").
QString currentText(double amperes) {
    const bool milli = std::fabs(amperes) < 1.0;
    double shown = milli ? amperes * 1000 : amperes;
    int integerDigits = 1;
    // Rounded to four significant digits first, so that 999.96 mA has four digits too.
    shown = QString::number(shown, 'g', 4).toDouble();
    if (std::fabs(shown) >= 1)
        integerDigits = int(std::floor(std::log10(std::fabs(shown)))) + 1;
    return QString::number(shown, 'f', std::clamp(4 - integerDigits, 0, 3)) +
           (milli ? QStringLiteral(" mA") : QStringLiteral(" A"));
}

QString durationText(qint64 ms) {
    if (ms < 60'000)
        return QStringLiteral("%1 s").arg(plainDecimal(ms / 1000.0));
    // From a minute on, hours are always written, even when there are none: 90000 ms gives "0 h 1
    // min 30 s", and 3723000 ms gives "1 h 2 min 3 s".
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1 h %2 min %3 s")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60)
        .arg(seconds % 60);
}

// An event's length for a person: seconds with three decimals, as the events CSV writes it,
// and from a minute on in hours, minutes and seconds.
QString eventDurationText(qint64 ms) {
    return ms < 60'000 ? elapsedText(ms) + QStringLiteral(" s") : durationText(ms);
}

QString eventTimeText(const EventTime& time) {
    return timeText(QDateTime::fromMSecsSinceEpoch(time.msSinceEpoch));
}

QString peakText(const EventPeak& peak) {
    return readingLine({peak.reading, peak.unit, peak.mode, peak.amperes});
}

} // namespace

void RunSummary::setLimit(std::optional<ReadingLimit> limit) {
    // An unchanged limit returns here, so an excursion under way goes on rather than being split
    // in two.
    if (limit == limit_)
        return;
    // An excursion under the old limit ends here.
    if (excursionStart_) {
        closedAboveMs_ += excursionStart_->msecsTo(latest_);
        excursionStart_.reset();
    }
    limit_ = limit;
}

void RunSummary::addReading(const Reading& reading) {
    const QDateTime& time = reading.time().wall;
    ++readings_;
    latest_ = time;
    const ReadingTexts texts = reading.texts();
    // A reading whose flags name no unit counts among the readings but not in the extremes or the
    // mean.
    if (const std::optional<double> amperes = reading.amperes()) {
        // Leakage is judged by its size, whatever its sign.
        const double current = *amperes;
        const double magnitude = std::fabs(current);
        const Extreme extreme{current, readingLine(texts), time};
        // The comparisons are strict, so among readings of equal magnitude the earliest stays the
        // extreme. Both extremes are set by the first reading with a current, which text() relies
        // on when it dereferences the mean.
        if (!minimum_ || magnitude < std::fabs(minimum_->amperes))
            minimum_ = extreme;
        if (!maximum_ || magnitude > std::fabs(maximum_->amperes))
            maximum_ = extreme;
        sum_ += magnitude;
        ++withCurrent_;
    }
    if (!limit_)
        return;
    const bool failing = readingVerdict(reading, *limit_) == Verdict::Fail;
    if (failing) {
        ++failed_;
        if (!excursionStart_) {
            excursionStart_ = time;
            ++excursions_;
        }
    } else if (excursionStart_) {
        closedAboveMs_ += excursionStart_->msecsTo(time);
        excursionStart_.reset();
    }
}

void RunSummary::addEvent(const LeakageEvent& event) {
    ++events_;
    if (!longest_ || event.durationMs() > longest_->durationMs())
        longest_ = event;
    if (!highest_ || event.peak.magnitude > highest_->magnitude)
        highest_ = event.peak;
}

std::optional<double> RunSummary::meanAmperes() const {
    if (withCurrent_ == 0)
        return std::nullopt;
    return sum_ / double(withCurrent_);
}

qint64 RunSummary::timeAboveMs() const {
    return closedAboveMs_ + (excursionStart_ ? excursionStart_->msecsTo(latest_) : 0);
}

QString RunSummary::text(const std::optional<LeakageEvent>& underWay) const {
    QString text = QStringLiteral("%1 reading%2").arg(readings_).arg(readings_ == 1 ? "" : "s");
    if (minimum_ && maximum_) {
        text += QStringLiteral(", min %1 at %2, max %3 at %4, mean %5")
                    .arg(minimum_->shown, timeText(minimum_->time), maximum_->shown,
                         timeText(maximum_->time), currentText(*meanAmperes()));
    }
    if (limit_) {
        text += QStringLiteral("; limit %1: %2 failed, %3 excursion%4, %5 above")
                    .arg(limitText(*limit_))
                    .arg(failed_)
                    .arg(excursions_)
                    .arg(excursions_ == 1 ? "" : "s")
                    .arg(durationText(timeAboveMs()));
        // A copy takes the event under way, so the summary itself is unchanged and repeated calls
        // never count that event twice.
        RunSummary withUnderWay = *this;
        if (underWay)
            withUnderWay.addEvent(*underWay);
        text += QStringLiteral("; ") + withUnderWay.eventsText();
    }
    return text;
}

QString RunSummary::eventsText() const {
    QString text = QStringLiteral("%1 event%2").arg(events_).arg(events_ == 1 ? "" : "s");
    if (longest_ && highest_) {
        const EventPeak& peak = *highest_;
        text += QStringLiteral(", longest %1 from %2, highest %3 at %4")
                    .arg(eventDurationText(longest_->durationMs()), eventTimeText(longest_->start),
                         peakText(peak), eventTimeText(peak.time));
    }
    return text;
}

QString eventLine(const LeakageEvent& event, bool underWay) {
    const EventPeak& peak = event.peak;
    return QStringLiteral("%1, %2, peak %3, %4")
        .arg(eventTimeText(event.start), eventDurationText(event.durationMs()), peakText(peak),
             underWay ? QStringLiteral("under way")
                      : QStringLiteral("ended by ") + eventEndText(event.endedBy));
}
