#pragma once

#include "meter/reading.h"

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <optional>
#include <span>

// The serial frame used in both directions:
//   0xAA, code, length L, L + 1 payload bytes, 0x0D at index L + 4.
// Requests have L = 3 (8 bytes); the meter's replies are at most 10 bytes (L <= 5).

inline constexpr quint8 kFrameStart = 0xAA;
inline constexpr quint8 kFrameEnd = 0x0D;
inline constexpr int kRequestSize = 8;
inline constexpr int kMaxReplySize = 10;
inline constexpr int kMaxReplyLength = kMaxReplySize - 5;

inline constexpr quint8 kCodeLink = 0xF0;    // probe, link check and their answer
inline constexpr quint8 kCodeRecord = 0xF1;  // stored record, or the end of the records
inline constexpr quint8 kCodeReading = 0xF3; // live reading

using RequestFrame = std::array<quint8, kRequestSize>;

// Requests. A probe carries the probed port number four times; a link check echoes the
// tag of the meter's latest link answer; reading and record requests carry the 16-bit
// request index, high byte first.
RequestFrame probeRequest(int port);
RequestFrame linkCheckRequest(int deviceTag);
RequestFrame readingRequest(int requestIndex);
RequestFrame recordRequest(int requestIndex);
QByteArray toBytes(const RequestFrame& frame);

// Whether the bytes start with a reply frame: byte 0 must be 0xAA and byte L + 4 must lie
// within the largest reply and be 0x0D. Nothing else is checked. Bytes that could still
// become a frame once more of them arrive are incomplete.
enum class ReplyStart { NotAFrame, Incomplete, Frame };
struct ReplyCheck {
    ReplyStart kind = ReplyStart::NotAFrame;
    int size = 0; // L + 5, for a frame
};
ReplyCheck checkReplyStart(std::span<const quint8> bytes);

// The length in bytes (L + 5) of the frame that starts at the first of the bytes, or
// nothing when they do not start with a whole one.
std::optional<int> replyFrameLength(std::span<const quint8> bytes);

// What one whole reply frame (bytes 0..L + 4) carries. A reply's fields are read only from
// its own bytes: a reading needs L >= 2 (value and flags), a stored-record reply L >= 2 to
// tell a record from the end marker by its flags, and a record L >= 4 (value, flags and
// number). A reply too short for what its code calls for is not acted on as such; like
// any frame it still shows that the meter is alive.
enum class ReplyKind {
    LinkAnswer,   // 0xF0: the meter answered a probe or link check
    Reading,      // 0xF3: a live reading
    Record,       // 0xF1: one stored record
    EndOfRecords, // 0xF1 whose flags have none of the bits 0x37
    TooShort,     // 0xF1 or 0xF3 without the bytes its fields need
    Other,        // any other code
};

struct Reply {
    ReplyKind kind = ReplyKind::Other;
    int code = 0;         // byte 1
    int deviceTag = 0;    // byte 3 of a link answer
    int value = 0;        // bytes 3..4, unsigned, high byte first
    int flags = 0;        // byte 5
    int recordNumber = 0; // bytes 6..7, unsigned, high byte first
};

inline constexpr int kReadingMinLength = 2;
inline constexpr int kRecordMinLength = 4;

// Judges a whole frame as the receiver hands it out (its size is L + 5). Fields the frame
// does not reach, or that its kind does not carry, are 0.
Reply interpretReply(std::span<const quint8> frame);

// The meter stores records numbered 0..200.
inline constexpr int kLastRecordNo = 200;

// The stored record a record reply carries, decoded, when it fits the meter's store: a
// number within 0..200 and a value below 32768, each as a 16-bit signed field; nothing
// otherwise.
std::optional<StoredRecord> storedRecord(const Reply& reply);

// A live reading of this raw value is an overload, which the meter shows as OL; a value
// above it is no valid reading at all.
inline constexpr int kOverloadValue = 10000;

// The flags byte of readings and records.
inline constexpr int kUnitAmperes = 0x10;
inline constexpr int kUnitMilliamperes = 0x20;

constexpr int flagDecimals(int flags) { return flags & 0x03; }
constexpr bool flagNegative(int flags) { return (flags & 0x08) != 0; }
constexpr int flagUnit(int flags) { return flags & 0x30; }
constexpr bool flagDc(int flags) { return (flags & 0x40) != 0; }
constexpr int rangeCode(int flags) { return flags & 0x33; }
// A stored-record reply whose flags have none of the bits 0x37 marks the end of the records.
constexpr bool isEndOfRecords(int flags) { return (flags & 0x37) == 0; }

// The divisor that turns a raw value of this range code into amperes, or nothing for the
// codes that name no unit.
std::optional<double> amperesDivisor(int rangeCode);

// The current that a raw value with these flags stands for, in amperes, negative when the
// flags say so; nothing when the flags name no unit. The value is taken as it is: whether
// 10000 and above mean an overload is for the caller to say.
std::optional<double> amperes(double value, int flags);

// Two bytes, high first, as a 16-bit signed field; nothing when the high byte is 128 or more.
std::optional<qint16> signed16(int high, int low);
