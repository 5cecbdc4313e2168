#include "io/csv_reader.h"

#include "common/printers.h"

#include <gtest/gtest.h>

namespace {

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
        {"quotes, commas and line ends inside quotes",
         "\"x, \"\"y\"\"\",\"two\r\nlines\"\r\nnext,\r\n",
         {"1:x, \"y\"|two\nlines", "3:next|"}},
        {"blank lines are no records", "a\r\n\r\n\nb\r\n", {"1:a", "4:b"}},
        {"an empty quoted field is a record", "\"\"\r\n", {"1:"}},
        {"UTF-8", "Küche,配电箱\n", {"1:Küche|配电箱"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<QList<CsvRecord>> table = readCsv(c.bytes);
        ASSERT_TRUE(table.ok()) << table.error().toStdString();
        EXPECT_EQ(recordsOf(*table), c.records);
    }
}

TEST(CsvReader, ABadFileIsOneMessageNamingItsLineAndNoRecords) {
    struct Case {
        QByteArray bytes;
        const char* error;
    };
    const Case cases[] = {
        {"a,b\r\nc\"d,e\r\n", "line 2: a quote inside a field that does not start with one"},
        {"a\r\n\"b\"c\r\n", "line 2: text after the closing quote of a field"},
        {"a\r\nb\r\n\"open\r\nand on\r\n", "line 3: a quoted field that is never closed"},
        {"a\r\n\"x\ny\",b\r\nc\xff\r\n", "line 4: bytes that are not UTF-8 text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const Result<QList<CsvRecord>> table = readCsv(c.bytes);
        EXPECT_FALSE(table.ok());
        EXPECT_EQ(table.error(), c.error);
    }
}

} // namespace
