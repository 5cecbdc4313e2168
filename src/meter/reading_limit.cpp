#include "meter/reading_limit.h"

#include "meter/reading_text.h"

#include <QRegularExpression>

#include <array>

namespace {

constexpr qint64 kNanoPerMilli = 1'000'000;
constexpr qint64 kNanoPerAmpere = 1'000'000'000;
// A limit beyond this many amperes is surely a slip of the keyboard.
constexpr qint64 kLargestLimitAmperes = 1'000'000;
constexpr qint64 kLargest = kLargestLimitAmperes * kNanoPerAmpere;
constexpr std::array<qint64, 4> kPowersOfTen = {1, 10, 100, 1000};

// The decimal "12.345" in units of 10^-places: 12345000 for six places; nothing when it has
// more places than that, or when its whole part alone is above the largest limit (checked
// before it is scaled, which could overflow).
std::optional<qint64> fixedPoint(const QString& whole, const QString& fraction, int places) {
    if (fraction.size() > places || whole.size() > 12)
        return std::nullopt;
    qint64 scale = 1;
    for (int i = 0; i < places; ++i)
        scale *= 10;
    qint64 value = whole.toLongLong();
    if (value > kLargest / scale)
        return std::nullopt;
    for (int i = 0; i < places; ++i)
        value = value * 10 + (i < fraction.size() ? fraction.at(i).digitValue() : 0);
    return value;
}

// The nanoamperes of one unit of a reading's last digit, for its unit and decimals; nothing
// for a reading that names no unit.
std::optional<qint64> nanoamperesPerDigit(const Reading& reading) {
    const qint64 perUnit = reading.unit() == ReadingUnit::Milliamperes ? kNanoPerMilli
                           : reading.unit() == ReadingUnit::Amperes    ? kNanoPerAmpere
                                                                       : 0;
    if (perUnit == 0)
        return std::nullopt;
    return perUnit / kPowersOfTen[std::size_t(reading.decimals())];
}

} // namespace

std::optional<ReadingLimit> parseReadingLimit(const QString& text) {
    static const QRegularExpression current(QStringLiteral("^([0-9]+)(?:\\.([0-9]+))?\\s*(mA|A)$"));
    static const QRegularExpression rcd(QStringLiteral("^rcd([0-9]{1,6})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = text.trimmed();
    std::optional<qint64> nanoamperes;
    if (const QRegularExpressionMatch match = rcd.match(trimmed); match.hasMatch()) {
        // 30 % of the rated residual current: 300 µA for every mA of the rating.
        nanoamperes = match.captured(1).toLongLong() * 300'000;
    } else if (const QRegularExpressionMatch match = current.match(trimmed); match.hasMatch()) {
        const bool milli = match.captured(3) == QLatin1String("mA");
        nanoamperes = fixedPoint(match.captured(1), match.captured(2), milli ? 6 : 9);
    }
    if (!nanoamperes || *nanoamperes <= 0 || *nanoamperes > kLargest)
        return std::nullopt;
    return ReadingLimit{*nanoamperes};
}

QString limitAmperesText(const ReadingLimit& limit) {
    const QString digits =
        QString::number(limit.nanoamperes % kNanoPerAmpere).rightJustified(9, QLatin1Char('0'));
    QString text = QString::number(limit.nanoamperes / kNanoPerAmpere);
    QString fraction = digits;
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (!fraction.isEmpty())
        text += QLatin1Char('.') + fraction;
    return text;
}

QString limitFormText() {
    return QStringLiteral("a current above zero with its unit (9mA, 3.5mA, 1.2A) or rcdN (rcd30 "
                          "is 9 mA)");
}

QString limitText(const ReadingLimit& limit) {
    const bool amperes = limit.nanoamperes >= kNanoPerAmpere;
    const qint64 perUnit = amperes ? kNanoPerAmpere : kNanoPerMilli;
    QString text = QString::number(limit.nanoamperes / perUnit);
    QString fraction = QString::number(limit.nanoamperes % perUnit)
                           .rightJustified(amperes ? 9 : 6, QLatin1Char('0'));
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (!fraction.isEmpty())
        text += QLatin1Char('.') + fraction;
    return text + (amperes ? QStringLiteral(" A") : QStringLiteral(" mA"));
}

std::optional<Verdict> readingVerdict(const Reading& reading, const ReadingLimit& limit) {
    if (reading.kind() == ReadingKind::Overload)
        return reading.unit() == ReadingUnit::None ? std::nullopt : std::optional(Verdict::Fail);
    const std::optional<qint64> perDigit = nanoamperesPerDigit(reading);
    if (reading.kind() == ReadingKind::AboveRange || !perDigit)
        return std::nullopt;
    // The sign is the direction of a DC current; the limit bounds its magnitude.
    const qint64 digits = reading.digits();
    const qint64 magnitude = (digits < 0 ? -digits : digits) * *perDigit;
    return magnitude <= limit.nanoamperes ? Verdict::Pass : Verdict::Fail;
}

QString verdictText(std::optional<Verdict> verdict) {
    if (!verdict)
        return {};
    return *verdict == Verdict::Pass ? QStringLiteral("pass") : QStringLiteral("fail");
}
