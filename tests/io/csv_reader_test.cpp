/*
 * Checks the CSV reader. readCsv turns bytes into records, each holding its fields and the line it
 * starts on, and readCsvFile does the same for a file on disk. excerpt shortens text quoted in
 * error messages. Good input covers the line ends, byte-order mark, quoting and UTF-8 that
 * spreadsheets write, while bad input must give one error that names its line. Each table of cases
 * runs under SCOPED_TRACE, so a failure names its case.
 */
#include "io/csv_reader.h"

#include "common/file_bytes.h"
#include "common/printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The bytes of a literal, NUL bytes included.
template <std::size_t N> QByteArray bytesOf(const char (&text)[N]) {
    // N counts the literal's closing NUL, so dropping one byte keeps the embedded NULs that a
    // const char* constructor would stop at.
    return QByteArray(text, N - 1);
}

// Every record of a file as lines of fields joined by "|", each with its line number.
QStringList recordsOf(const QList<CsvRecord>& table) {
    QStringList records;
    for (const CsvRecord& record : table)
        records.append(QString::number(record.line) + u':' + record.fields.join(u'|'));
    return records;
}

TEST(CsvReader, ReadsWhatSpreadsheetsExport) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList records;
    };
    const Case cases[] = {
        {"CR LF", "a,b\r\nc,d\r\n", {"1:a|b", "2:c|d"}},
        {"LF and no last line end", "a,b\nc,d", {"1:a|b", "2:c|d"}},
        {"CR alone", "a,b\rc,d\r", {"1:a|b", "2:c|d"}},
        {"a byte-order mark",
         "\xEF\xBB\xBF"
         "a,b\r\n",
         {"1:a|b"}},
        {"quotes, commas and line ends inside quotes, kept as they are",
         "\"x, \"\"y\"\"\",\"two\r\nlines\"\r\n\"a\nb\rc\",\r\nnext,\r\n",
         {"1:x, \"y\"|two\r\nlines", "3:a\nb\rc|", "6:next|"}},
        {"a line of 64 KiB",
         "a\r\n" + QByteArray(kLongestCsvLine, 'x') + "\r\n",
         {"1:a", "2:" + QString(kLongestCsvLine, u'x')}},
        {"blank lines are no records", "a\r\n\r\n\nb\r\n", {"1:a", "4:b"}},
        {"an empty quoted field is a record", "\"\"\r\n", {"1:"}},
        {"UTF-8", "Küche,配电箱\n", {"1:Küche|配电箱"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<QList<CsvRecord>> table = readCsv(c.bytes);
        // ASSERT is used because *table is read only after ok() has been checked, so a failure
        // here ends the whole test.
        ASSERT_TRUE(table.ok()) << table.error().toStdString();
        EXPECT_EQ(recordsOf(*table), c.records);
    }
}

TEST(CsvReader, ABadFileIsOneMessageNamingItsLineAndNoRecords) {
    struct Case {
        QByteArray bytes;
        std::string error;
    };
    const Case cases[] = {
        {"a,b\r\nc\"d,e\r\n", "line 2: a quote inside a field that does not start with one"},
        {"a\r\n\"b\"c\r\n", "line 2: text after the closing quote of a field"},
        {"a\r\nb\r\n\"open\r\nand on\r\n", "line 3: a quoted field that is never closed"},
        {"a\r\n\"x\ny\",b\r\nc\xff\r\n", "line 4: bytes that are not UTF-8 text"},
        {bytesOf("a\r\n\r\nb\n\"c\0\"\r\n"), "line 4: a NUL byte: this is not a text file"},
        {QByteArray(1000, '\0'), "line 1: a NUL byte: this is not a text file"},
        {"a\r\n" + QByteArray(kLongestCsvLine + 1, 'x') + "\r\n",
         "line 2: a line longer than 64 KiB: \"" + std::string(80, 'x') + "…\""},
        {"a\r" + QByteArray("\"ü,").repeated(kLongestCsvLine),
         "line 2: a line longer than 64 KiB: \"" + QByteArray("\"ü,").repeated(26).toStdString() +
             "\"ü…\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const Result<QList<CsvRecord>> table = readCsv(c.bytes);
        EXPECT_FALSE(table.ok());
        EXPECT_EQ(table.error(), QString::fromStdString(c.error));
    }
}

// A file is read a piece at a time and refused at the first sign that it is no text, wherever
// that is; a good one reads as readCsv reads its bytes.
TEST(CsvReader, AFileIsRefusedAtTheFirstNulOrLineTooLong) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray rows = QByteArray("point,\"a\r\nb\"\r\n").repeated(50000);
    struct Case {
        const char* name;
        QByteArray bytes;
        QString outcome; // the records' count, or the error
    };
    const Case cases[] = {
        {"many rows", rows, "50000 records"},
        {"a NUL far in", rows + bytesOf("x\0"), "line 100001: a NUL byte: this is not a text file"},
        {"nothing but NULs", QByteArray(16 * 1024 * 1024, '\0'),
         "line 1: a NUL byte: this is not a text file"},
        {"one endless line", QByteArray(16 * 1024 * 1024, 'x'),
         "line 1: a line longer than 64 KiB: \"" + QString(80, u'x') + QStringLiteral("…\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        writeAll(path, c.bytes);
        const Result<QList<CsvRecord>> table = readCsvFile(path);
        EXPECT_EQ(table.ok() ? QStringLiteral("%1 records").arg(table->size()) : table.error(),
                  c.outcome);
    }
    const Result<QList<CsvRecord>> missing = readCsvFile(dir.filePath(QStringLiteral("none")));
    // A file that cannot be opened gives its error text alone, with no line prefix.
    EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(CsvReader, AnExcerptQuotesAtMostEightyCharacters) {
    struct Case {
        const char* name;
        QString text;
        QString excerpt;
    };
    const QString emoji = QStringLiteral("😀");
    // Seventy-nine a's plus the emoji's two UTF-16 units make 81. Cutting at 80 would split the
    // pair, so the whole emoji is dropped and 79 characters come before the ellipsis.
    const Case cases[] = {
        {"short", "DB1-C3", "DB1-C3"},
        {"eighty", QString(80, u'a'), QString(80, u'a')},
        {"eighty-one", QString(81, u'a'), QString(80, u'a') + u'…'},
        {"a pair of surrogates at the cut", QString(79, u'a') + emoji + u'b',
         QString(79, u'a') + u'…'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(excerpt(c.text), c.excerpt);
    }
}

} // namespace
