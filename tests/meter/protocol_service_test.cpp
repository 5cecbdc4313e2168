#include "ui/controls.h"

#include "common/frames.h"
#include "common/printers.h"
#include "common/window_fixture.h"

#include <QLabel>
#include <QPushButton>

namespace {

class ProtocolService : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        form->Form_Load();
    }

    void calls(int count) {
        for (int i = 0; i < count; ++i)
            form->ServiceProtocol();
    }

    void receive(const QByteArray& bytes) { form->frameReceiver.takeBytes(bytes); }
};

TEST_F(ProtocolService, RequestSlotsComeEveryFourthCallLinkCheckFirst) {
    form->state.wantLinkCheck = true;
    form->state.wantReading = true;
    calls(3);
    EXPECT_TRUE(form->state.wantLinkCheck);
    receive(readingFrame(1234, 0x22));
    calls(1); // fourth call: the link check, nothing else
    EXPECT_FALSE(form->state.wantLinkCheck);
    EXPECT_TRUE(form->state.wantReading);
    EXPECT_EQ(form->frameReceiver.queuedFrames(), 1);
    calls(1); // fifth call: the reply
    EXPECT_EQ(form->frameReceiver.queuedFrames(), 0);
    EXPECT_EQ(form->state.readingFlags, 0x22);
    calls(2);
    EXPECT_TRUE(form->state.wantReading);
    calls(1); // eighth call: the reading request
    EXPECT_FALSE(form->state.wantReading);
}

TEST_F(ProtocolService, WithNothingPendingTheFourthCallActsOnAReply) {
    calls(3);
    receive(readingFrame(4660, 0x20));
    calls(1);
    EXPECT_EQ(form->frameReceiver.queuedFrames(), 0);
    EXPECT_EQ(form->state.readingFlags, 0x20);
}

TEST_F(ProtocolService, ALinkAnswerBringsTheLinkUpAndStaysInTheBuffer) {
    receive(linkAnswer(0x5A));
    calls(1);
    EXPECT_TRUE(form->state.linkUp);
    EXPECT_EQ(form->state.deviceTag, 0x5A);
    EXPECT_EQ(form->Label3->text(), "Yes");
    EXPECT_EQ(form->state.rxFrame[0], 0xAA);
    EXPECT_EQ(form->state.rxFrame[3], 0x5A);
    EXPECT_FALSE(form->state.frameReady);
}

TEST_F(ProtocolService, AReadingIsShownAndItsBufferCleared) {
    receive(readingFrame(0x1234, 0x40)); // 4660, DC, no decimals, unit bits 00
    calls(1);
    EXPECT_EQ(form->state.readingFlags, 0x40);
    EXPECT_EQ(form->Label8->text(), "DC");
    EXPECT_EQ(form->UnitDisplay->text(), "mA"); // kept: no unit in the flags
    // 4660: position 0 shows 4 (b, c, f, g), position 3 shows 0 (no g).
    EXPECT_EQ(form->lcd_f[0]->fillColor(), kWindowFrame);
    EXPECT_EQ(form->lcd_a[0]->fillColor(), kButtonFace);
    EXPECT_EQ(form->lcd_g[3]->fillColor(), kButtonFace);
    EXPECT_EQ(form->lcd_a[3]->fillColor(), kWindowFrame);
    for (int i = 0; i <= 4; ++i)
        EXPECT_EQ(form->state.rxFrame[i], 0) << i;
    EXPECT_EQ(form->state.rxFrame[5], 0x40); // past the cleared part
}

TEST_F(ProtocolService, AnUnknownCodeOnlyClearsTheBufferStart) {
    const MeterState before = form->state;
    receive(replyFrame(0xF2, 1, 2, 3, 4, 5));
    calls(1);
    for (int i = 0; i <= 4; ++i)
        EXPECT_EQ(form->state.rxFrame[i], 0) << i;
    EXPECT_EQ(form->state.rxFrame[5], 3);
    EXPECT_EQ(form->state.readingFlags, before.readingFlags);
    EXPECT_EQ(form->state.linkUp, before.linkUp);
    EXPECT_EQ(form->Label3->text(), "No");
}

TEST_F(ProtocolService, AShorterFrameLeavesTheOlderBytesPastItsEnd) {
    receive(replyFrame(0xF2, 1, 2, 3, 4, 5)); // 10 bytes: byte 8 is 0, byte 9 is 0x0D
    receive(QByteArray::fromHex("aaf0037700000a0d"));
    calls(2);
    EXPECT_EQ(form->state.rxFrame[5], 0);
    EXPECT_EQ(form->state.rxFrame[6], 0x0A);
    EXPECT_EQ(form->state.rxFrame[7], 0x0D);
    EXPECT_EQ(form->state.rxFrame[8], 0x00);
    EXPECT_EQ(form->state.rxFrame[9], 0x0D);
    EXPECT_EQ(form->state.deviceTag, 0x77);
}

// A reply shorter than its code's fields is taken from the queue and changes nothing: the
// bytes past its end are left over from the frame before, never its own.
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
        form->Command3_Click(); // a download under way: slots empty, polling held
        receive(c.before);
        calls(1);
        const MeterState before = form->state;
        const QString unit = form->UnitDisplay->text();
        const quint32 digit = form->lcd_a[1]->fillColor();
        receive(QByteArray::fromHex(c.shortReply));
        calls(1);
        EXPECT_FALSE(form->frameReceiver.hasFrame());
        EXPECT_EQ(form->state.readingFlags, before.readingFlags);
        EXPECT_EQ(form->state.recValue.elements(), before.recValue.elements());
        EXPECT_EQ(form->state.recFlags.elements(), before.recFlags.elements());
        EXPECT_EQ(form->state.recordsRead, before.recordsRead);
        EXPECT_TRUE(form->state.pollHold);
        EXPECT_FALSE(form->Command5->isEnabled());
        EXPECT_EQ(form->UnitDisplay->text(), unit);
        EXPECT_EQ(form->lcd_a[1]->fillColor(), digit);
    }
}

TEST_F(ProtocolService, RepliesJustLongEnoughAreActedOn) {
    form->Command3_Click();
    receive(QByteArray::fromHex("aaf10404d21900070d")); // record 7 with L = 4
    calls(1);
    EXPECT_EQ(form->state.recValue[7], 1234);
    EXPECT_EQ(form->state.recFlags[7], 0x19);
    EXPECT_EQ(form->state.recordsRead, 1);
    receive(QByteArray::fromHex("aaf1020000400d")); // end marker with L = 2
    calls(1);
    EXPECT_FALSE(form->state.pollHold);
    EXPECT_TRUE(form->Command5->isEnabled());
    receive(QByteArray::fromHex("aaf30204d2620d")); // 12.34 mA DC with L = 2
    calls(1);
    EXPECT_EQ(form->state.readingFlags, 0x62);
    EXPECT_EQ(form->Label8->text(), "DC");
}

TEST_F(ProtocolService, EveryWaitingReplyIsActedOnOncePerCallInOrder) {
    receive(readingFrame(1, 0x10) + readingFrame(2, 0x20) + readingFrame(3, 0x30));
    calls(1);
    EXPECT_EQ(form->state.readingFlags, 0x10);
    EXPECT_TRUE(form->frameReceiver.hasFrame());
    calls(1);
    EXPECT_EQ(form->state.readingFlags, 0x20);
    calls(1);
    EXPECT_EQ(form->state.readingFlags, 0x30);
    EXPECT_FALSE(form->frameReceiver.hasFrame());
}

TEST_F(ProtocolService, ARunOfStoredRecordsIsActedOnInOneCall) {
    form->Command3_Click();
    receive(readingFrame(1, 0x22) + recordFrame(1, 10, 0x22) + recordFrame(2, 20, 0x51) +
            endOfRecords() + recordFrame(3, 30, 0x22));
    calls(1); // the reading alone
    EXPECT_EQ(form->state.recordsRead, 0);
    EXPECT_EQ(form->frameReceiver.queuedFrames(), 4);
    calls(1); // both records, in order, and not the end marker behind them
    EXPECT_EQ(form->state.recordsRead, 2);
    EXPECT_EQ(form->state.recValue[2], 20);
    EXPECT_EQ(form->state.recFlags[2], 0x51);
    EXPECT_EQ(form->Label7->text(), "Read:2Number");
    EXPECT_EQ(form->state.rxFrame[1], 0); // each record's buffer cleared
    EXPECT_FALSE(form->Command5->isEnabled());
    calls(1); // the end marker alone
    EXPECT_TRUE(form->Command5->isEnabled());
    EXPECT_EQ(form->frameReceiver.queuedFrames(), 1);
    calls(1);
    EXPECT_EQ(form->state.recordsRead, 3);
}

} // namespace
