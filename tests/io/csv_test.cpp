/*
 * Checks the CSV text helpers: csvRow quotes a field only when it holds a comma, quote or line
 * break, and ends every row with CR LF. spreadsheetRow also puts a quote before any field a
 * spreadsheet would run as a formula, and textOfSpreadsheetField removes that mark again. isoTime
 * and elapsedText must give the same text under any default locale. The locale test restores the
 * default it found, so later tests start from the same one.
 */
#include "io/csv.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include "common/printers.h"

#include <gtest/gtest.h>

namespace {

TEST(Csv, FieldsAreQuotedOnlyWhenTheyMustBe) {
    EXPECT_EQ(csvRow({"a", "", "b c"}), "a,,b c\r\n");
    // A comma, a quote or a CR LF inside a field makes it quoted, and each quote inside is
    // doubled: say "hi" is written as "say ""hi""".
    EXPECT_EQ(csvRow({"a,b", "say \"hi\"", "two\r\nlines"}),
              "\"a,b\",\"say \"\"hi\"\"\",\"two\r\nlines\"\r\n");
}

// A spreadsheet runs a field that begins as a formula does; CSV meant for one escapes it, and
// the escape comes off again on reading.
TEST(Csv, AFieldASpreadsheetWouldRunIsEscapedAndReadBackAsTyped) {
    struct Case {
        const char* name;
        QString text;
        QString field; // as the row holds it
    };
    // A mark is needed only for a leading =, +, -, @, tab or CR, or an existing quote. A minus is
    // left alone when a number follows ("-0.5"), but "-2.00 mA AC" is marked. The marked text is
    // quoted as csvRow would quote it, as the HYPERLINK and CR cases show. A text that already
    // starts with ' gets a second one, so reading back strips exactly one.
    const Case cases[] = {
        {"a formula", "=HYPERLINK(\"http://x\",\"y\")",
         "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"a command", "=cmd|' /C calc'!A1", "'=cmd|' /C calc'!A1"},
        {"a plus", "+1+1", "'+1+1"},
        {"a minus that is no number", "-2.00 mA AC", "'-2.00 mA AC"},
        {"an at", "@SUM(1)", "'@SUM(1)"},
        {"a tab", "\t=1", "'\t=1"},
        {"a CR", "\r=1", "\"'\r=1\""},
        {"an escape typed", "'=1", "''=1"},
        {"a quote alone", "'", "''"},
        {"a quote before text", "'quoted", "''quoted"},
        {"a negative number", "-0.5", "-0.5"},
        {"a signed number with an exponent", "+1.5e-05", "+1.5e-05"},
        {"a formula further in", "A=1", "A=1"},
        {"a space first", " =1", " =1"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray row = spreadsheetRow({c.text, QStringLiteral("x")});
        EXPECT_EQ(row, (c.field + QStringLiteral(",x\r\n")).toUtf8());
        // Marking and then unmarking must give back the text as typed, the empty text included.
        EXPECT_EQ(textOfSpreadsheetField(spreadsheetText(c.text)), c.text);
    }
    // CSV for programs (the reading log, the events, the records) stays as it is.
    EXPECT_EQ(csvRow({"=1", "-OL", "'x"}), "=1,-OL,'x\r\n");
    // A field no writer escaped keeps a quote that starts it.
    EXPECT_EQ(textOfSpreadsheetField("'quoted"), "'quoted");
}

TEST(Csv, TimesCarryTheirOffsetAndNumbersIgnoreTheLocale) {
    // German writes decimals with a comma, so any formatting that followed the locale would show
    // here as "1,234".
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QDateTime utc(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC);
    const QString text = isoTime(utc);
    // The offset is always written as digits, so UTC appears as "+00:00" rather than "Z", and
    // milliseconds are always present.
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)"))
                    .match(text)
                    .hasMatch())
        << text.toStdString();
    EXPECT_EQ(QDateTime::fromString(text, Qt::ISODateWithMs), utc);
    EXPECT_EQ(elapsedText(1234), "1.234");
    // No thousands separator is used, whatever the size.
    EXPECT_EQ(elapsedText(1234567), "1234.567");
    QLocale::setDefault(before);
}

TEST(Csv, TimeTextsInEveryZone) {
    const QDate date(2026, 12, 13);
    const QTime time(14, 3, 5, 250);
    struct Case {
        QDateTime time;
        const char* text;
    };
    // The offsets include half- and quarter-hour zones. For example, -(5 × 3600 + 30 × 60) =
    // -19800 s is written as "-05:30".
    const Case cases[] = {
        {QDateTime(date, time, QTimeZone(3600)), "2026-12-13T14:03:05.250+01:00"},
        {QDateTime(date, time, Qt::UTC), "2026-12-13T14:03:05.250+00:00"},
        {QDateTime(date, time, QTimeZone(-(5 * 3600 + 30 * 60))), "2026-12-13T14:03:05.250-05:30"},
        {QDateTime(date, time, QTimeZone(5 * 3600 + 45 * 60)), "2026-12-13T14:03:05.250+05:45"},
        {QDateTime(date, QTime(0, 0), QTimeZone(-12 * 3600)), "2026-12-13T00:00:00.000-12:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isoTime(c.time), QString::fromLatin1(c.text));
    }
}

TEST(Csv, ElapsedTimeHasThreeDecimals) {
    struct Case {
        qint64 ms;
        const char* text;
    };
    // Milliseconds become seconds with three decimals: 12 gives "0.012", and 28800001 (eight hours
    // and 1 ms) gives "28800.001".
    const Case cases[] = {
        {0, "0.000"}, {12, "0.012"}, {999, "0.999"}, {61000, "61.000"}, {28800001, "28800.001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(elapsedText(c.ms), QString::fromLatin1(c.text));
    }
}

} // namespace
