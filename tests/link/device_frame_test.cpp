/*
 * Checks the framing used on the meter link. Requests are built by probeRequest, linkCheckRequest,
 * readingRequest and recordRequest, then turned into bytes by toBytes. replyFrameLength decides
 * whether received bytes begin with a whole reply, and decodeReply reads its fields. Helpers split
 * the flags byte into decimals, sign, unit, DC and range, and map a range to its amperes divisor.
 * Each test walks a table of cases, and SCOPED_TRACE names the case that failed.
 */
#include "link/device_frame.h"

#include "common/printers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// Views the array's bytes as unsigned without copying, so the span is valid only while the array
// lives.
std::span<const quint8> bytesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const quint8*>(bytes.constData()), std::size_t(bytes.size())};
}

TEST(DeviceFrame, RequestsCarryTheirCodeAndFields) {
    struct Case {
        const char* name;
        RequestFrame frame;
        const char* bytes;
    };
    // Every request is eight bytes: 0xAA, the code, 0x03, four field bytes and 0x0D. A probe
    // repeats the port in all four field bytes. A link check puts the tag first and zeros after
    // it. An index of 0x0102 is sent as 01 02.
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
    // Byte 2 holds L, and the frame length is L + 5: L = 5 gives 10 bytes, L = 3 gives 8 and L = 0
    // gives 5. Bytes past the frame and an unknown code do not matter. L = 6 is refused even
    // though 0x0D stands at position L + 5.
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

TEST(DeviceFrame, ReplyFieldsAreReadAtFixedPositions) {
    // Code is byte 1, the tag is byte 3, and the value is bytes 3 and 4 with the high byte first:
    // 0x04D2 = 1234. Flags are byte 5, and the record number is bytes 6 and 7: 0x00C8 = 200.
    const std::vector<qint16> record = {0xAA, 0xF1, 0x05, 0x04, 0xD2, 0x62, 0x00, 0xC8, 0x00, 0x0D};
    const ReplyFields fields = decodeReply(record);
    EXPECT_EQ(fields.code, 0xF1);
    EXPECT_EQ(fields.deviceTag, 0x04);
    EXPECT_EQ(fields.value, 1234);
    EXPECT_EQ(fields.flags, 0x62);
    EXPECT_EQ(fields.recordNumber, 200);

    const std::vector<qint16> reading = {0xAA, 0xF3, 0x05, 0xFF, 0xFF, 0x22};
    // The value is read as unsigned: bytes FF FF give 65535, not -1.
    EXPECT_EQ(decodeReply(reading).value, 65535);
    // Positions past the end of what is given read as 0.
    EXPECT_EQ(decodeReply(reading).recordNumber, 0);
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
    // In these cases decimals are the low two bits and the sign is bit 3 (0x08). DC is bit 6
    // (0x40), the unit is flags & 0x30, and the range is flags & 0x33; for example 0x19 gives 1
    // decimal, negative, amperes and range 0x11. The end mark shows whenever both unit bits and
    // bit 2 are clear.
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

TEST(DeviceFrame, AmperesDivisorExistsForTheSixRanges) {
    // Amperes ranges 0x10 to 0x12 divide by 1, 10 and 100, and milliamperes ranges 0x20 to 0x22 by
    // 1000, 10000 and 100000. A third decimal (0x13, 0x23), no unit (0x00) or both unit bits
    // (0x30, 0x32) have no divisor.
    const std::pair<int, std::optional<double>> cases[] = {
        {0x10, 1.0},          {0x11, 10.0},         {0x12, 100.0},        {0x20, 1000.0},
        {0x21, 10000.0},      {0x22, 100000.0},     {0x13, std::nullopt}, {0x23, std::nullopt},
        {0x00, std::nullopt}, {0x30, std::nullopt}, {0x32, std::nullopt},
    };
    for (const auto& [code, divisor] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(amperesDivisor(code), divisor);
    }
}

TEST(DeviceFrame, Signed16RefusesAHighByteOf128OrMore) {
    // The high byte comes first. Instead of wrapping to a negative number, a high byte of 0x80 or
    // more gives no value.
    EXPECT_EQ(signed16(0x7F, 0xFF), std::optional<qint16>(32767));
    EXPECT_EQ(signed16(0x00, 0xC8), std::optional<qint16>(200));
    EXPECT_EQ(signed16(0x80, 0x00), std::nullopt);
    EXPECT_EQ(signed16(0xFF, 0xFF), std::nullopt);
}

} // namespace
