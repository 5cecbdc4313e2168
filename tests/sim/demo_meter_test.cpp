/*
 * Checks the built-in demo content: the stored records from demoRecords(), the live readings from
 * DemoReadings, and that a MeterSim set up by configureDemoMeter() sends both over its
 * pseudo-terminal. Record and reading properties are checked statistically over whole runs rather
 * than value by value, so the tests hold for any seed. Each frame read back is 10 bytes, with the
 * value in bytes 3 and 4 high byte first, the flags in byte 5 and the record number in bytes 6 and
 * 7.
 */
#include "demo_meter.h"
#include "pty_client.h"

#include "common/result_check.h"

#include <QSet>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr int kUnitBits = 0x30;
constexpr int kDcBit = 0x40;
constexpr int kNegativeBit = 0x08;

TEST(DemoMeter, RecordsLookLikeARealStore) {
    // The extreme seed 0xFFFFFFFF is included so that any arithmetic on the seed must not break at
    // the top of its range.
    for (quint32 seed : {kDemoSeed, 1u, 2u, 3u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(seed);
        const QList<SimRecord> records = demoRecords(seed);
        ASSERT_GE(records.size(), 60);
        ASSERT_LE(records.size(), 120);
        QSet<int> units, decimals;
        bool dc = false, ac = false, negative = false;
        for (qsizetype i = 0; i < records.size(); ++i) {
            const SimRecord& record = records[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(record.recordNo, i + 1);
            EXPECT_GE(record.value, 0);
            EXPECT_LE(record.value, 32767);
            EXPECT_TRUE((record.flags & kUnitBits) == 0x10 || (record.flags & kUnitBits) == 0x20);
            // 0x37 keeps every flag bit except the DC, negative and top bits, which an end marker
            // may carry, so a record must still set a bit that such an end marker leaves clear.
            EXPECT_NE(record.flags & 0x37, 0) << "a record must not look like the end marker";
            units.insert(record.flags & kUnitBits);
            decimals.insert(record.flags & 0x03);
            (record.flags & kDcBit ? dc : ac) = true;
            negative = negative || (record.flags & kNegativeBit);
        }
        EXPECT_EQ(units, (QSet<int>{0x10, 0x20}));
        EXPECT_TRUE(decimals.contains(1) && decimals.contains(2));
        EXPECT_TRUE(dc && ac);
        EXPECT_TRUE(negative);
    }
}

TEST(DemoMeter, ReadingsMoveLikeALeakageCurrent) {
    DemoReadings readings;
    int leakage = 0, direct = 0, overload = 0, otherRange = 0, largeSteps = 0;
    QSet<int> leakageValues;
    // Flags of -1 never equal 0x22, so the first reading is never counted as a step.
    SimReading previous{-1, -1};
    constexpr int kCount = 2000; // about 17 minutes at one reading every 0.51 s
    for (int i = 0; i < kCount; ++i) {
        const SimReading reading = readings.next();
        SCOPED_TRACE(i);
        ASSERT_GE(reading.value, 0);
        ASSERT_LE(reading.value, 65535);
        // Overload is tested first, so an overload is not counted as leakage even if its flags are
        // 0x22.
        if (reading.value == MeterSim::kOverload) {
            ++overload;
        } else if (reading.flags == 0x22) {
            ++leakage;
            leakageValues.insert(reading.value);
            EXPECT_GE(reading.value, 250);
            EXPECT_LE(reading.value, 950);
            if (previous.flags == 0x22 && std::abs(reading.value - previous.value) > 50)
                ++largeSteps;
        } else if (reading.flags & kDcBit) {
            ++direct;
        } else {
            ++otherRange;
        }
        previous = reading;
    }
    // Mostly a few mA AC that moves in small steps, with the other states for a while now
    // and then.
    EXPECT_GT(leakage, kCount / 2);
    EXPECT_GT(leakageValues.size(), 100);
    // Fewer than one leakage reading in 50 may jump by more than 50 counts: with 1500 leakage
    // readings, at most 29 such jumps.
    EXPECT_LT(largeSteps, leakage / 50);
    EXPECT_GT(direct, 0);
    EXPECT_GT(otherRange, 0);
    EXPECT_GT(overload, 0);
}

TEST(DemoMeter, TheSameSeedGivesTheSameShow) {
    DemoReadings first(7), second(7), other(8);
    bool differs = false;
    for (int i = 0; i < 500; ++i) {
        const SimReading a = first.next(), b = second.next(), c = other.next();
        ASSERT_EQ(a.value, b.value);
        ASSERT_EQ(a.flags, b.flags);
        // Seed 8 only needs to differ once in 500 readings for the seeds to count as distinct.
        differs = differs || a.value != c.value;
    }
    EXPECT_TRUE(differs);
    const QList<SimRecord> records = demoRecords(7), again = demoRecords(7);
    ASSERT_EQ(records.size(), again.size());
    for (qsizetype i = 0; i < records.size(); ++i)
        EXPECT_TRUE(records[i].value == again[i].value && records[i].flags == again[i].flags);
}

TEST(DemoMeter, TheMeterSendsTheDemoContent) {
    MeterSim sim;
    configureDemoMeter(sim);
    // Without line-rate pacing, the whole stream arrives at once instead of over the time the line
    // would take.
    sim.setLineRatePacing(false);
    ASSERT_TRUE(succeeded(sim.start()));
    PtyClient client(sim.devicePath());
    ASSERT_TRUE(client.isOpen());

    const QList<SimRecord> records = demoRecords();
    // One 10-byte frame per record plus the end marker: 60 records give 610 bytes.
    const qsizetype streamSize = (records.size() + 1) * 10;
    ASSERT_TRUE(client.write(hexBytes("AA F1 03 00 00 00 00 0D")));
    ASSERT_TRUE(client.waitForBytes(streamSize));
    const QByteArray stream = client.received();
    for (qsizetype i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const QByteArray frame = stream.mid(i * 10, 10);
        EXPECT_EQ(quint8(frame[1]), 0xF1);
        EXPECT_EQ(quint8(frame[3]) * 256 + quint8(frame[4]), records[i].value);
        EXPECT_EQ(quint8(frame[5]), records[i].flags);
        EXPECT_EQ(quint8(frame[6]) * 256 + quint8(frame[7]), i + 1);
    }
    EXPECT_EQ(hexText(stream.right(10)), "AA F1 05 00 00 00 00 00 00 0D");

    // Readings follow the demo sequence, one step per request.
    DemoReadings expected;
    client.clearReceived();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(client.write(hexBytes("AA F3 03 00 00 00 00 0D")));
        // The received bytes add up across requests, so the i-th answer is the last 10 of (i + 1)
        // * 10 bytes.
        ASSERT_TRUE(client.waitForBytes((i + 1) * 10));
        const QByteArray frame = client.received().right(10);
        const SimReading reading = expected.next();
        EXPECT_EQ(quint8(frame[3]) * 256 + quint8(frame[4]), reading.value);
        EXPECT_EQ(quint8(frame[5]), reading.flags);
    }
}

} // namespace
