/*
 * Tests saveReport and writeWholeFile. The text is encoded in code page 936 with every line end
 * made CRLF and one more CRLF added at the end, and the result replaces any earlier file of that
 * name. On every failure shown here, the error says why, an earlier file keeps its bytes and no
 * other file is left in the folder. The tests on a 64 KiB tmpfs need root and cover full and
 * read-only disks. The permission test runs itself again as nobody when started as root.
 */
#include "io/file_save.h"
#include "records/record_text.h"
#include "records/report_file.h"

#include "common/file_bytes.h"
#include "common/printers.h"
#include "common/program_copy.h"
#include "common/small_disk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

// 23 spaces and the three header characters in code page 936.
const QByteArray kHeaderBytes =
    QByteArray(23, ' ') + QByteArray("\xB5\xE7\xC1\xF7\xD6\xB5") + QByteArray("\r\n");

// Gives the C library's message for an errno value, so expected errors can be matched against what
// the save reports for that cause.
QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The report of 200 records: about 8 KiB, two pages of a small disk.
QString fullReport() {
    RecordSlots slots;
    for (int no = 1; no <= kLastRecordNo; ++no) {
        // Each record gets 151 times its number with flags 0x62, so every line differs. The text
        // grows past 4096 bytes, which the full-disk test asserts before relying on it.
        slots.readings[no] = Reading::fromMeter(no * 151, 0x62, {});
    }
    return reportText(slots);
}

class ReportFileTest : public ::testing::Test {
protected:
    // QTemporaryDir removes its folder with the fixture, so each test starts in an empty folder of
    // its own.
    QTemporaryDir dir;

    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString& name) const { return dir.filePath(name); }

    // Lists every name, hidden ones included, sorted by name, so a temporary file left by a save
    // shows up as an extra entry even if its name starts with a dot.
    QStringList entries() const {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
};

TEST_F(ReportFileTest, ThreeRecordReportIsWrittenByteForByteInCodePage936) {
    RecordSlots slots;
    slots.readings[1] = Reading::fromMeter(1234, 0x62, {});
    slots.readings[2] = Reading::fromMeter(5, 0x19, {});
    slots.readings[3] = Reading::fromMeter(700, 0x30, {});
    const QString file = path(QStringLiteral("report.txt"));

    const Result<> result = saveReport(file, reportText(slots));

    ASSERT_TRUE(result.ok()) << result.error().toStdString();
    EXPECT_TRUE(result.error().isEmpty());
    // The expected bytes put two records on a line: record 1 and then record 3 after the header,
    // record 2 on the next line, each left field followed by 18 spaces. The last CRLF is the one
    // saveReport adds.
    const QByteArray expected = kHeaderBytes + QByteArray("NO.:01    DC  12.34mA") +
                                QByteArray(18, ' ') + QByteArray("NO.:03      AC  700\r\n") +
                                QByteArray("NO.:02      AC -0.5A") + QByteArray(18, ' ') +
                                QByteArray("\r\n") + QByteArray("\r\n");
    const QByteArray bytes = readAll(file);
    EXPECT_EQ(bytes, expected);
    // Four line ends: the header, two record lines and the added one.
    EXPECT_EQ(bytes.count("\r\n"), 4);
    EXPECT_TRUE(bytes.endsWith("\r\n\r\n"));
    // Only bytes 23 to 28, the six header bytes after the 23 spaces, may be outside ASCII. Every
    // other byte must be below 0x80.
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
    // LF and a lone CR both become CRLF, a CRLF already there is not doubled, and blank lines
    // stay. One CRLF is always added, so empty text becomes a single CRLF.
    const Case cases[] = {
        {"header line alone", kReportHeaderLine.toString(), kHeaderBytes + "\r\n"},
        {"empty text", QString(), "\r\n"},
        {"lines ended by LF", QStringLiteral("NO.:01\nNO.:02\n"), "NO.:01\r\nNO.:02\r\n\r\n"},
        {"lines ended by CR", QStringLiteral("a\rb"), "a\r\nb\r\n"},
        {"blank line kept", QStringLiteral("a\r\n\r\nb\r\n"), "a\r\n\r\nb\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name is reused, so each case also writes over the file of the case before it.
        const QString file = path(QStringLiteral("case.txt"));
        const Result<> result = saveReport(file, c.text);
        ASSERT_TRUE(result.ok()) << result.error().toStdString();
        EXPECT_EQ(readAll(file), c.bytes);
        // reportFileBytes must give the same bytes, so the conversion on its own and the save
        // agree.
        EXPECT_EQ(reportFileBytes(c.text), c.bytes);
    }
}

TEST_F(ReportFileTest, SavingOverAnExistingFileReplacesAllOfIt) {
    const QString file = path(QStringLiteral("report.txt"));
    // The earlier file is longer than the new content, so any leftover tail would show in the
    // bytes read back.
    writeAll(file, QByteArray(4096, 'x'));

    const Result<> result = saveReport(file, kReportHeaderLine.toString());

    ASSERT_TRUE(result.ok()) << result.error().toStdString();
    EXPECT_EQ(readAll(file), kHeaderBytes + "\r\n");
    // The folder holds report.txt alone: no temporary or backup copy remains.
    EXPECT_EQ(entries(), QStringList{QStringLiteral("report.txt")});
}

// A save that fails says why, leaves a file of that name as it was and leaves no partial
// file behind.
TEST_F(ReportFileTest, FailedSaveReportsTheReasonAndLeavesTheFolderAsItWas) {
    const QByteArray oldBytes = QByteArray("an earlier report\r\n\r\n");
    writeAll(path(QStringLiteral("old.txt")), oldBytes);
    // A real folder is kept, so a save aimed at its name must leave it a folder.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));

    struct Case {
        const char* name;
        QString target;
        QString text;
    };
    const QString report = kReportHeaderLine.toString();
    // Each target fails for a different cause: no parent folder, a folder in the file's place, a
    // file as the parent, an empty name, and text that cannot be encoded. The last one is aimed at
    // the existing old.txt.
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
        const Result<> result = saveReport(c.target, c.text);
        EXPECT_FALSE(result.ok());
        EXPECT_FALSE(result.error().isEmpty());
        // Checked after every case, so one case cannot hide a leftover from another: old.txt keeps
        // its bytes and the folder still holds only folder and old.txt.
        EXPECT_EQ(readAll(path(QStringLiteral("old.txt"))), oldBytes);
        EXPECT_TRUE(QFileInfo(path(QStringLiteral("folder"))).isDir());
        EXPECT_EQ(entries(), (QStringList{QStringLiteral("folder"), QStringLiteral("old.txt")}));
    }
}

// A 64 KiB tmpfs, mounted by the test itself.
class ReportFileOnSmallDisk : public ::testing::Test {
protected:
    // Without root the test is skipped, not failed. disk then stays null, and resetting a null
    // unique_ptr in TearDown does nothing.
    void SetUp() override {
        if (!SmallDisk::runningAsRoot())
            GTEST_SKIP() << "mounting the small tmpfs for the full-disk checks needs root; "
                            "run this test as root to check saving on a full disk";
        disk = std::make_unique<SmallDisk>();
        // 64 * 1024 = 65536 bytes. mount gives an empty string on success, or else the reason,
        // which the assertion prints.
        const QString error = disk->mount(64 * 1024);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    void TearDown() override { disk.reset(); }

    QString reportPath() const { return disk->filePath(QStringLiteral("report.txt")); }

    std::unique_ptr<SmallDisk> disk;
};

// An earlier report in the way of a save to a full disk: the save fails with the reason, its
// temporary file is gone and the earlier report is untouched.
TEST_F(ReportFileOnSmallDisk, SaveToAFullDiskFailsAndKeepsTheEarlierReport) {
    const QByteArray oldBytes = QByteArray("an earlier report\r\n\r\n");
    writeAll(reportPath(), oldBytes);
    const QString report = fullReport();
    // The report must be larger than 4096 bytes, so it cannot fit even in the second pass.
    ASSERT_GT(reportFileBytes(report)->size(), 4096);

    // Two passes: no space at all, and 4096 bytes, less than the report needs. Afterwards
    // freeBytes must equal the same amount, so the failed save gave back all the space it took.
    for (const qint64 freeBytes : {qint64(0), qint64(4096)}) {
        SCOPED_TRACE(freeBytes);
        const QString error = disk->leaveFree(freeBytes);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();

        const Result<> result = saveReport(reportPath(), report);

        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.error(), systemReason(ENOSPC));
        EXPECT_EQ(readAll(reportPath()), oldBytes);
        // filler is the file leaveFree takes space with. Only it and the earlier report may
        // remain.
        EXPECT_EQ(disk->entries(),
                  (QStringList{QStringLiteral("filler"), QStringLiteral("report.txt")}));
        EXPECT_EQ(disk->freeBytes(), freeBytes);
    }
}

// What fits the space left is still saved, and the space of the file it replaces is given
// back.
TEST_F(ReportFileOnSmallDisk, ContentThatFitsTheSpaceLeftIsSaved) {
    // The earlier 100-byte file takes space of its own. After 4096 bytes are written with 4096
    // free, the free space is 4096 again only if the replaced file's space was given back.
    writeAll(reportPath(), QByteArray(100, 'o'));
    ASSERT_TRUE(disk->leaveFree(4096).isEmpty());
    const QByteArray bytes(4096, 'n');

    // writeWholeFile is called directly with raw bytes, without any report encoding.
    const Result<> result = writeWholeFile(reportPath(), bytes);

    ASSERT_TRUE(result.ok()) << result.error().toStdString();
    EXPECT_TRUE(result.error().isEmpty());
    EXPECT_EQ(readAll(reportPath()), bytes);
    EXPECT_EQ(disk->entries(),
              (QStringList{QStringLiteral("filler"), QStringLiteral("report.txt")}));
    EXPECT_EQ(disk->freeBytes(), 4096);
}

TEST_F(ReportFileOnSmallDisk, SaveToAReadOnlyMountFailsAndKeepsTheEarlierReport) {
    const QByteArray oldBytes = QByteArray("an earlier report\r\n\r\n");
    writeAll(reportPath(), oldBytes);
    const QString error = disk->remountReadOnly();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    const Result<> result = saveReport(reportPath(), fullReport());

    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.error().isEmpty());
    EXPECT_EQ(readAll(reportPath()), oldBytes);
    // A read-only mount lets no temporary file be made either, so the earlier report is the only
    // entry.
    EXPECT_EQ(disk->entries(), QStringList{QStringLiteral("report.txt")});
}

// A folder the user may not write to. Root may write anywhere, so as root the test runs
// itself again as the unprivileged user nobody.
TEST(ReportFilePermissions, SaveIntoAReadOnlyFolderFailsAndKeepsTheEarlierReport) {
    // As root the permission bits would not stop the save. So the test starts itself again as
    // nobody with a fresh temporary folder, and passes only if that run finished, exited with 0
    // and reported one passed test.
    if (::geteuid() == 0) {
        QTemporaryDir copy;
        ASSERT_TRUE(copy.isValid());
        const RunAsNobody run = runTestAsNobody(
            QStringLiteral(
                "ReportFilePermissions.SaveIntoAReadOnlyFolderFailsAndKeepsTheEarlierReport"),
            copy.path());
        ASSERT_TRUE(run.finished) << run.output.toStdString();
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test")))
            << run.output.toStdString();
        return;
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("locked")));
    const QString file = folder + QStringLiteral("/report.txt");
    const QByteArray oldBytes = QByteArray("an earlier report\r\n\r\n");
    writeAll(file, oldBytes);
    // Read and enter for owner and group, no write. Files inside can still be read and opened, but
    // none can be made, renamed or removed in the folder.
    const QFile::Permissions readOnly =
        QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup;
    ASSERT_TRUE(QFile::setPermissions(folder, readOnly));

    const Result<> result = saveReport(file, fullReport());

    EXPECT_FALSE(result.ok());
    // contains, not equality: the message may say more than the system reason.
    EXPECT_TRUE(result.error().contains(systemReason(EACCES))) << result.error().toStdString();
    EXPECT_EQ(readAll(file), oldBytes);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("report.txt")});
    // Gives the owner write back, so QTemporaryDir can remove the folder and its file when dir
    // goes out of scope.
    QFile::setPermissions(folder, readOnly | QFile::WriteOwner);
}

} // namespace
