// How the link acts on each reply, slot by slot on the test clock.

#include "meter/meter_link.h"
#include "records/record_book.h"

#include "common/frames.h"
#include "common/link_fixture.h"
#include "common/meter_codes.h"
#include "common/printers.h"

#include <QSignalSpy>

namespace {

using namespace std::chrono_literals;

const QString kMeter = QStringLiteral("/dev/ttyMETER");

// What the link tells.
struct LinkSpies {
    explicit LinkSpies(MeterLink* link)
        : linkChanges(link, &MeterLink::linkChanged), readings(link, &MeterLink::readingReceived),
          records(link, &MeterLink::recordReceived),
          downloadsEnded(link, &MeterLink::recordsDownloaded) {}

    QSignalSpy linkChanges;
    QSignalSpy readings;
    QSignalSpy records;
    QSignalSpy downloadsEnded;
};

// The link on no port, started as at the program's start, with spies on what it tells. No
// request waits before the first period at 510 ms, so that every slot before it acts on a
// waiting reply.
class ProtocolService : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        start();
        told = std::make_unique<LinkSpies>(&link());
    }

    // Bytes arriving half a slot after the current time; the slots after it act on them.
    void receive(const QByteArray& bytes) {
        advance(5ms);
        transport->deliver(bytes);
    }
    void slots(int count) { advance(count * kSlot); }

    // The value and flags of a reading the link told, and of the latest.
    static QVariantList raw(const QVariantList& arguments) {
        const auto reading = arguments.at(0).value<Reading>();
        return {reading.digits(), meterFlags(reading)};
    }
    static QVariantList latest(const QSignalSpy& spy) {
        return spy.isEmpty() ? QVariantList() : raw(spy.constLast());
    }

    // A stored record as the link told it, with the count of records read.
    static QString recordTold(const QList<QVariant>& arguments) {
        const auto record = arguments.at(0).value<StoredRecord>();
        return QStringLiteral("record %1: %2 flags %3, read %4")
            .arg(record.number)
            .arg(record.reading.digits())
            .arg(meterFlags(record.reading), 0, 16)
            .arg(arguments.at(1).toInt());
    }

    // The link on the meter's port, up once the answer to the probe at 200 ms was acted on.
    void linkUp() {
        makeLink({kMeter});
        start();
        told = std::make_unique<LinkSpies>(&link());
        advanceTo(200ms);
        receive(linkAnswer(0x5A));
        slots(1);
        ASSERT_EQ(told->linkChanges.count(), 1);
        EXPECT_EQ(told->linkChanges[0], (QVariantList{true, kMeter}));
    }

    std::unique_ptr<LinkSpies> told;
};

TEST_F(ProtocolService, ARequestSlotThatSendsARequestActsOnNoReply) {
    linkUp();

    // The period at 510 ms raises a link check and a reading request; a reading arrives
    // before the request slot at 520 ms, which sends the link check only.
    advanceTo(510ms);
    receive(readingFrame(1234, 0x22));
    slots(1);
    EXPECT_TRUE(told->readings.isEmpty());
    slots(1);
    EXPECT_EQ(latest(told->readings), (QVariantList{1234, 0x22}));
    advanceTo(560ms);
    EXPECT_EQ(takeSent(), (QStringList{"200 ms aaf003010101010d", "520 ms aaf0035a0000000d",
                                       "560 ms aaf303000000000d"}));
}

TEST_F(ProtocolService, WithNothingPendingARequestSlotActsOnAReply) {
    advanceTo(30ms);
    receive(readingFrame(4660, 0x20));
    slots(1); // 40 ms
    EXPECT_EQ(latest(told->readings), (QVariantList{4660, 0x20}));
}

TEST_F(ProtocolService, ALinkAnswerBringsTheLinkUpTellsItOnceAndRenewsTheTag) {
    linkUp();

    // A later answer only renews the tag that the link checks echo.
    receive(linkAnswer(0x3C));
    slots(1);
    EXPECT_EQ(told->linkChanges.count(), 1);
    advanceTo(520ms);
    EXPECT_EQ(takeSent().constLast(), "520 ms aaf0033c0000000d");
}

TEST_F(ProtocolService, AReadingIsToldWithItsRawValueAndFlags) {
    receive(readingFrame(0x1234, 0x40)); // 4660, DC, no decimals, unit bits 00
    slots(1);
    ASSERT_EQ(told->readings.count(), 1);
    EXPECT_EQ(raw(told->readings[0]), (QVariantList{4660, 0x40}));
}

TEST_F(ProtocolService, AnUnknownCodeChangesNothing) {
    receive(replyFrame(0xF2, 1, 2, 3, 4, 5));
    slots(1);
    receive(readingFrame(7, 0x22));
    slots(1);
    EXPECT_TRUE(told->linkChanges.isEmpty());
    EXPECT_TRUE(told->records.isEmpty());
    EXPECT_TRUE(told->downloadsEnded.isEmpty());
    EXPECT_EQ(latest(told->readings), (QVariantList{7, 0x22})); // the unknown one was taken
    EXPECT_EQ(told->readings.count(), 1);
}

TEST_F(ProtocolService, AShorterFrameAfterALongerOneIsReadFromItsOwnBytes) {
    receive(replyFrame(0xF2, 1, 2, 3, 4, 5)); // 10 bytes: byte 8 is 0, byte 9 is 0x0D
    receive(QByteArray::fromHex("aaf0037700000a0d"));
    slots(2);
    EXPECT_EQ(told->linkChanges.count(), 1);
}

// A reply shorter than its code's fields is taken from the queue and changes nothing: the
// bytes past its end belong to no field of it.
TEST_F(ProtocolService, ShortRepliesAreNotActedOnWithStaleBytes) {
    struct Case {
        const char* name;
        QByteArray before; // acted on first
        const char* shortReply;
    };
    const Case cases[] = {
        {"reading with L = 0 after 12.34 mA", readingFrame(1234, 0x22), "aaf300070d"},
        {"reading with L = 1 after 12.34 mA", readingFrame(1234, 0x22), "aaf30107210d"},
        {"record with L = 1 after record 7", recordFrame(7, 1234, 0x62), "aaf101002a0d"},
        {"record with L = 3 after record 7", recordFrame(7, 1234, 0x62), "aaf103002a19000d"},
        {"end marker with L = 1 after record 7", recordFrame(7, 1234, 0x62), "aaf101000d0d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link().downloadRecords(); // a download under way: slots empty, polling held
        QSignalSpy ended(&link(), &MeterLink::recordsDownloaded);
        QSignalSpy recordsOfThisDownload(&link(), &MeterLink::recordReceived);
        receive(c.before);
        slots(1);
        const RecordSlots slotsBefore = records().slots();
        const qsizetype readingsBefore = told->readings.count();
        const qsizetype recordsBefore = told->records.count();
        receive(QByteArray::fromHex(c.shortReply));
        slots(1);
        EXPECT_EQ(told->readings.count(), readingsBefore);
        EXPECT_EQ(told->records.count(), recordsBefore);
        EXPECT_TRUE(records().slots() == slotsBefore);
        EXPECT_EQ(ended.count(), 0);
        // The next record counts on from the records before.
        receive(recordFrame(8, 1, 0x22));
        slots(1);
        ASSERT_FALSE(recordsOfThisDownload.isEmpty());
        EXPECT_EQ(recordsOfThisDownload.constLast().at(1).toInt(), recordsOfThisDownload.count());
    }
}

TEST_F(ProtocolService, RepliesJustLongEnoughAreActedOn) {
    link().downloadRecords();
    receive(QByteArray::fromHex("aaf10404d21900070d")); // record 7 with L = 4
    slots(1);
    EXPECT_EQ(records().slots().readings[7], Reading::fromMeter(1234, 0x19, {}));
    ASSERT_EQ(told->records.count(), 1);
    EXPECT_EQ(recordTold(told->records[0]), "record 7: 1234 flags 19, read 1");
    receive(QByteArray::fromHex("aaf1020000400d")); // end marker with L = 2
    slots(1);
    EXPECT_EQ(told->downloadsEnded.count(), 1);
    EXPECT_EQ(records().downloadedCount(), 1);
    receive(QByteArray::fromHex("aaf30204d2620d")); // 12.34 mA DC with L = 2
    slots(1);
    EXPECT_EQ(latest(told->readings), (QVariantList{1234, 0x62}));
}

TEST_F(ProtocolService, EveryWaitingReplyIsActedOnOncePerSlotInOrder) {
    receive(readingFrame(1, 0x10) + readingFrame(2, 0x20) + readingFrame(3, 0x30));
    slots(1);
    EXPECT_EQ(latest(told->readings), (QVariantList{1, 0x10}));
    slots(1);
    EXPECT_EQ(latest(told->readings), (QVariantList{2, 0x20}));
    slots(1);
    EXPECT_EQ(latest(told->readings), (QVariantList{3, 0x30}));
    slots(5);
    EXPECT_EQ(told->readings.count(), 3);
}

TEST_F(ProtocolService, ARunOfStoredRecordsIsActedOnInOneSlot) {
    link().downloadRecords();
    receive(readingFrame(1, 0x22) + recordFrame(1, 10, 0x22) + recordFrame(2, 20, 0x51) +
            endOfRecords() + recordFrame(3, 30, 0x22));
    slots(1); // the reading alone
    EXPECT_TRUE(told->records.isEmpty());
    EXPECT_EQ(told->readings.count(), 1);
    slots(1); // both records, in order, and not the end marker behind them
    ASSERT_EQ(told->records.count(), 2);
    EXPECT_EQ(recordTold(told->records[0]), "record 1: 10 flags 22, read 1");
    EXPECT_EQ(recordTold(told->records[1]), "record 2: 20 flags 51, read 2");
    EXPECT_EQ(records().slots().readings[2], Reading::fromMeter(20, 0x51, {}));
    EXPECT_EQ(told->downloadsEnded.count(), 0);
    slots(1); // the end marker alone
    EXPECT_EQ(told->downloadsEnded.count(), 1);
    EXPECT_EQ(told->records.count(), 2);
    slots(1);
    EXPECT_EQ(recordTold(told->records.constLast()), "record 3: 30 flags 22, read 3");
}

} // namespace
