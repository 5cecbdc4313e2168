/*
 * Checks that FrameReceiver cuts whole reply frames out of a byte stream that arrives in arbitrary
 * chunks, and that it skips junk, queues frames in arrival order and bounds its memory. Bytes go
 * in through takeBytes, and frames come out through takeFrame. A candidate 0xAA whose length byte
 * is plausible holds back everything after it until enough bytes arrive to judge it. pendingBytes,
 * the queue capacity and the dropped-frame count show that neither the pending buffer nor the
 * queue grows without bound.
 */
#include "meter/frame_receiver.h"

#include <QStringList>

#include "common/printers.h"

#include <gtest/gtest.h>

namespace {

// Feeds the chunks in order and returns every frame taken out, in hex.
QStringList framesFrom(FrameReceiver& receiver, const QStringList& chunks) {
    // All chunks are fed before anything is taken out, so the result does not depend on when
    // frames are drained.
    for (const QString& chunk : chunks)
        receiver.takeBytes(QByteArray::fromHex(chunk.toLatin1()));
    QStringList frames;
    while (const auto frame = receiver.takeFrame())
        frames.append(QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(frame->bytes.data()), frame->size).toHex()));
    return frames;
}

const QString kReading = QStringLiteral("aaf3050102220000000d");
const QString kLink = QStringLiteral("aaf0055a000000000d0d");
const QString kRecord = QStringLiteral("aaf10504d26200010a0d");

TEST(FrameReceiver, TakesEveryWholeFrameWhateverTheChunks) {
    struct Case {
        const char* name;
        QStringList chunks;
        QStringList frames;
    };
    // Case traces: in "aa0005" the length byte is 5, so a frame would end at byte 9. The
    // "aaf000010d" that follows lies inside that span and stays held. Once "1234" arrives, byte 9
    // is 0x34, not 0x0D, so the stray 0xAA is dropped and the inner frame is taken. "aaf3"
    // followed by a reading is rejected at once, because its length byte 0xAA is too large.
    const Case cases[] = {
        {"one frame in one read", {kReading}, {kReading}},
        {"a frame split over two reads", {"aaf30501", "02220000000d"}, {kReading}},
        {"a frame byte by byte",
         {"aa", "f3", "05", "01", "02", "22", "00", "00", "00", "0d"},
         {kReading}},
        {"two frames in one read", {kReading + kLink}, {kReading, kLink}},
        {"three frames across odd chunks",
         {kReading.left(6), kReading.mid(6) + kLink.left(4), kLink.mid(4) + kRecord},
         {kReading, kLink, kRecord}},
        {"junk before a frame", {"0102aa03ff" + kReading}, {kReading}},
        {"a stray 0xAA whose length is too large", {"aaf3" + kReading}, {kReading}},
        {"L = 6 never makes a frame", {"aaf306010222000000000d"}, {}},
        {"an 8-byte frame then two other bytes", {"aaf0035a0000000d1234"}, {"aaf0035a0000000d"}},
        {"a frame with a wrong end byte is skipped", {"aaf3050102220000000e" + kLink}, {kLink}},
        {"a stray 0xAA that cannot be judged yet holds back a frame inside its span",
         {"aa0005", "aaf000010d"},
         {}},
        {"a later frame is taken once the stray 0xAA is judged not to be a frame",
         {"aa0005", "aaf000010d", "1234"},
         {"aaf000010d"}},
        {"unknown codes and any L up to 5 are frames",
         {"aa99000d0d", "aa000101020d"},
         {"aa99000d0d", "aa000101020d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameReceiver receiver;
        EXPECT_EQ(framesFrom(receiver, c.chunks), c.frames);
        // After every case, the leftover unjudged bytes must be fewer than one maximal reply.
        EXPECT_LT(receiver.pendingBytes(), kMaxReplySize);
    }
}

// Replies whose payload holds a run that looks like a frame of its own: whatever the point
// where the reply is split, only the reply comes out.
TEST(FrameReceiver, AFrameLikeRunInsideASplitReplyIsNeverTakenAheadOfIt) {
    // In the first reply, the run starting at byte 4, aa 22 00 00 0d, is itself a valid L = 0
    // frame. The receiver must judge the outer 0xAA at byte 0 first, whatever the split point.
    const QStringList replies = {
        // A reading whose value low byte is 0xAA, followed by 0x22 0x00 0x00 0x0D.
        QStringLiteral("aaf30500aa2200000d0d"),
        // A record whose value low byte is 0xAA and whose byte 8 is 0x0D.
        QStringLiteral("aaf10501aa2200070d0d"),
        // A record whose number low byte is 0xAA.
        QStringLiteral("aaf1050102220000aa0d"),
    };
    for (const QString& reply : replies) {
        SCOPED_TRACE(reply.toStdString());
        // Alone, and behind junk with another reply after it; split at every point.
        const QString streams[] = {reply, "00aa07ff" + reply + kLink};
        const QStringList expected[] = {{reply}, {reply, kLink}};
        for (int s = 0; s < 2; ++s) {
            // at counts hex characters, so every split falls between whole bytes, from after byte
            // 1 up to before the last byte.
            for (qsizetype at = 2; at < streams[s].size(); at += 2) {
                SCOPED_TRACE(testing::Message() << "split after byte " << at / 2);
                FrameReceiver receiver;
                EXPECT_EQ(framesFrom(receiver, {streams[s].left(at), streams[s].mid(at)}),
                          expected[s]);
            }
        }
    }
}

TEST(FrameReceiver, ReportsHowManyFramesEachChunkCompleted) {
    FrameReceiver receiver;
    // takeBytes returns only the frames completed by this chunk, not the queue size.
    EXPECT_EQ(receiver.takeBytes(QByteArray::fromHex(kReading.left(8).toLatin1())), 0);
    EXPECT_FALSE(receiver.hasFrame());
    EXPECT_EQ(receiver.takeBytes(QByteArray::fromHex((kReading.mid(8) + kLink).toLatin1())), 2);
    EXPECT_EQ(receiver.queuedFrames(), 2);
}

TEST(FrameReceiver, AFrameCutByACloseIsDropped) {
    FrameReceiver receiver;
    receiver.takeBytes(QByteArray::fromHex("aaf30501"));
    // Discards the partial frame, so the rest of it arriving later has no leading 0xAA and is
    // skipped as junk.
    receiver.dropPendingBytes();
    EXPECT_EQ(framesFrom(receiver, {"02220000000d", kLink}), QStringList{kLink});
}

TEST(FrameReceiver, ClearingFramesKeepsAFrameStillArriving) {
    FrameReceiver receiver;
    receiver.takeBytes(QByteArray::fromHex((kLink + kReading.left(6)).toLatin1()));
    // Only queued frames are cleared, and the half-received reading at the tail survives.
    receiver.clearFrames();
    EXPECT_FALSE(receiver.hasFrame());
    EXPECT_EQ(framesFrom(receiver, {kReading.mid(6)}), QStringList{kReading});
}

TEST(FrameReceiver, AFullQueueDropsFurtherFramesInsteadOfGrowing) {
    FrameReceiver receiver;
    QByteArray burst;
    for (int i = 0; i < FrameReceiver::kQueueCapacity + 10; ++i) {
        QByteArray frame = QByteArray::fromHex(kRecord.toLatin1());
        // Byte 7 is the record number's low byte. It marks each frame's position, which checks
        // that the oldest frames are the ones kept.
        frame[7] = char(i & 0xFF);
        burst += frame;
    }
    EXPECT_EQ(receiver.takeBytes(burst), FrameReceiver::kQueueCapacity + 10);
    EXPECT_EQ(receiver.queuedFrames(), FrameReceiver::kQueueCapacity);
    EXPECT_EQ(receiver.droppedFrames(), 10);
    // The oldest frames are kept, in order.
    for (int i = 0; i < FrameReceiver::kQueueCapacity; ++i) {
        const auto frame = receiver.takeFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->bytes[7], quint8(i & 0xFF));
    }
    EXPECT_FALSE(receiver.takeFrame());
}

TEST(FrameReceiver, JunkNeverAccumulates) {
    FrameReceiver receiver;
    // Each 0xAA is followed by 0x55, a length byte far above 5, so every candidate is refused
    // immediately and nothing piles up.
    QByteArray junk(4096, char(0x55));
    for (int i = 0; i < junk.size(); i += 7)
        junk[i] = char(0xAA);
    receiver.takeBytes(junk);
    EXPECT_FALSE(receiver.hasFrame());
    EXPECT_LT(receiver.pendingBytes(), kMaxReplySize);
}

} // namespace
