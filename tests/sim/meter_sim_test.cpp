/*
 * Exercises MeterSim in this process through a PtyClient on its pseudo-terminal device: request
 * parsing, reply formats, record streaming, timing (line-rate pacing, record gaps, reply delays,
 * split replies), junk injection, raw sends, silence, request logging, vanishing and restart, and
 * port-like behaviour on close. The fixture starts the simulator and then opens the client on
 * sim.devicePath(), so each test begins with one connected client. Timing checks compare the
 * stamps in sim.requests() and sim.replies(), and the client's received buffer builds up until
 * clearReceived(), which is why byte counts passed to ask() are totals.
 */
#include "meter_sim.h"
#include "pty_client.h"

#include "common/result_check.h"

#include <QFileInfo>
#include <QSerialPort>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/ioctl.h>

namespace {

constexpr const char* kReadingRequest = "AA F3 03 00 00 00 00 0D";
constexpr const char* kRecordRequest = "AA F1 03 00 00 00 00 0D";
constexpr const char* kProbePort1 = "AA F0 03 01 01 01 01 0D";
constexpr const char* kLinkAnswer5A = "AA F0 05 5A 00 00 00 00 00 0D";
constexpr const char* kEndMarker = "AA F1 05 00 00 00 00 00 00 0D";
// Nanoseconds in one millisecond, matching the nanosecond stamps on requests and replies.
constexpr qint64 kMs = 1'000'000;

// Record n has the value 10 * n and flags 0x22, so numberedStream() can rebuild the expected bytes
// from the count alone.
QList<SimRecord> numberedRecords(int count) {
    QList<SimRecord> records;
    for (int number = 1; number <= count; ++number)
        records.append({number, number * 10, 0x22});
    return records;
}

// The stream the meter sends for records made by numberedRecords(), end marker included.
QByteArray numberedStream(int count, const QByteArray& beforeEachFrame = {}) {
    // The optional prefix goes before every record frame and before the end marker, just as junk
    // set by setJunkBeforeReplies() is sent.
    QByteArray stream;
    for (int number = 1; number <= count; ++number) {
        const int value = number * 10;
        stream += beforeEachFrame;
        stream += hexBytes("AA F1 05");
        // Both the value and the record number are written high byte first: record 300 becomes 01
        // 2C.
        stream += char(value >> 8);
        stream += char(value & 0xFF);
        stream += char(0x22);
        stream += char(number >> 8);
        stream += char(number & 0xFF);
        stream += hexBytes("00 0D");
    }
    return stream + beforeEachFrame + hexBytes(kEndMarker);
}

// With n replies there are n - 1 intervals, and none for zero or one reply.
std::vector<qint64> replyIntervals(const QList<SimReply>& replies) {
    std::vector<qint64> intervals;
    for (qsizetype i = 1; i < replies.size(); ++i)
        intervals.push_back(replies[i].timestampNs - replies[i - 1].timestampNs);
    return intervals;
}

class MeterSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(succeeded(sim.start()));
        // The client's errno is printed if opening the simulator's device fails.
        ASSERT_TRUE(client.open(sim.devicePath())) << std::strerror(client.openErrno());
    }

    // Sends a request and waits until `replyBytes` bytes in all have come back.
    ::testing::AssertionResult ask(const char* requestHex, qsizetype replyBytes) {
        if (!client.write(hexBytes(requestHex)))
            return ::testing::AssertionFailure() << "cannot write " << requestHex;
        // The count is the total since the last clearReceived(), not the bytes of this one reply,
        // and the wait gives up after 10 s.
        if (!client.waitForBytes(replyBytes, 10000))
            return ::testing::AssertionFailure() << "received only " << hexText(client.received())
                                                 << " of " << replyBytes << " bytes";
        return ::testing::AssertionSuccess();
    }

    MeterSim sim;
    PtyClient client;
};

TEST_F(MeterSimTest, AnswersProbesLinkChecksAndReadings) {
    struct Case {
        const char* name;
        int tag;
        SimReading reading;
        const char* request;
        const char* reply;
    };
    // The probe and link-check answers carry the tag whatever the port or payload. A tag of 0xAA
    // shows that a start byte inside a reply is sent unchanged. The reading cases show the value
    // sent high byte first: 10000 becomes 27 10 and 65535 becomes FF FF.
    const Case cases[] = {
        {"probe of port 1, default tag", MeterSim::kDefaultTag, {}, kProbePort1, kLinkAnswer5A},
        {"probe of port 10", 0x33, {}, "AA F0 03 0A 0A 0A 0A 0D", "AA F0 05 33 00 00 00 00 00 0D"},
        {"link check echoing the tag",
         0x33,
         {},
         "AA F0 03 33 00 00 00 0D",
         "AA F0 05 33 00 00 00 00 00 0D"},
        {"tag equal to the start byte", 0xAA, {}, kProbePort1, "AA F0 05 AA 00 00 00 00 00 0D"},
        {"reading 5.23 mA AC", 0x5A, {523, 0x22}, kReadingRequest, "AA F3 05 02 0B 22 00 00 00 0D"},
        {"overload on the ampere range",
         0x5A,
         {10000, 0x12},
         kReadingRequest,
         "AA F3 05 27 10 12 00 00 00 0D"},
        {"largest value, negative DC, three decimals",
         0x5A,
         {65535, 0x6B},
         kReadingRequest,
         "AA F3 05 FF FF 6B 00 00 00 0D"},
        {"reading request carrying a request index",
         0x5A,
         {1, 0x21},
         "AA F3 03 01 2C 00 00 0D",
         "AA F3 05 00 01 21 00 00 00 0D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.setTag(c.tag);
        sim.setReading(c.reading.value, c.reading.flags);
        // Clearing the buffer makes each case's 10 bytes the whole of what was received.
        client.clearReceived();
        ASSERT_TRUE(ask(c.request, 10));
        EXPECT_EQ(hexText(client.received()), hexText(hexBytes(c.reply)));
    }
}

TEST_F(MeterSimTest, StreamsTheRecordsInOrderThenTheEndMarker) {
    struct Case {
        const char* name;
        QList<SimRecord> records;
        int endFlags;
        const char* stream;
    };
    // Record numbers and values wider than a byte, such as 300 and 32767, check both two-byte
    // fields. The end-marker cases show that only the flags byte of the marker changes with
    // setEndMarkerFlags().
    const Case cases[] = {
        {"no records", {}, 0x00, kEndMarker},
        {"numbers and values over one byte",
         {{1, 523, 0x22}, {2, 32767, 0x6A}, {300, 0, 0x11}},
         0x00,
         "AA F1 05 02 0B 22 00 01 00 0D"
         "AA F1 05 7F FF 6A 00 02 00 0D"
         "AA F1 05 00 00 11 01 2C 00 0D"
         "AA F1 05 00 00 00 00 00 00 0D"},
        {"end marker with the negative bit",
         {{1, 7, 0x21}},
         0x08,
         "AA F1 05 00 07 21 00 01 00 0D AA F1 05 00 00 08 00 00 00 0D"},
        {"end marker with the DC bit",
         {{1, 7, 0x21}},
         0x40,
         "AA F1 05 00 07 21 00 01 00 0D AA F1 05 00 00 40 00 00 00 0D"},
        {"end marker with the top bit",
         {{1, 7, 0x21}},
         0x80,
         "AA F1 05 00 07 21 00 01 00 0D AA F1 05 00 00 80 00 00 00 0D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.setRecords(c.records);
        sim.setEndMarkerFlags(c.endFlags);
        client.clearReceived();
        sim.clearReplies();
        const QByteArray expected = hexBytes(c.stream);
        ASSERT_TRUE(ask(kRecordRequest, expected.size()));
        EXPECT_EQ(hexText(client.received()), hexText(expected));
        // One logged reply for each record and one for the end marker.
        EXPECT_EQ(sim.replies().size(), c.records.size() + 1);
    }
}

TEST_F(MeterSimTest, AsksTheReadingSourceOncePerRequest) {
    int asked = 0;
    // The source numbers its readings from 100, so the first two answers carry 0x64 and 0x65.
    sim.setReadingSource([&asked] { return SimReading{100 + asked++, 0x22}; });
    ASSERT_TRUE(ask(kReadingRequest, 10));
    ASSERT_TRUE(ask(kReadingRequest, 20));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(hexText(client.received()),
              hexText(hexBytes("AA F3 05 00 64 22 00 00 00 0D AA F3 05 00 65 22 00 00 00 0D")));

    // A fixed reading replaces the source.
    sim.setReading(7, 0x21);
    ASSERT_TRUE(ask(kReadingRequest, 30));
    // The count stays at 2 because setReading() replaced the source, which is not called again.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(hexText(client.received().right(10)), "AA F3 05 00 07 21 00 00 00 0D");
}

// 200 records back to back are 2010 bytes, 1.05 s at 19200 baud. The stamps only ever
// run late, so the stream's duration has a hard lower bound and no upper bound is asked.
TEST_F(MeterSimTest, StreamsNoFasterThanTheLineRate) {
    sim.setRecords(numberedRecords(200));
    const QByteArray expected = numberedStream(200);
    ASSERT_TRUE(ask(kRecordRequest, expected.size()));
    EXPECT_EQ(client.received(), expected);

    ASSERT_EQ(sim.requests().size(), 1);
    ASSERT_EQ(sim.replies().size(), 201);
    const qint64 requestNs = sim.requests().first().timestampNs;
    EXPECT_GE(sim.replies().last().timestampNs - requestNs, 2010 * MeterSim::kByteTimeNs);
    // Even the first record frame cannot arrive sooner than its own 10 bytes take on the line.
    EXPECT_GE(sim.replies().first().timestampNs - requestNs, 10 * MeterSim::kByteTimeNs);

    // Frame after frame, not in bursts: the typical spacing is a frame's time on the line.
    std::vector<qint64> intervals = replyIntervals(sim.replies());
    // nth_element only places the middle interval, which is enough to read the median without
    // sorting all 200. Since 2010 bytes take 1.05 s, a frame takes about 5.2 ms, so 4.5 ms leaves
    // slack.
    std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2, intervals.end());
    EXPECT_GE(intervals[intervals.size() / 2], 45 * kMs / 10);
}

TEST_F(MeterSimTest, KeepsTheRecordGapBetweenFrames) {
    for (bool paced : {false, true}) {
        SCOPED_TRACE(paced ? "paced" : "burst");
        sim.setLineRatePacing(paced);
        sim.setRecordGapMs(30);
        sim.setRecords(numberedRecords(3));
        sim.clearReplies();
        client.clearReceived();
        const QByteArray expected = numberedStream(3);
        ASSERT_TRUE(ask(kRecordRequest, expected.size()));
        EXPECT_EQ(client.received(), expected);
        // In burst mode the gap alone sets the floor. When paced, one frame's 10-byte line time is
        // added: 30 ms plus 10 byte times.
        const qint64 least = 30 * kMs + (paced ? 10 * MeterSim::kByteTimeNs : 0);
        for (qint64 interval : replyIntervals(sim.replies()))
            EXPECT_GE(interval, least);
    }
}

TEST_F(MeterSimTest, DelaysEachReply) {
    for (bool paced : {false, true}) {
        SCOPED_TRACE(paced ? "paced" : "burst");
        sim.setLineRatePacing(paced);
        sim.setReplyDelayMs(80);
        sim.clearRequests();
        sim.clearReplies();
        client.clearReceived();
        ASSERT_TRUE(ask(kProbePort1, 10));
        ASSERT_EQ(sim.replies().size(), 1);
        // The reply delay is counted from the request's stamp, and pacing adds the frame's line
        // time on top.
        EXPECT_GE(sim.replies().first().timestampNs - sim.requests().first().timestampNs,
                  80 * kMs + (paced ? 10 * MeterSim::kByteTimeNs : 0));
    }
}

// The meter runs in this thread, so the second piece cannot be written before the test has
// looked at the first: the gap starts when the first piece is written.
TEST_F(MeterSimTest, WritesSplitRepliesInTwoPieces) {
    sim.setLineRatePacing(false);
    for (int first : {1, 3, 9}) {
        SCOPED_TRACE(first);
        // The second argument is the gap between the two pieces, long enough for the test to see
        // the first piece alone.
        sim.setReplySplit(first, 50);
        client.clearReceived();
        // Waiting for a single byte returns as soon as the first piece lands, so what was received
        // must be exactly those bytes.
        ASSERT_TRUE(ask(kProbePort1, 1));
        EXPECT_EQ(hexText(client.received()), hexText(hexBytes(kLinkAnswer5A).left(first)));
        ASSERT_TRUE(client.waitForBytes(10));
        EXPECT_EQ(hexText(client.received()), hexText(hexBytes(kLinkAnswer5A)));
    }
}

TEST_F(MeterSimTest, WritesJunkBeforeEveryReplyFrame) {
    struct Case {
        const char* name;
        bool paced;
        int split;
    };
    const Case cases[] = {{"burst", false, 0}, {"paced", true, 0}, {"paced and split", true, 4}};
    const QByteArray junk = hexBytes("00 FF 13 AA");
    sim.setJunkBeforeReplies(junk);
    sim.setRecords(numberedRecords(2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.setLineRatePacing(c.paced);
        sim.setReplySplit(c.split, 5);
        sim.clearReplies();
        client.clearReceived();
        // Junk goes before the probe answer, each record frame and the end marker.
        const QByteArray expected = junk + hexBytes(kLinkAnswer5A) + numberedStream(2, junk);
        ASSERT_TRUE(client.write(hexBytes(kProbePort1)));
        // The probe is written without waiting, and ask() then waits for the probe answer and the
        // whole record stream together.
        ASSERT_TRUE(ask(kRecordRequest, expected.size()));
        EXPECT_EQ(hexText(client.received()), hexText(expected));
        // The reply log holds the frames themselves.
        ASSERT_EQ(sim.replies().size(), 4);
        EXPECT_EQ(hexText(sim.replies().first().frame), hexText(hexBytes(kLinkAnswer5A)));
    }
}

TEST_F(MeterSimTest, SendsRawBytesAfterWhatIsQueued) {
    for (bool paced : {false, true}) {
        SCOPED_TRACE(paced ? "paced" : "burst");
        client.clearReceived();
        const qsizetype requests = sim.requests().size();
        ASSERT_TRUE(client.write(hexBytes(kProbePort1)));
        // Waiting until the probe is logged means its answer is already queued, so the raw bytes
        // must come after it.
        ASSERT_TRUE(waitUntil([&] { return sim.requests().size() > requests; }));
        sim.sendRaw(hexBytes("01 02 0D"), paced);
        // 10 bytes of answer and 3 raw bytes.
        ASSERT_TRUE(client.waitForBytes(13));
        EXPECT_EQ(hexText(client.received()),
                  hexText(hexBytes(kLinkAnswer5A) + hexBytes("01 02 0D")));
        // Nothing may remain queued once the raw bytes are sent, paced or not.
        EXPECT_EQ(sim.pendingBytes(), 0);
    }
}

// Whether a request went unanswered shows once a later request has been answered: the
// meter answers in order.
TEST_F(MeterSimTest, SilentMeterLogsRequestsButDoesNotAnswer) {
    sim.setSilent(true);
    ASSERT_TRUE(client.write(hexBytes(kProbePort1)));
    ASSERT_TRUE(client.write(hexBytes(kRecordRequest)));
    ASSERT_TRUE(waitUntil([&] { return sim.requests().size() == 2; }));

    sim.setSilent(false);
    sim.setReading(523, 0x22);
    ASSERT_TRUE(ask(kReadingRequest, 10));
    EXPECT_EQ(hexText(client.received()), "AA F3 05 02 0B 22 00 00 00 0D");
    // Both silent requests were logged, but only the third was answered, so one reply is on
    // record.
    EXPECT_EQ(sim.requests().size(), 3);
    EXPECT_EQ(sim.replies().size(), 1);
}

TEST_F(MeterSimTest, LogsEveryRequestWithItsTime) {
    QList<SimRequest> signalled;
    QObject::connect(&sim, &MeterSim::requestReceived, [&](const QByteArray& frame, qint64 ns) {
        signalled.append({frame, ns});
    });
    sim.setSilent(true);
    // Stamps taken from the same clock before and after the writes bound each request's time.
    const qint64 beforeNs = MeterSim::clockNs();
    ASSERT_TRUE(client.write(hexBytes(kProbePort1)));
    ASSERT_TRUE(waitUntil([&] { return sim.requests().size() == 1; }));
    // Besides the two requests, the write holds 13 13 before them and 00 between them: three bytes
    // that are no request, which is why discardedBytes() is 3.
    ASSERT_TRUE(client.write(hexBytes("13 13 AA F3 03 00 00 00 00 0D 00 AA F1 03 00 00 00 00 0D")));
    ASSERT_TRUE(waitUntil([&] { return sim.requests().size() == 3; }));
    const qint64 afterNs = MeterSim::clockNs();

    const QList<SimRequest> requests = sim.requests();
    const char* frames[] = {kProbePort1, kReadingRequest, kRecordRequest};
    ASSERT_EQ(signalled.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(hexText(requests[i].frame), hexText(hexBytes(frames[i])));
        // Stamps never go backwards from one request to the next, and all fall inside the measured
        // window.
        EXPECT_GE(requests[i].timestampNs, i == 0 ? beforeNs : requests[i - 1].timestampNs);
        EXPECT_LE(requests[i].timestampNs, afterNs);
        EXPECT_EQ(signalled[i].frame, requests[i].frame);
        EXPECT_EQ(signalled[i].timestampNs, requests[i].timestampNs);
    }
    EXPECT_EQ(sim.discardedBytes(), 3);
    // No request can be stamped before the simulator started.
    EXPECT_GE(requests.first().timestampNs, sim.startedNs());

    sim.clearRequests();
    EXPECT_TRUE(sim.requests().isEmpty());
}

// Each case writes its pieces one at a time, then a probe; the meter must have found
// exactly the requests listed (and the probe), and answered in order.
TEST_F(MeterSimTest, FindsRequestsAmongOtherBytes) {
    struct Case {
        const char* name;
        QList<const char*> pieces;
        QList<const char*> requests;
        const char* replies;
    };
    // A frame with a wrong last byte, a lone start byte or a cut-off request is dropped, and the
    // request that follows is still found. A reply-shaped frame is neither logged nor answered. An
    // unknown code is logged but not answered, so its expected replies are empty.
    const Case cases[] = {
        {"junk before a request",
         {"01 02 03 AA F3 03 00 00 00 00 0D"},
         {kReadingRequest},
         "AA F3 05 00 00 00 00 00 00 0D"},
        {"two requests in one write",
         {"AA F0 03 02 02 02 02 0D AA F3 03 00 00 00 00 0D"},
         {"AA F0 03 02 02 02 02 0D", kReadingRequest},
         "AA F0 05 5A 00 00 00 00 00 0D AA F3 05 00 00 00 00 00 00 0D"},
        {"a request split over three writes",
         {"AA F3", "03 00 00", "00 00 0D"},
         {kReadingRequest},
         "AA F3 05 00 00 00 00 00 00 0D"},
        {"wrong last byte, then a request",
         {"AA F0 03 01 01 01 01 0E AA F3 03 00 00 00 00 0D"},
         {kReadingRequest},
         "AA F3 05 00 00 00 00 00 00 0D"},
        {"a stray start byte",
         {"AA 00 AA F3 03 00 00 00 00 0D"},
         {kReadingRequest},
         "AA F3 05 00 00 00 00 00 00 0D"},
        {"a cut-off request, then a whole one",
         {"AA F3 03 00", "AA F3 03 00 00 00 00 0D"},
         {kReadingRequest},
         "AA F3 05 00 00 00 00 00 00 0D"},
        {"a reply-shaped frame", {"AA F0 05 5A 00 00 00 00 00 0D"}, {}, ""},
        {"an unknown code is logged, not answered",
         {"AA F5 03 00 00 00 00 0D"},
         {"AA F5 03 00 00 00 00 0D"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clearRequests();
        client.clearReceived();
        for (const char* piece : c.pieces) {
            // Waiting for a new read wakeup after each piece makes the simulator read the pieces
            // one at a time, so the split cases really reach it in parts.
            const qint64 wakeups = sim.readWakeups();
            ASSERT_TRUE(client.write(hexBytes(piece)));
            ASSERT_TRUE(waitUntil([&] { return sim.readWakeups() > wakeups; }));
        }
        // Because answers come in order, the probe's answer arriving last shows that every earlier
        // request was answered or skipped.
        const QByteArray expected = hexBytes(c.replies) + hexBytes(kLinkAnswer5A);
        ASSERT_TRUE(ask(kProbePort1, expected.size()));
        EXPECT_EQ(hexText(client.received()), hexText(expected));

        QStringList found;
        for (const SimRequest& request : sim.requests())
            found.append(QString::fromStdString(hexText(request.frame)));
        QStringList wanted;
        for (const char* request : c.requests)
            wanted.append(QString::fromStdString(hexText(hexBytes(request))));
        wanted.append(QString::fromStdString(hexText(hexBytes(kProbePort1))));
        // The frames are joined into one string, so a failure prints both lists side by side.
        EXPECT_EQ(found.join(u" | ").toStdString(), wanted.join(u" | ").toStdString());
    }
}

TEST_F(MeterSimTest, VanishRemovesTheDeviceAndHangsUpTheClient) {
    const QString path = sim.devicePath();
    ASSERT_TRUE(ask(kProbePort1, 10));

    sim.vanish();
    EXPECT_TRUE(sim.isVanished());
    EXPECT_FALSE(sim.isRunning());
    // The device path is kept after vanishing, so the test can check that it is gone and that
    // later opens fail.
    EXPECT_EQ(sim.devicePath(), path);
    EXPECT_FALSE(QFileInfo::exists(path));

    // The client's open descriptor reads end of file (or an error) and cannot write.
    ASSERT_TRUE(waitUntil([&] {
        client.poll();
        return client.hungUp();
    }));
    EXPECT_FALSE(client.write(hexBytes(kProbePort1)));
    // A new open of the old path must fail with ENOENT because the device is gone.
    PtyClient late(path);
    EXPECT_FALSE(late.isOpen());
    EXPECT_EQ(late.openErrno(), ENOENT);

    // It comes back on a new device.
    client.close();
    // start() after vanish() brings the simulator back, and the client opens whatever path
    // devicePath() now gives.
    ASSERT_TRUE(succeeded(sim.start()));
    EXPECT_FALSE(sim.isVanished());
    ASSERT_TRUE(client.open(sim.devicePath()));
    ASSERT_TRUE(ask(kProbePort1, 10));
    EXPECT_EQ(hexText(client.received()), hexText(hexBytes(kLinkAnswer5A)));
}

TEST(MeterSim, StartFailsWhileRunning) {
    MeterSim sim;
    ASSERT_TRUE(succeeded(sim.start()));
    // A second start() while running fails, and its error names the device in use.
    const Result<> again = sim.start();
    EXPECT_FALSE(again.ok());
    EXPECT_TRUE(again.error().contains(sim.devicePath())) << again.error().toStdString();
}

// The program reopens the port before every request. The meter must keep answering and
// must not wake up more than the requests call for: with its own descriptor of the device
// held, a client's close is no hang-up for it to spin on.
TEST_F(MeterSimTest, ClientMayCloseAndReopenBetweenRequests) {
    client.close();
    constexpr int kCycles = 20;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE(cycle);
        // A fresh QSerialPort per cycle opens and closes the device each time, as the program
        // does.
        QSerialPort port;
        port.setPortName(sim.devicePath());
        port.setBaudRate(QSerialPort::Baud19200);
        ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
        port.write(hexBytes(kProbePort1));
        ASSERT_TRUE(waitUntil([&] { return port.bytesAvailable() >= 10; }));
        EXPECT_EQ(hexText(port.readAll()), hexText(hexBytes(kLinkAnswer5A)));
        port.close();
    }
    EXPECT_EQ(sim.requests().size(), kCycles);
    // At most three read wakeups per request, so closes do not leave the read notifier firing.
    EXPECT_LE(sim.readWakeups(), 3 * kCycles);

    // With no client left, 40 bytes at the line rate take 20 ms: time for a spinning
    // notifier to show.
    const qint64 wakeups = sim.readWakeups();
    // Paced raw bytes with no client open must cause no new wakeups while they drain.
    sim.sendRaw(QByteArray(40, '\x55'), true);
    ASSERT_TRUE(waitUntil([&] { return sim.pendingBytes() == 0; }));
    EXPECT_EQ(sim.readWakeups(), wakeups);
}

#ifdef Q_OS_LINUX

// Like a real port: what the meter sends while nobody has the port open is lost, and
// what the last client left unread is forgotten. Without that, the pseudo-terminal keeps
// it for the next client.
TEST_F(MeterSimTest, OutputWhileThePortIsClosedIsLost) {
    // In both modes two frames are left unread when the client closes. When dropping, the reopened
    // client must get only the probe answer; when keeping, earlier bytes come ahead of it.
    for (bool drop : {true, false}) {
        SCOPED_TRACE(drop ? "dropped" : "kept");
        sim.setDropWhileClosed(drop);
        sim.setRecords(numberedRecords(20));
        sim.clearReplies();
        ASSERT_TRUE(client.open(sim.devicePath()));
        ASSERT_TRUE(client.write(hexBytes(kRecordRequest)));
        // Two frames sent and left unread, the rest sent after the close.
        ASSERT_TRUE(waitUntil([&] { return sim.replies().size() >= 2; }));
        client.close();
        // 21 replies are the 20 records and the end marker, and an open count of 0 shows that the
        // simulator has seen the close.
        ASSERT_TRUE(waitUntil([&] { return sim.replies().size() == 21 && sim.openCount() == 0; }));

        ASSERT_TRUE(client.open(sim.devicePath()));
        const QByteArray answer = hexBytes(kLinkAnswer5A);
        ASSERT_TRUE(client.write(hexBytes(kProbePort1)));
        ASSERT_TRUE(waitUntil([&] {
            client.poll();
            // endsWith() is used because in keep mode leftover frames come before the answer.
            return client.received().endsWith(answer);
        }));
        if (drop)
            EXPECT_EQ(hexText(client.received()), hexText(answer));
        else
            EXPECT_GT(client.received().size(), answer.size());
    }
}

// A client that dies leaves its exclusive lock on the device; the meter lifts it once the
// last client has gone, as the system does for a real port.
TEST_F(MeterSimTest, LastCloseLiftsAnExclusiveLock) {
    // The simulator must count the client as open before the lock is set, or the close that
    // follows might not be seen as the last close.
    ASSERT_TRUE(waitUntil([&] { return sim.openCount() == 1; }));
    ASSERT_EQ(::ioctl(client.fd(), TIOCEXCL), 0);
    client.close();
    ASSERT_TRUE(waitUntil([&] { return sim.openCount() == 0; }));

    ASSERT_TRUE(client.open(sim.devicePath()));
    int exclusive = -1;
    ASSERT_EQ(::ioctl(client.fd(), TIOCGEXCL, &exclusive), 0);
    // TIOCGEXCL reads 0 for a device that is no longer locked, so a new client can open it.
    EXPECT_EQ(exclusive, 0);
}

#endif

} // namespace
