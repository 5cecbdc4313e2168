/*
 * Turns a raw meter value and its flags byte into the texts that show a reading: the number with
 * its sign and decimals, the unit, AC or DC, a status and, when the flags name a unit, the current
 * in amperes. statusText and readingLine then render those texts for display.
 */
#include "log/reading_text.h"

#include "chart/trend.h"
#include "link/device_frame.h"
#include "records/record_text.h"

#include <QStringList>

#include <array>

namespace {

constexpr std::array<int, 4> kDecimalScale = {1, 10, 100, 1000};

// The magnitude value / 10^decimals with exactly `decimals` digits after the point.
QString fixedDecimals(int value, int decimals) {
    // Masking with 3 keeps the index within the table. For 1234 with 2 decimals the scale is 100,
    // giving 12 and 34, so "12.34"; 5 with 3 decimals gives "0.005".
    const int scale = kDecimalScale[std::size_t(decimals & 3)];
    QString text = QString::number(value / scale);
    if (decimals > 0)
        text += u'.' + QString::number(value % scale).rightJustified(decimals, u'0');
    return text;
}

QString unitText(int flags) {
    switch (flagUnit(flags)) {
    case kUnitAmperes:
        return QStringLiteral("A");
    case kUnitMilliamperes:
        return QStringLiteral("mA");
    default:
        return {};
    }
}

} // namespace

ReadingTexts readingTexts(int value, int flags, ReadingKind kind) {
    ReadingTexts texts;
    texts.unit = unitText(flags);
    texts.mode = flagDc(flags) ? QStringLiteral("DC") : QStringLiteral("AC");
    // Only live readings are judged against the overload value. Exactly 10000 shows "OL", and
    // anything above it leaves the reading and amperes empty, so readingLine then shows just the
    // unit and mode.
    if (kind == ReadingKind::Live && value == kOverloadValue) {
        texts.reading = QStringLiteral("OL");
        texts.status = ReadingStatus::Overload;
        return texts;
    }
    if (kind == ReadingKind::Live && value > kOverloadValue) {
        texts.status = ReadingStatus::OutOfRange;
        return texts;
    }
    const QString sign = flagNegative(flags) ? QStringLiteral("-") : QString();
    texts.reading = sign + (kind == ReadingKind::Live ? fixedDecimals(value, flagDecimals(flags))
                                                      : numberText(value, flagDecimals(flags)));
    if (const std::optional<double> current = amperes(value, flags))
        texts.amperes = plainDecimal(*current);
    return texts;
}

QString statusText(ReadingStatus status) {
    switch (status) {
    case ReadingStatus::Ok:
        return QStringLiteral("ok");
    case ReadingStatus::Overload:
        return QStringLiteral("overload");
    case ReadingStatus::OutOfRange:
        return QStringLiteral("out-of-range");
    }
    return {};
}

QString readingLine(const ReadingTexts& texts) {
    QStringList parts;
    for (const QString& part : {texts.reading, texts.unit, texts.mode}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(u' ');
}
