/*
 * Builds the fixed eight-byte request frames and judges the meter's reply frames. checkReplyStart
 * tells where a frame ends in received bytes, interpretReply reads a whole frame's fields by its
 * code, and amperes and storedRecord turn those fields into a current and a record. Range codes,
 * the unit and decimal bits of the flags, pick the divisor that scales a raw value to amperes.
 */
#include "meter/device_frame.h"

namespace {

struct RangeDivisor {
    int rangeCode;
    double divisor;
};

// The 0x2n codes are milliamperes, so their divisors fold in the factor 1000: flags 0x22 with
// value 1234 give 1234 / 100000 = 0.01234 A, that is 12.34 mA.
constexpr RangeDivisor kRangeDivisors[] = {
    {0x10, 1.0},    {0x11, 10.0},    {0x12, 100.0},    {0x13, 1000.0},
    {0x20, 1000.0}, {0x21, 10000.0}, {0x22, 100000.0}, {0x23, 1000000.0},
};

RequestFrame request(quint8 code, quint8 b3, quint8 b4, quint8 b5, quint8 b6) {
    return {kFrameStart, code, 0x03, b3, b4, b5, b6, kFrameEnd};
}

RequestFrame indexedRequest(quint8 code, int requestIndex) {
    // The index is taken modulo 65536 and sent high byte first, so 300 gives 0x01, 0x2C.
    const auto index = static_cast<quint16>(requestIndex);
    return request(code, quint8(index >> 8), quint8(index & 0xFF), 0x00, 0x00);
}

} // namespace

RequestFrame probeRequest(int port) {
    const auto p = static_cast<quint8>(port);
    return request(kCodeLink, p, p, p, p);
}

RequestFrame linkCheckRequest(int deviceTag) {
    return request(kCodeLink, static_cast<quint8>(deviceTag), 0x00, 0x00, 0x00);
}

RequestFrame readingRequest(int requestIndex) { return indexedRequest(kCodeReading, requestIndex); }

RequestFrame recordRequest(int requestIndex) { return indexedRequest(kCodeRecord, requestIndex); }

QByteArray toBytes(const RequestFrame& frame) {
    return QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()));
}

ReplyCheck checkReplyStart(std::span<const quint8> bytes) {
    if (bytes.empty() || bytes[0] != kFrameStart)
        return {ReplyStart::NotAFrame};
    if (bytes.size() < 3)
        return {ReplyStart::Incomplete};
    const int length = bytes[2];
    // A length above five is refused before waiting, so a stray start byte never holds back more
    // than one reply's worth of bytes. A reply with L = 2 is seven bytes long, with its end byte
    // at index 6.
    if (length > kMaxReplyLength)
        return {ReplyStart::NotAFrame};
    if (bytes.size() < std::size_t(length + 5))
        return {ReplyStart::Incomplete};
    if (bytes[std::size_t(length + 4)] != kFrameEnd)
        return {ReplyStart::NotAFrame};
    return {ReplyStart::Frame, length + 5};
}

std::optional<int> replyFrameLength(std::span<const quint8> bytes) {
    const ReplyCheck check = checkReplyStart(bytes);
    if (check.kind != ReplyStart::Frame)
        return std::nullopt;
    return check.size;
}

Reply interpretReply(std::span<const quint8> frame) {
    auto byte = [&](std::size_t i) { return i < frame.size() ? int(frame[i]) : 0; };
    // The payload runs from byte 3 up to the end byte, L + 4.
    const int length = frame.size() >= 5 ? int(frame.size()) - 5 : -1;
    Reply reply;
    reply.code = byte(1);
    switch (reply.code) {
    case kCodeLink:
        reply.kind = ReplyKind::LinkAnswer;
        reply.deviceTag = byte(3);
        return reply;
    case kCodeReading:
        if (length < kReadingMinLength) {
            reply.kind = ReplyKind::TooShort;
            return reply;
        }
        reply.kind = ReplyKind::Reading;
        reply.value = byte(3) * 256 + byte(4);
        reply.flags = byte(5);
        return reply;
    case kCodeRecord:
        if (length < kReadingMinLength) {
            reply.kind = ReplyKind::TooShort;
            return reply;
        }
        // The end marker needs only the flags byte, so it is recognised at L = 2, before a
        // record's number is required.
        if (isEndOfRecords(byte(5))) {
            reply.kind = ReplyKind::EndOfRecords;
            reply.flags = byte(5);
            return reply;
        }
        if (length < kRecordMinLength) {
            reply.kind = ReplyKind::TooShort;
            return reply;
        }
        reply.kind = ReplyKind::Record;
        reply.flags = byte(5);
        reply.value = byte(3) * 256 + byte(4);
        reply.recordNumber = byte(6) * 256 + byte(7);
        return reply;
    default:
        reply.kind = ReplyKind::Other;
        return reply;
    }
}

std::optional<double> amperesDivisor(int code) {
    for (const auto& entry : kRangeDivisors) {
        if (entry.rangeCode == code)
            return entry.divisor;
    }
    return std::nullopt;
}

std::optional<double> amperes(double value, int flags) {
    const std::optional<double> divisor = amperesDivisor(rangeCode(flags));
    if (!divisor)
        return std::nullopt;
    const double magnitude = value / *divisor;
    return flagNegative(flags) ? -magnitude : magnitude;
}

std::optional<qint16> signed16(int high, int low) {
    // Refusing a high byte above 127 keeps the result within 0..32767, so a stored record's number
    // can only fail by exceeding 200.
    if (high < 0 || high > 127 || low < 0 || low > 255)
        return std::nullopt;
    return static_cast<qint16>(high * 256 + low);
}

std::optional<StoredRecord> storedRecord(const Reply& reply) {
    if (reply.kind != ReplyKind::Record)
        return std::nullopt;
    const std::optional<qint16> number =
        signed16(reply.recordNumber >> 8, reply.recordNumber & 0xFF);
    const std::optional<qint16> value = signed16(reply.value >> 8, reply.value & 0xFF);
    if (!number || !value || *number > kLastRecordNo)
        return std::nullopt;
    return StoredRecord{*number, Reading::fromMeter(*value, reply.flags, {})};
}
