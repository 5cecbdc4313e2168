#include "meter/reading_text.h"

#include <QStringList>

#include <array>
#include <cmath>

namespace {

constexpr std::array<int, 4> kDecimalScale = {1, 10, 100, 1000};

} // namespace

QString numberText(int value, int decimals) {
    const qint64 scale = kDecimalScale[std::size_t(decimals & 3)];
    const qint64 magnitude = value < 0 ? -qint64(value) : qint64(value);
    QString text = QString::number(magnitude / scale);
    const qint64 fraction = magnitude % scale;
    if (fraction != 0) {
        // The fraction's digits with their leading zeros, less the trailing zeros.
        QString digits = QString::number(fraction).rightJustified(decimals & 3, u'0');
        while (digits.endsWith(u'0'))
            digits.chop(1);
        text += u'.';
        text += digits;
    }
    return text;
}

QString plainDecimal(double number) {
    if (number == 0 || !std::isfinite(number))
        return QStringLiteral("0");

    // Fifteen significant digits in exponent form give the digits and where the point
    // goes; the text is then laid out in plain form.
    const QString scientific = QString::number(std::fabs(number), 'e', 14);
    const qsizetype e = scientific.indexOf(QLatin1Char('e'));
    QString digits = scientific.left(e).remove(QLatin1Char('.'));
    const int exponent = scientific.mid(e + 1).toInt();
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);

    QString text;
    const int pointAt = exponent + 1; // digits before the point
    if (pointAt <= 0) {
        text = QStringLiteral("0.") + QString(-pointAt, QLatin1Char('0')) + digits;
    } else if (pointAt >= digits.size()) {
        text = digits + QString(pointAt - digits.size(), QLatin1Char('0'));
    } else {
        text = digits.left(pointAt) + QLatin1Char('.') + digits.mid(pointAt);
    }
    return number < 0 ? QLatin1Char('-') + text : text;
}

QString readingLine(const ReadingTexts& texts) {
    QStringList parts;
    for (const QString& part : {texts.reading, texts.unit, texts.mode}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(u' ');
}
