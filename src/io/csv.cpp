/*
 * Writes CSV fields and rows, quoting only where needed, and prefixes text a spreadsheet could
 * take for a formula with an apostrophe, which textOfSpreadsheetField removes again; it also
 * formats times with their UTC offset and elapsed milliseconds as seconds.
 */
#include "io/csv.h"

#include <QRegularExpression>

namespace {

// The characters a spreadsheet may take as the start of a formula, and the escape itself.
bool startsAsFormula(QStringView text) {
    if (text.isEmpty())
        return false;
    switch (text.front().unicode()) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t':
    case u'\r':
    // Text already starting with the apostrophe is escaped too, so "'x" is written "''x" and reads
    // back as "'x".
    case u'\'':
        return true;
    default:
        return false;
    }
}

// A number as a spreadsheet reads one: -0.5, +3, 1.5e-05.
bool plainNumber(const QString& text) {
    static const QRegularExpression number(
        QStringLiteral(R"(^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$)"));
    return number.match(text).hasMatch();
}

} // namespace

// Quotes only when a comma, quote, CR or LF is present, doubling inner quotes: a"b,c becomes
// "a""b,c".
QString csvField(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r') &&
        !text.contains(u'\n'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QByteArray csvRow(const QStringList& fields) {
    QStringList escaped;
    escaped.reserve(fields.size());
    for (const QString& field : fields)
        escaped.append(csvField(field));
    return (escaped.join(u',') + kCsvLineEnd.toString()).toUtf8();
}

QString spreadsheetText(const QString& text) {
    // "=SUM(A1)" becomes "'=SUM(A1)", while "-0.5" stays, as a spreadsheet reads it as a number.
    if (!startsAsFormula(text) || plainNumber(text))
        return text;
    return u'\'' + text;
}

QString textOfSpreadsheetField(const QString& field) {
    // An apostrophe not followed by a formula start was the user's own: "'abc" stays as it is.
    if (field.startsWith(u'\'') && startsAsFormula(QStringView(field).sliced(1)))
        return field.sliced(1);
    return field;
}

QByteArray spreadsheetRow(const QStringList& fields) {
    QStringList texts;
    texts.reserve(fields.size());
    for (const QString& field : fields)
        texts.append(spreadsheetText(field));
    return csvRow(texts);
}

QString isoTime(const QDateTime& time) {
    const int offsetMinutes = time.offsetFromUtc() / 60;
    // An offset of -330 minutes gives "-05:30".
    const int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           (offsetMinutes < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
               .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

QString elapsedText(qint64 elapsedMs) {
    // 1234 ms gives "1.234" and 5 ms gives "0.005".
    return QStringLiteral("%1.%2")
        .arg(elapsedMs / 1000)
        .arg(elapsedMs % 1000, 3, 10, QLatin1Char('0'));
}
