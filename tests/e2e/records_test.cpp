#include "records/record_book.h"
#include "records/record_text.h"
#include "records/report_file.h"

#include "common/fake_dialogs.h"
#include "common/meter_fixture.h"
#include "common/printers.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

class RecordDownload : public MeterTest {
protected:
    bool saveEnabled() const { return window->button(MainWindow::Button::Save)->isEnabled(); }

    // Records 1..count with a mix of ranges, signs and kinds of current.
    static QList<SimRecord> meterRecords(int count) {
        static const int flags[] = {0x22, 0x21, 0x62, 0x12, 0x19, 0x20, 0x51, 0x2A};
        QList<SimRecord> list;
        for (int n = 1; n <= count; ++n)
            list.append({n, (n * 797) % 32768, flags[n % 8]});
        return list;
    }

    // The program's start, counting the records that the link reads.
    void runCounting() {
        run();
        recordsRead = 0;
        QObject::connect(&link(), &MeterLink::recordReceived, &link(),
                         [this](const StoredRecord&, int read) { recordsRead = read; });
    }

    // Downloads the meter's records with the real timer and checks that every one of them
    // arrived, was listed and was reported.
    void downloadAndCheck(const QList<SimRecord>& expected) {
        runCounting();
        ASSERT_TRUE(waitUntil([&] { return linked(); }, 10000));
        window->showHistory();
        ASSERT_TRUE(waitUntil([&] { return saveEnabled(); }, 30000))
            << "records read: " << recordsRead;

        EXPECT_EQ(recordsRead, expected.size());
        const RecordSlots& slots = records().slots();
        for (const SimRecord& record : expected) {
            ASSERT_EQ(slots.readings[std::size_t(record.recordNo)],
                      Reading::fromMeter(record.value, record.flags, {}))
                << record.recordNo;
        }
        EXPECT_EQ(recordCount(slots), expected.size());
        EXPECT_EQ(window->pageText(), pageText(slots, 1));
        EXPECT_EQ(window->pageText().count(QStringLiteral("NO.")),
                  std::min<qsizetype>(34, expected.size()));
        EXPECT_EQ(records().reportText(), reportText(slots));
        EXPECT_EQ(records().reportText().count(QStringLiteral("NO.:")), expected.size());
    }

    int recordsRead = 0;
};

TEST_F(RecordDownload, TwoHundredRecordsBackToBackAtLineRate) {
    meter.setRecords(meterRecords(200));
    downloadAndCheck(meterRecords(200));
}

TEST_F(RecordDownload, RecordsWithAGapBetweenThem) {
    meter.setRecords(meterRecords(60));
    meter.setRecordGapMs(15);
    downloadAndCheck(meterRecords(60));
}

TEST_F(RecordDownload, RecordsSplitAndBehindJunk) {
    meter.setRecords(meterRecords(40));
    meter.setReplySplit(3, 2);
    meter.setJunkBeforeReplies(QByteArray::fromHex("00aa07ff"));
    downloadAndCheck(meterRecords(40));
}

// Numbers missing here and there, record 0 and record 200: the History and Save buttons of
// the running window put every record into the saved file.
TEST_F(RecordDownload, EveryRecordOfADownloadWithGapsReachesTheSavedFile) {
    QList<SimRecord> stored = {{0, 4321, 0x62}};
    for (const SimRecord& record : meterRecords(40)) {
        if (record.recordNo != 6)
            stored.append(record);
    }
    stored.append({77, 5, 0x19});
    stored.append({200, 32767, 0x30});
    meter.setRecords(stored);
    auto fake = std::make_unique<FakeDialogs>();
    FakeDialogs* dialogs = fake.get();
    window->setDialogs(std::move(fake));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("report.txt"));
    dialogs->fileToChoose = path;

    runCounting();
    ASSERT_TRUE(waitUntil([&] { return linked(); }, 10000));
    window->button(MainWindow::Button::History)->click();
    ASSERT_TRUE(waitUntil([&] { return saveEnabled(); }, 30000)) << "records read: " << recordsRead;
    window->button(MainWindow::Button::Save)->click();
    EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join(u'\n').toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    // The file is the report of what the meter holds, built from the meter's own list.
    RecordSlots meterSide;
    for (const SimRecord& record : stored) {
        meterSide.readings[std::size_t(record.recordNo)] =
            Reading::fromMeter(record.value, record.flags, {});
    }
    EXPECT_EQ(saved, reportFileBytes(reportText(meterSide)));
    for (const SimRecord& record : stored) {
        SCOPED_TRACE(record.recordNo);
        const QByteArray entry =
            recordEntry({record.recordNo, Reading::fromMeter(record.value, record.flags, {})},
                        EntryStyle::Report)
                .toLatin1();
        EXPECT_EQ(saved.count(entry), 1);
    }
    EXPECT_EQ(saved.count("NO.:"), stored.size());
}

TEST_F(RecordDownload, HistoryWhileTheLinkIsDownSendsNothing) {
    meter.setSilent(true);
    run();
    bool stopped = false;
    QObject::connect(&link(), &MeterLink::recordDownloadStopped, &link(), [&] { stopped = true; });
    window->showHistory();
    // Give the window the periods the hold lasts; the meter hears nothing but probes.
    ASSERT_TRUE(waitUntil([&] { return stopped; }, 10000));
    for (const SimRequest& request : meter.requests())
        EXPECT_EQ(request.frame.left(3).toHex(), "aaf003");
    EXPECT_EQ(window->pageText(), kPageHeaderLine.toString());
}

} // namespace
