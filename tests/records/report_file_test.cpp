#include "records/record_text.h"
#include "records/report_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// 23 spaces and the three header characters in code page 936.
const QByteArray kHeaderBytes =
    QByteArray(23, ' ') + QByteArray("\xB5\xE7\xC1\xF7\xD6\xB5") + QByteArray("\r\n");

class ReportFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;

    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString& name) const { return dir.filePath(name); }

    static QByteArray readAll(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray("<unreadable>");
        return file.readAll();
    }

    static void writeAll(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QStringList entries() const {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
};

TEST_F(ReportFileTest, ThreeRecordReportIsWrittenByteForByteInCodePage936) {
    MeterState state;
    state.recValue[1] = 1234;
    state.recFlags[1] = 0x62;
    state.recValue[2] = 5;
    state.recFlags[2] = 0x19;
    state.recValue[3] = 700;
    state.recFlags[3] = 0x30;
    const QString file = path(QStringLiteral("report.txt"));

    const ReportSaveResult result = saveReport(file, reportText(recordSlots(state)));

    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(result.error.isEmpty());
    const QByteArray expected = kHeaderBytes + QByteArray("NO.:01    DC  12.34mA") +
                                QByteArray(18, ' ') + QByteArray("NO.:03      AC  700\r\n") +
                                QByteArray("NO.:02      AC -0.5A") + QByteArray(18, ' ') +
                                QByteArray("\r\n") + QByteArray("\r\n");
    const QByteArray bytes = readAll(file);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(bytes.count("\r\n"), 4);
    EXPECT_TRUE(bytes.endsWith("\r\n\r\n"));
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i < 23 || i >= 29) {
            EXPECT_LT(quint8(bytes[i]), 0x80) << "byte " << i;
        }
    }
}

TEST_F(ReportFileTest, FileHoldsTheTextAndOneMoreLineEnd) {
    struct Case {
        const char* name;
        QString text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"header line alone", kReportHeaderLine.toString(), kHeaderBytes + "\r\n"},
        {"empty text", QString(), "\r\n"},
        {"lines ended by LF", QStringLiteral("NO.:01\nNO.:02\n"), "NO.:01\r\nNO.:02\r\n\r\n"},
        {"lines ended by CR", QStringLiteral("a\rb"), "a\r\nb\r\n"},
        {"blank line kept", QStringLiteral("a\r\n\r\nb\r\n"), "a\r\n\r\nb\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("case.txt"));
        const ReportSaveResult result = saveReport(file, c.text);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_EQ(readAll(file), c.bytes);
        EXPECT_EQ(reportFileBytes(c.text), c.bytes);
    }
}

TEST_F(ReportFileTest, SavingOverAnExistingFileReplacesAllOfIt) {
    const QString file = path(QStringLiteral("report.txt"));
    writeAll(file, QByteArray(4096, 'x'));

    const ReportSaveResult result = saveReport(file, kReportHeaderLine.toString());

    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(readAll(file), kHeaderBytes + "\r\n");
    EXPECT_EQ(entries(), QStringList{QStringLiteral("report.txt")});
}

// A save that fails says why, leaves a file of that name as it was and leaves no partial
// file behind.
TEST_F(ReportFileTest, FailedSaveReportsTheReasonAndLeavesTheFolderAsItWas) {
    const QByteArray oldBytes = QByteArray("an earlier report\r\n\r\n");
    writeAll(path(QStringLiteral("old.txt")), oldBytes);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));

    struct Case {
        const char* name;
        QString target;
        QString text;
    };
    const QString report = kReportHeaderLine.toString();
    const Case cases[] = {
        {"folder that does not exist", path(QStringLiteral("missing/report.txt")), report},
        {"name of a folder", path(QStringLiteral("folder")), report},
        {"parent that is a file", path(QStringLiteral("old.txt/report.txt")), report},
        {"no name", QString(), report},
        // Code page 936 has no a-umlaut; the old file must survive the failed encoding.
        {"text outside code page 936", path(QStringLiteral("old.txt")),
         report + QStringLiteral("NO.:01 \u00e4\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReportSaveResult result = saveReport(c.target, c.text);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_EQ(readAll(path(QStringLiteral("old.txt"))), oldBytes);
        EXPECT_TRUE(QFileInfo(path(QStringLiteral("folder"))).isDir());
        EXPECT_EQ(entries(), (QStringList{QStringLiteral("folder"), QStringLiteral("old.txt")}));
    }
}

} // namespace
