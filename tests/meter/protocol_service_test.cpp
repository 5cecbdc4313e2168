#include "meter/meter_link.h"
#include "records/record_book.h"

#include "common/frames.h"
#include "common/link_fixture.h"
#include "common/meter_codes.h"
#include "common/printers.h"

#include <QSignalSpy>

namespace {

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

// The link on no port, its ports scanned as at the program's start, with spies on what it
// tells.
class ProtocolService : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        link().scanPorts();
        told = std::make_unique<LinkSpies>(&link());
    }

    void calls(int count) {
        for (int i = 0; i < count; ++i)
            link().serviceProtocol();
    }

    void receive(const QByteArray& bytes) { link().takeReceivedBytes(bytes); }

    void want(bool linkCheck, bool reading) {
        LinkState state = link().state();
        state.wantLinkCheck = linkCheck;
        state.wantReading = reading;
        link().setStateForTest(state);
    }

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

    const FrameReceiver& receiver() { return link().receiver(); }

    std::unique_ptr<LinkSpies> told;
};

TEST_F(ProtocolService, RequestSlotsComeEveryFourthCallLinkCheckFirst) {
    want(true, true);
    calls(3);
    EXPECT_TRUE(link().state().wantLinkCheck);
    receive(readingFrame(1234, 0x22));
    calls(1); // fourth call: the link check, nothing else
    EXPECT_FALSE(link().state().wantLinkCheck);
    EXPECT_TRUE(link().state().wantReading);
    EXPECT_EQ(receiver().queuedFrames(), 1);
    EXPECT_TRUE(told->readings.isEmpty());
    calls(1); // fifth call: the reply
    EXPECT_EQ(receiver().queuedFrames(), 0);
    EXPECT_EQ(latest(told->readings), (QVariantList{1234, 0x22}));
    calls(2);
    EXPECT_TRUE(link().state().wantReading);
    calls(1); // eighth call: the reading request
    EXPECT_FALSE(link().state().wantReading);
}

TEST_F(ProtocolService, WithNothingPendingTheFourthCallActsOnAReply) {
    calls(3);
    receive(readingFrame(4660, 0x20));
    calls(1);
    EXPECT_EQ(receiver().queuedFrames(), 0);
    EXPECT_EQ(latest(told->readings), (QVariantList{4660, 0x20}));
}

TEST_F(ProtocolService, ALinkAnswerBringsTheLinkUpAndTellsItOnce) {
    receive(linkAnswer(0x5A));
    calls(1);
    EXPECT_TRUE(link().isLinkUp());
    EXPECT_EQ(link().state().deviceTag, 0x5A);
    ASSERT_EQ(told->linkChanges.count(), 1);
    EXPECT_EQ(told->linkChanges[0][0], QVariant(true));

    // A later answer only renews the tag the link checks echo.
    receive(linkAnswer(0x3C));
    calls(1);
    EXPECT_EQ(link().state().deviceTag, 0x3C);
    EXPECT_EQ(told->linkChanges.count(), 1);
}

TEST_F(ProtocolService, AReadingIsToldWithItsRawValueAndFlags) {
    receive(readingFrame(0x1234, 0x40)); // 4660, DC, no decimals, unit bits 00
    calls(1);
    ASSERT_EQ(told->readings.count(), 1);
    EXPECT_EQ(raw(told->readings[0]), (QVariantList{4660, 0x40}));
    EXPECT_FALSE(receiver().hasFrame());
}

TEST_F(ProtocolService, AnUnknownCodeChangesNothing) {
    receive(replyFrame(0xF2, 1, 2, 3, 4, 5));
    calls(1);
    EXPECT_FALSE(receiver().hasFrame());
    EXPECT_FALSE(link().isLinkUp());
    EXPECT_EQ(link().state().deviceTag, 0);
    EXPECT_TRUE(told->linkChanges.isEmpty());
    EXPECT_TRUE(told->readings.isEmpty());
    EXPECT_TRUE(told->records.isEmpty());
    EXPECT_TRUE(told->downloadsEnded.isEmpty());
}

TEST_F(ProtocolService, AShorterFrameAfterALongerOneIsReadFromItsOwnBytes) {
    receive(replyFrame(0xF2, 1, 2, 3, 4, 5)); // 10 bytes: byte 8 is 0, byte 9 is 0x0D
    receive(QByteArray::fromHex("aaf0037700000a0d"));
    calls(2);
    EXPECT_EQ(link().state().deviceTag, 0x77);
    EXPECT_TRUE(link().isLinkUp());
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
        receive(c.before);
        calls(1);
        const RecordSlots slots = records().slots();
        const int recordsRead = link().state().recordsRead;
        const qsizetype readingsBefore = told->readings.count();
        const qsizetype recordsBefore = told->records.count();
        receive(QByteArray::fromHex(c.shortReply));
        calls(1);
        EXPECT_FALSE(receiver().hasFrame());
        EXPECT_EQ(told->readings.count(), readingsBefore);
        EXPECT_EQ(told->records.count(), recordsBefore);
        EXPECT_TRUE(records().slots() == slots);
        EXPECT_EQ(link().state().recordsRead, recordsRead);
        EXPECT_TRUE(link().state().pollHold);
        EXPECT_TRUE(link().state().downloadOpen);
        EXPECT_EQ(ended.count(), 0);
    }
}

TEST_F(ProtocolService, RepliesJustLongEnoughAreActedOn) {
    link().downloadRecords();
    receive(QByteArray::fromHex("aaf10404d21900070d")); // record 7 with L = 4
    calls(1);
    EXPECT_EQ(records().slots().readings[7], Reading::fromMeter(1234, 0x19, {}));
    EXPECT_EQ(link().state().recordsRead, 1);
    ASSERT_EQ(told->records.count(), 1);
    EXPECT_EQ(recordTold(told->records[0]), "record 7: 1234 flags 19, read 1");
    receive(QByteArray::fromHex("aaf1020000400d")); // end marker with L = 2
    calls(1);
    EXPECT_FALSE(link().state().pollHold);
    EXPECT_EQ(told->downloadsEnded.count(), 1);
    EXPECT_EQ(records().downloadedCount(), 1);
    receive(QByteArray::fromHex("aaf30204d2620d")); // 12.34 mA DC with L = 2
    calls(1);
    EXPECT_EQ(latest(told->readings), (QVariantList{1234, 0x62}));
}

TEST_F(ProtocolService, EveryWaitingReplyIsActedOnOncePerCallInOrder) {
    receive(readingFrame(1, 0x10) + readingFrame(2, 0x20) + readingFrame(3, 0x30));
    calls(1);
    EXPECT_EQ(latest(told->readings), (QVariantList{1, 0x10}));
    EXPECT_TRUE(receiver().hasFrame());
    calls(1);
    EXPECT_EQ(latest(told->readings), (QVariantList{2, 0x20}));
    calls(1);
    EXPECT_EQ(latest(told->readings), (QVariantList{3, 0x30}));
    EXPECT_FALSE(receiver().hasFrame());
    EXPECT_EQ(told->readings.count(), 3);
}

TEST_F(ProtocolService, ARunOfStoredRecordsIsActedOnInOneCall) {
    link().downloadRecords();
    receive(readingFrame(1, 0x22) + recordFrame(1, 10, 0x22) + recordFrame(2, 20, 0x51) +
            endOfRecords() + recordFrame(3, 30, 0x22));
    calls(1); // the reading alone
    EXPECT_EQ(link().state().recordsRead, 0);
    EXPECT_EQ(told->readings.count(), 1);
    EXPECT_EQ(receiver().queuedFrames(), 4);
    calls(1); // both records, in order, and not the end marker behind them
    EXPECT_EQ(link().state().recordsRead, 2);
    ASSERT_EQ(told->records.count(), 2);
    EXPECT_EQ(recordTold(told->records[0]), "record 1: 10 flags 22, read 1");
    EXPECT_EQ(recordTold(told->records[1]), "record 2: 20 flags 51, read 2");
    EXPECT_EQ(records().slots().readings[2], Reading::fromMeter(20, 0x51, {}));
    EXPECT_EQ(told->downloadsEnded.count(), 0);
    calls(1); // the end marker alone
    EXPECT_EQ(told->downloadsEnded.count(), 1);
    EXPECT_EQ(receiver().queuedFrames(), 1);
    calls(1);
    EXPECT_EQ(link().state().recordsRead, 3);
    EXPECT_EQ(recordTold(told->records.constLast()), "record 3: 30 flags 22, read 3");
}

} // namespace
