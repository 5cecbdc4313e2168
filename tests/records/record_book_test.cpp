#include "records/record_book.h"
#include "records/record_text.h"
#include "records/records_csv.h"

#include <QSignalSpy>

#include "common/meter_codes.h"
#include "common/printers.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

// The slots that hold a record, in failure messages: {number: value flags, ...}.
static void PrintTo(const RecordSlots& slots, std::ostream* out) {
    *out << '{';
    for (int no = 0; no <= kLastRecordNo; ++no) {
        const Reading& reading = slots.readings[no];
        if (reading != Reading())
            *out << no << ": " << reading.digits() << " 0x" << std::hex << meterFlags(reading)
                 << std::dec << ", ";
    }
    *out << '}';
}

namespace {

// A record book fed as the link feeds it: a download starts, records arrive, it ends.
class RecordBookTest : public ::testing::Test {
protected:
    void download(const std::vector<StoredRecord>& records) {
        receive(records);
        book.finishDownload();
    }

    void receive(const std::vector<StoredRecord>& records) {
        book.startDownload();
        for (const StoredRecord& record : records)
            book.store(record);
    }

    static RecordSlots slotsOf(const std::vector<StoredRecord>& records) {
        RecordSlots slots;
        for (const StoredRecord& record : records) {
            slots.readings[std::size_t(record.number)] = record.reading;
        }
        return slots;
    }

    // The downloaded records and everything made of them are those of `slots`.
    void expectDownloaded(const RecordSlots& slots) {
        EXPECT_EQ(book.downloadedRecords(), slots);
        EXPECT_EQ(book.downloadedCount(), recordCount(slots));
        EXPECT_EQ(book.reportText(), reportText(slots));
        EXPECT_EQ(book.recordsCsv(), recordsCsv(slots));
    }

    RecordBook book;
};

StoredRecord record(int number, int value, int flags) {
    return {number, Reading::fromMeter(value, flags, {})};
}

const std::vector<StoredRecord> kFirst = {record(1, 1234, 0x62), record(18, 5, 0x19)};
const std::vector<StoredRecord> kSecond = {record(0, 700, 0x30), record(7, 777, 0x22)};

// Save, Print and Export keep working on the last download that reached its end while a
// newer one runs, or is cut short; Delete empties them at once.
TEST_F(RecordBookTest, TheDownloadedRecordsChangeOnlyWhenADownloadEndsOrOnDelete) {
    QSignalSpy finished(&book, &RecordBook::downloadFinished);
    expectDownloaded(RecordSlots());

    download(kFirst);
    EXPECT_EQ(finished.count(), 1);
    expectDownloaded(slotsOf(kFirst));

    receive(kSecond);
    EXPECT_EQ(book.slots(), slotsOf(kSecond));
    expectDownloaded(slotsOf(kFirst));

    book.finishDownload();
    EXPECT_EQ(finished.count(), 2);
    expectDownloaded(slotsOf(kSecond));

    receive(kFirst);
    book.deleteRecords();
    EXPECT_EQ(book.slots(), RecordSlots());
    expectDownloaded(RecordSlots());
    EXPECT_EQ(book.reportText(), kReportHeaderLine);
    EXPECT_EQ(finished.count(), 2);
}

// A record whose number names no slot changes nothing.
TEST_F(RecordBookTest, ARecordOutsideTheSlotsIsIgnored) {
    receive(kFirst);
    const RecordSlots before = book.slots();
    for (const int number : {-32768, -1, kLastRecordNo + 1, 32767}) {
        SCOPED_TRACE(number);
        book.store(record(number, 99, 0x22));
        EXPECT_EQ(book.slots(), before);
    }
    book.store(record(kLastRecordNo, 99, 0x22));
    EXPECT_EQ(meterFlags(book.slots().readings[kLastRecordNo]), 0x22);
}

} // namespace
