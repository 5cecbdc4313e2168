/*
 * Builds the fixed eight-byte request frames and checks and decodes reply frames. A request is the
 * start byte, a code, a fixed third byte, four argument bytes and the end byte. A reply carries
 * its payload length at index 2, so a whole reply is that length plus 5 bytes, with the end byte
 * at length + 4. decodeReply reads fields from a frame held as qint16 values. amperesDivisor and
 * signed16 turn raw codes and byte pairs into numbers.
 */
#include "link/device_frame.h"

namespace {

struct RangeDivisor {
    int rangeCode;
    double divisor;
};

constexpr RangeDivisor kRangeDivisors[] = {
    {0x10, 1.0}, {0x11, 10.0}, {0x12, 100.0}, {0x20, 1000.0}, {0x21, 10000.0}, {0x22, 100000.0},
};

RequestFrame request(quint8 code, quint8 b3, quint8 b4, quint8 b5, quint8 b6) {
    return {kFrameStart, code, 0x03, b3, b4, b5, b6, kFrameEnd};
}

RequestFrame indexedRequest(quint8 code, int requestIndex) {
    // The index is cast to 16 bits and split high byte first. For example, 300 becomes 0x01, 0x2C.
    // A negative index wraps modulo 65536.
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
    // Copies all eight bytes in order, with no terminator.
    return QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()));
}

ReplyCheck checkReplyStart(std::span<const quint8> bytes) {
    if (bytes.empty() || bytes[0] != kFrameStart)
        return {ReplyStart::NotAFrame};
    // Three bytes are needed before the length at index 2 can be read.
    if (bytes.size() < 3)
        return {ReplyStart::Incomplete};
    const int length = bytes[2];
    if (length > kMaxReplyLength)
        return {ReplyStart::NotAFrame};
    // With a length of 2, the frame is 7 bytes long and its end byte sits at index 6.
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

ReplyFields decodeReply(std::span<const qint16> frame) {
    // Indexes past the frame read as 0, and each element keeps only its low eight bits.
    auto byte = [&](std::size_t i) { return i < frame.size() ? (frame[i] & 0xFF) : 0; };
    ReplyFields fields;
    fields.code = byte(1);
    fields.deviceTag = byte(3);
    // Overlaps deviceTag, since both read index 3. Bytes 0x01 and 0x2C at 3 and 4 give 300.
    fields.value = byte(3) * 256 + byte(4);
    fields.flags = byte(5);
    fields.recordNumber = byte(6) * 256 + byte(7);
    return fields;
}

std::optional<double> amperesDivisor(int code) {
    for (const auto& entry : kRangeDivisors) {
        if (entry.rangeCode == code)
            return entry.divisor;
    }
    return std::nullopt;
}

std::optional<qint16> signed16(int high, int low) {
    // A high byte above 127 is refused, so the result is never negative. For example, (1, 44)
    // gives 300.
    if (high < 0 || high > 127 || low < 0 || low > 255)
        return std::nullopt;
    return static_cast<qint16>(high * 256 + low);
}
