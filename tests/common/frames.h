/*
 * Builds the byte frames a test feeds to the link as if a meter sent them. Each reply is ten
 * bytes, with its code second and its five fields fourth to eighth. The link check is eight bytes.
 */
#pragma once

#include <QByteArray>

// Reply frames as the meter sends them, built byte by byte for the tests.
inline QByteArray replyFrame(int code, int b3, int b4, int b5, int b6 = 0, int b7 = 0) {
    const char bytes[] = {char(0xAA), char(code), 0x05,     char(b3), char(b4),
                          char(b5),   char(b6),   char(b7), 0x00,     0x0D};
    return QByteArray(bytes, sizeof bytes);
}

inline QByteArray linkAnswer(int tag) { return replyFrame(0xF0, tag, 0, 0); }

inline QByteArray readingFrame(int value, int flags) {
    // The value is split high byte first: 900 gives 0x03 then 0x84.
    return replyFrame(0xF3, value >> 8, value & 0xFF, flags);
}

inline QByteArray recordFrame(int recordNo, int value, int flags) {
    // The record number fills the last two fields, again high byte first.
    return replyFrame(0xF1, value >> 8, value & 0xFF, flags, recordNo >> 8, recordNo & 0xFF);
}

inline QByteArray endOfRecords(int flags = 0) { return replyFrame(0xF1, 0, 0, flags); }

inline QByteArray linkCheckBytes(int tag) {
    const char bytes[] = {char(0xAA), char(0xF0), 0x03, char(tag), 0x00, 0x00, 0x00, 0x0D};
    return QByteArray(bytes, sizeof bytes);
}
