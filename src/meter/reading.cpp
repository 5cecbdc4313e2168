/*
 * Turns the meter's raw value and flags byte into a Reading, whose constructor classifies it once
 * and works out its current only for a normal reading. texts(), magnitude() and isLargerThan() all
 * work from those stored fields. flagsOf rebuilds a flags byte from the decoded fields, so that
 * currentOf can hand it to the amperes() helper. StoredRecord differs from a live reading: it asks
 * currentOf for a current whatever the reading's kind.
 */
#include "meter/reading.h"

#include "meter/device_frame.h"

#include <QElapsedTimer>

#include <array>
#include <cmath>
#include <limits>

namespace {

// Indexed only through decimals & 3, so no index falls outside 0..3.
constexpr std::array<int, 4> kDecimalScale = {1, 10, 100, 1000};

// The magnitude digits / 10^decimals with exactly `decimals` digits after the point.
QString fixedDecimals(int digits, int decimals) {
    // Example: digits 1234 with 2 decimals gives scale 100, "12", then 34, giving "12.34". Digits
    // 5 with 2 decimals gives "0" and a remainder padded to "05", giving "0.05".
    const int scale = kDecimalScale[std::size_t(decimals & 3)];
    QString text = QString::number(digits / scale);
    if (decimals > 0)
        text += u'.' + QString::number(digits % scale).rightJustified(decimals, u'0');
    return text;
}

// Zero means no unit mark. Any value other than the two named units falls to Unnamed.
ReadingUnit unitOf(int flags) {
    switch (flagUnit(flags)) {
    case kUnitAmperes:
        return ReadingUnit::Amperes;
    case kUnitMilliamperes:
        return ReadingUnit::Milliamperes;
    case 0:
        return ReadingUnit::None;
    default:
        return ReadingUnit::Unnamed;
    }
}

// The flags byte that says what the decoded fields say, for the meter's own table of
// divisors.
int flagsOf(int decimals, bool negative, ReadingUnit unit, ReadingMode mode) {
    // The low two bits hold the decimals, 0x08 the sign and 0x40 DC. Unnamed sets both unit marks,
    // the reverse of what unitOf decodes.
    int flags = decimals & 0x03;
    if (negative)
        flags |= 0x08;
    if (mode == ReadingMode::DC)
        flags |= 0x40;
    switch (unit) {
    case ReadingUnit::Amperes:
        return flags | kUnitAmperes;
    case ReadingUnit::Milliamperes:
        return flags | kUnitMilliamperes;
    case ReadingUnit::Unnamed:
        return flags | kUnitAmperes | kUnitMilliamperes;
    case ReadingUnit::None:
        break;
    }
    return flags;
}

// The current that the digits stand for in the reading's unit, whatever their size;
// nothing without a named unit.
std::optional<double> currentOf(const Reading& reading) {
    return amperes(reading.digits(), flagsOf(reading.decimals(), reading.isNegative(),
                                             reading.unit(), reading.mode()));
}

} // namespace

// The timer is started just now, so its reference time is this moment on the monotonic clock.
ReadingTime ReadingTime::now() {
    QElapsedTimer monotonic;
    monotonic.start();
    return {QDateTime::currentDateTime(), monotonic.msecsSinceReference()};
}

Reading::Reading(int digits, int decimals, bool negative, ReadingUnit unit, ReadingMode mode,
                 const ReadingTime& time)
    : digits_(digits), decimals_(decimals & 3), negative_(negative), unit_(unit), mode_(mode),
      time_(time) {
    // Overload and above-range are tested before the unit, so an OL without a unit counts as
    // Overload, not NoUnit.
    if (digits_ == kOverloadValue)
        kind_ = ReadingKind::Overload;
    else if (digits_ > kOverloadValue)
        kind_ = ReadingKind::AboveRange;
    else if (unit_ == ReadingUnit::None || unit_ == ReadingUnit::Unnamed)
        kind_ = ReadingKind::NoUnit;
    else
        kind_ = ReadingKind::Normal;
    // Only a normal reading gets a current, so amperes() stays empty for every other kind.
    if (kind_ == ReadingKind::Normal)
        amperes_ = currentOf(*this);
}

Reading Reading::fromMeter(int value, int flags, const ReadingTime& time) {
    return Reading(value, flagDecimals(flags), flagNegative(flags), unitOf(flags),
                   flagDc(flags) ? ReadingMode::DC : ReadingMode::AC, time);
}

// The new digits are classified afresh, while the original time is kept.
Reading Reading::withDigits(int digits) const {
    return Reading(digits, decimals_, negative_, unit_, mode_, time_);
}

QString Reading::unitText() const {
    switch (unit_) {
    case ReadingUnit::Amperes:
        return QStringLiteral("A");
    case ReadingUnit::Milliamperes:
        return QStringLiteral("mA");
    case ReadingUnit::None:
    case ReadingUnit::Unnamed:
        break;
    }
    return {};
}

QString Reading::modeText() const {
    return mode_ == ReadingMode::DC ? QStringLiteral("DC") : QStringLiteral("AC");
}

ReadingTexts Reading::texts() const {
    ReadingTexts texts;
    texts.unit = unitText();
    texts.mode = modeText();
    switch (kind_) {
    case ReadingKind::Overload:
        texts.reading = QStringLiteral("OL");
        texts.status = ReadingStatus::Overload;
        return texts;
    case ReadingKind::AboveRange:
        texts.status = ReadingStatus::OutOfRange;
        return texts;
    case ReadingKind::Normal:
    case ReadingKind::NoUnit:
        break;
    }
    // A NoUnit reading still shows its digits, padded to its decimals, but gets no amperes text.
    texts.reading =
        (negative_ ? QStringLiteral("-") : QString()) + fixedDecimals(digits_, decimals_);
    if (amperes_)
        texts.amperes = plainDecimal(*amperes_);
    return texts;
}

std::optional<double> Reading::magnitude() const {
    // An OL with an Unnamed unit is infinite, while an OL with no unit has no magnitude.
    if (kind_ == ReadingKind::Overload && unit_ != ReadingUnit::None)
        return std::numeric_limits<double>::infinity();
    if (!amperes_)
        return std::nullopt;
    return std::fabs(*amperes_);
}

bool Reading::isLargerThan(const Reading& other) const {
    const std::optional<double> mine = magnitude();
    const std::optional<double> theirs = other.magnitude();
    // When either side has no magnitude, this is false in both directions.
    return mine && theirs && *mine > *theirs;
}

QString StoredRecord::numberText() const {
    return (reading.isNegative() ? QStringLiteral("-") : QString()) +
           ::numberText(reading.digits(), reading.decimals());
}

ReadingTexts StoredRecord::texts() const {
    ReadingTexts texts;
    texts.unit = reading.unitText();
    texts.mode = reading.modeText();
    // Unlike Reading::texts(), the fewest digits are used: 50 with 2 decimals is "0.5", not
    // "0.50". The status stays Ok.
    texts.reading = numberText();
    // A record's number counts whatever it is: 10000 is 100 mA, not OL.
    if (const std::optional<double> current = currentOf(reading))
        texts.amperes = plainDecimal(*current);
    return texts;
}
