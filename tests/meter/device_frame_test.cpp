/*
 * Checks the byte-level meter protocol: how requests are encoded, when a run of bytes counts as a
 * reply frame, how a reply is classified and its fields read, and how flags and values become
 * amperes and stored records. Each test is table-driven, with one SCOPED_TRACE per case. The cases
 * chain the functions in one order: replyFrameLength accepts the bytes, interpretReply classifies
 * them, and storedRecord or the flag helpers read the Reply. Frames are written as hex: start byte
 * 0xAA, code, length byte L, L + 1 payload bytes, then the end byte 0x0D.
 */
#include "meter/device_frame.h"

#include "common/printers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// Views the array's bytes without copying, so the view is only valid while that QByteArray lives;
// each caller keeps the bytes in a named local for this reason.
std::span<const quint8> bytesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const quint8*>(bytes.constData()), std::size_t(bytes.size())};
}

TEST(DeviceFrame, RequestsCarryTheirCodeAndFields) {
    struct Case {
        const char* name;
        RequestFrame frame;
        const char* bytes;
    };
    // Every request is eight bytes, 0xAA, code, 0x03, four field bytes, 0x0D. A probe repeats the
    // port number in all four field bytes, and a link check puts the tag first with three zeros. A
    // request index goes in the first two field bytes, high byte first, so 0x0102 gives 01 02.
    const Case cases[] = {
        {"probe port 3", probeRequest(3), "aaf003030303030d"},
        {"probe port 10", probeRequest(10), "aaf0030a0a0a0a0d"},
        {"link check echoes the tag", linkCheckRequest(0x5A), "aaf0035a0000000d"},
        {"link check with tag 0", linkCheckRequest(0), "aaf003000000000d"},
        {"reading request", readingRequest(0), "aaf303000000000d"},
        {"record request", recordRequest(0), "aaf103000000000d"},
        {"request index goes high byte first", readingRequest(0x0102), "aaf303010200000d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toBytes(c.frame).toHex(), QByteArray(c.bytes));
    }
}

TEST(DeviceFrame, ReplyValidityLooksAtStartLengthAndEndOnly) {
    struct Case {
        const char* name;
        const char* bytes;
        std::optional<int> length;
    };
    // A frame is L + 5 bytes long, and only bytes 0, 2 and L + 4 are examined. For example,
    // "aaf0035a0000000d1234" has L = 3, and byte 7 is 0x0D, so the length is 8 and the two bytes
    // after it are ignored. L = 6 is refused even though its byte 10 is 0x0D.
    const Case cases[] = {
        {"10-byte reading", "aaf3050102220000000d", 10},
        {"8-byte frame followed by two other bytes", "aaf0035a0000000d1234", 8},
        {"L = 0 is five bytes", "aa99000d0d", 5},
        {"unknown code is still a frame", "aaf2035a0000000d", 8},
        {"first byte not 0xAA", "abf3050102220000000d", std::nullopt},
        {"end byte not 0x0D", "aaf3050102220000000e", std::nullopt},
        {"L = 6 cannot fit a reply", "aaf306010222000000000d", std::nullopt},
        {"too short to hold L", "aaf3", std::nullopt},
        {"too short to hold the end", "aaf30501022200", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = hex(c.bytes);
        EXPECT_EQ(replyFrameLength(bytesOf(bytes)), c.length);
    }
}

TEST(DeviceFrame, RepliesAreJudgedOnTheirOwnBytesOnly) {
    struct Case {
        const char* name;
        const char* bytes;
        ReplyKind kind;
        int deviceTag = 0;
        int value = 0;
        int flags = 0;
        int recordNumber = 0;
    };
    // The payload starts at byte 3. A link answer needs only the tag byte there. A reading takes a
    // high-byte-first value from bytes 3 and 4 and flags from byte 5, so it needs L of 2 or more:
    // "aaf30204d2620d" gives 0x04D2 = 1234 with flags 0x62. A record also takes its number from
    // bytes 6 and 7, so it needs L of 4 or more. An end marker is a record-code frame whose flags
    // mark the end.
    const Case cases[] = {
        {"link answer", "aaf0055a000000000d0d", ReplyKind::LinkAnswer, 0x5A},
        {"link answer with L = 0", "aaf0007e0d", ReplyKind::LinkAnswer, 0x7E},
        {"10-byte reading", "aaf305ffff220000000d", ReplyKind::Reading, 0, 65535, 0x22},
        {"reading with L = 2", "aaf30204d2620d", ReplyKind::Reading, 0, 1234, 0x62},
        {"reading with L = 1 is too short", "aaf301070d0d", ReplyKind::TooShort},
        {"reading with L = 0 is too short", "aaf300070d", ReplyKind::TooShort},
        {"record", "aaf10504d26200c8000d", ReplyKind::Record, 0, 1234, 0x62, 200},
        {"record with L = 4", "aaf10404d21900070d", ReplyKind::Record, 0, 1234, 0x19, 7},
        {"record with L = 3 is too short", "aaf10304d219000d", ReplyKind::TooShort},
        {"record with L = 1 is too short", "aaf101002a0d", ReplyKind::TooShort},
        {"end marker", "aaf1050000000000000d", ReplyKind::EndOfRecords, 0, 0, 0x00},
        {"end marker with L = 2", "aaf1020000480d", ReplyKind::EndOfRecords, 0, 0, 0x48},
        {"end marker with L = 1 is too short", "aaf101000d0d", ReplyKind::TooShort},
        {"unknown code", "aaf2050102030405000d", ReplyKind::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = hex(c.bytes);
        // Makes sure every case is one whole frame before it is classified, so interpretReply is
        // only tested on bytes that replyFrameLength accepts.
        ASSERT_EQ(replyFrameLength(bytesOf(bytes)), bytes.size());
        const Reply reply = interpretReply(bytesOf(bytes));
        EXPECT_EQ(reply.kind, c.kind);
        // The code byte is reported for every kind, including TooShort and Other.
        EXPECT_EQ(reply.code, quint8(bytes[1]));
        EXPECT_EQ(reply.deviceTag, c.deviceTag);
        EXPECT_EQ(reply.value, c.value);
        EXPECT_EQ(reply.flags, c.flags);
        EXPECT_EQ(reply.recordNumber, c.recordNumber);
    }
}

TEST(DeviceFrame, FlagsFields) {
    struct Case {
        int flags;
        int decimals;
        bool negative;
        int unit;
        bool dc;
        int rangeCode;
        bool endOfRecords;
    };
    // As the table shows, bits 0 and 1 hold the decimals, bit 3 the sign, bits 4 and 5 the unit,
    // and bit 6 DC. The range code is flags & 0x33, for example 0x19 & 0x33 = 0x11. Whether flags
    // mark the end of the records is not decided by the range code alone: 0x04 has range code 0
    // but is not an end marker.
    const Case cases[] = {
        {0x22, 2, false, kUnitMilliamperes, false, 0x22, false},
        {0x62, 2, false, kUnitMilliamperes, true, 0x22, false},
        {0x19, 1, true, kUnitAmperes, false, 0x11, false},
        {0x52, 2, false, kUnitAmperes, true, 0x12, false},
        {0x04, 0, false, 0, false, 0x00, false}, // bit 2 counts only in the end test
        {0x08, 0, true, 0, false, 0x00, true},
        {0x40, 0, false, 0, true, 0x00, true},
        {0x48, 0, true, 0, true, 0x00, true},
        {0x80, 0, false, 0, false, 0x00, true},
        {0x00, 0, false, 0, false, 0x00, true},
        {0xFF, 3, true, 0x30, true, 0x33, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        EXPECT_EQ(flagDecimals(c.flags), c.decimals);
        EXPECT_EQ(flagNegative(c.flags), c.negative);
        EXPECT_EQ(flagUnit(c.flags), c.unit);
        EXPECT_EQ(flagDc(c.flags), c.dc);
        EXPECT_EQ(rangeCode(c.flags), c.rangeCode);
        EXPECT_EQ(isEndOfRecords(c.flags), c.endOfRecords);
    }
}

TEST(DeviceFrame, AmperesFollowTheRangeCodeAndTheSign) {
    struct Case {
        double value;
        int flags;
        std::optional<double> amperes;
    };
    // The value is scaled down by the decimals, and mA ranges are divided by a further 1000. For
    // example, 0x2B is mA, negative, with three decimals, so 1234 gives -1.234 mA, which is
    // -0.001234 A. Unit bits of 0 or 0x30 give no current.
    const Case cases[] = {
        {50, 0x10, 50.0},           {1234, 0x11, 123.4},
        {1234, 0x12, 12.34},        {1234, 0x13, 1.234},
        {1234, 0x20, 1.234},        {1234, 0x21, 0.1234},
        {1234, 0x22, 0.01234},      {1234, 0x23, 0.001234},
        {1234, 0x52, 12.34},     // DC does not change the current
        {1234, 0x1A, -12.34},    // negative
        {1234, 0x2B, -0.001234}, // negative, mA, three decimals
        {1234, 0x00, std::nullopt}, {1234, 0x30, std::nullopt},
        {1234, 0x3A, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " flags 0x" << std::hex << c.flags);
        const std::optional<double> result = amperes(c.value, c.flags);
        ASSERT_EQ(result.has_value(), c.amperes.has_value());
        if (result) {
            EXPECT_DOUBLE_EQ(*result, *c.amperes);
        }
    }
}

TEST(DeviceFrame, AStoredRecordMustFitTheMetersStore) {
    struct Case {
        const char* name;
        const char* bytes;
        std::optional<int> number; // nothing: the reply carries no record that fits
        int value = 0;
        int flags = 0;
    };
    // A record is kept only when its value and number each pass signed16 and its number is at most
    // 200. For example, byte 7 = 0xC9 gives number 201 and is refused. End markers, frames too
    // short for a number, and other kinds also give nothing.
    const Case cases[] = {
        {"record 0", "aaf10500002200000d0d", 0, 0, 0x22},
        {"the last record, the largest value", "aaf1057fff5100c8000d", 200, 32767, 0x51},
        {"record with L = 4", "aaf10404d21900070d", 7, 1234, 0x19},
        {"record 201 has no slot", "aaf10504d22200c9000d", std::nullopt},
        {"record 255 has no slot", "aaf10504d22200ff000d", std::nullopt},
        {"a number of 32768 or more", "aaf10504d2228000000d", std::nullopt},
        {"a value of 32768 or more", "aaf105800022000a000d", std::nullopt},
        {"a value of 65535", "aaf105ffff22000a000d", std::nullopt},
        {"the end marker", "aaf1050000000000000d", std::nullopt},
        {"a record too short for its number", "aaf10304d219000d", std::nullopt},
        {"a reading", "aaf30504d2220000000d", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = hex(c.bytes);
        const std::optional<StoredRecord> record = storedRecord(interpretReply(bytesOf(bytes)));
        ASSERT_EQ(record.has_value(), c.number.has_value());
        if (record) {
            EXPECT_EQ(record->number, *c.number);
            EXPECT_EQ(record->reading, Reading::fromMeter(c.value, c.flags, {}));
        }
    }
}

TEST(DeviceFrame, Signed16RefusesAHighByteOf128OrMore) {
    // The result is high * 256 + low, for example 0x00, 0xC8 gives 200. Any high byte with bit 7
    // set is refused instead of wrapping to a negative number.
    EXPECT_EQ(signed16(0x7F, 0xFF), std::optional<qint16>(32767));
    EXPECT_EQ(signed16(0x00, 0xC8), std::optional<qint16>(200));
    EXPECT_EQ(signed16(0x80, 0x00), std::nullopt);
    EXPECT_EQ(signed16(0xFF, 0xFF), std::nullopt);
}

} // namespace
