// Fuzz target "frames": arbitrary byte chunks through the frame receiver and the decoding of the
// replies it hands out, and arbitrary record slots through the page and report text.
//
// Input format. One byte string holds a link section and a slot section:
//
//   link section  a run of chunks, each a header byte h followed by the chunk's bytes:
//                   h == 0x00   ends the link section;
//                   h & 0x7F    the number of bytes in the chunk (fewer when the input ends
//                               first; 0x80 hands the receiver an empty chunk);
//                   h & 0x80    leaves the queued frames in the receiver after this chunk;
//                               without it every queued frame is taken out after the chunk.
//                 Whatever is still queued when the section ends is taken out then.
//   slot section  the rest of the input, in entries of five bytes (a shorter tail is
//                 ignored): from, to, flags, value high byte, value low byte. The entry
//                 stores that value and flags byte in slots from..to, each number taken
//                 modulo 201 (a `to` below `from` stores slot `from` alone). Every slot
//                 starts empty (value 0, flags 0); later entries overwrite earlier ones.
//
// For example `09 AA F3 05 00 AA 22 00 00 0D 01 0D 00 01 05 22 00 07` sends a reading in
// two chunks of 9 and 1 bytes, then stores records 1..5 with value 7 and flags 0x22.
//
// Any broken invariant prints what broke and aborts, so libFuzzer keeps the input and the
// corpus replay test fails. Nothing here catches an exception: one thrown by the code under
// test (a bad index into a bounded array, for one) ends the run just the same.

#include "fuzz_check.h"
#include "meter/device_frame.h"
#include "meter/frame_receiver.h"
#include "records/record_text.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

namespace {

QByteArray hexOf(const quint8* bytes, int size) {
    return QByteArray(reinterpret_cast<const char*>(bytes), size).toHex(' ');
}

// ---- Link: receiver and decoding -------------------------------------------------------

// The validity rule of a reply frame, written out here on its own so that the receiver is
// checked against it rather than against itself: byte 0 is 0xAA, L = byte 2 is at most 5,
// the frame is L + 5 bytes long and its last byte, L + 4, is 0x0D.
bool isValidReply(const quint8* bytes, int size) {
    return size >= 5 && bytes[0] == 0xAA && bytes[2] <= 5 && size == bytes[2] + 5 &&
           bytes[size - 1] == 0x0D;
}

// The frames that the whole input holds, read from the front: a start byte is judged as
// soon as its bytes are there, and a frame is taken whole, so nothing inside it starts
// another. Scanning stops at a start byte whose frame has not fully arrived. Where the
// input was cut into chunks makes no difference to this list, so the receiver must
// complete exactly these frames, in this order, however the chunks fell.
std::vector<QByteArray> framesOfWholeInput(const QByteArray& input) {
    std::vector<QByteArray> frames;
    const auto* bytes = reinterpret_cast<const quint8*>(input.constData());
    const qsizetype size = input.size();
    qsizetype pos = 0;
    while (pos < size) {
        if (bytes[pos] != 0xAA) {
            ++pos;
            continue;
        }
        if (pos + 2 >= size)
            break; // the length byte has not arrived
        const int length = bytes[pos + 2];
        if (length > 5) {
            ++pos;
            continue;
        }
        if (pos + length + 4 >= size)
            break; // the end byte has not arrived
        if (bytes[pos + length + 4] != 0x0D) {
            ++pos;
            continue;
        }
        frames.push_back(input.mid(pos, length + 5));
        pos += length + 5;
    }
    return frames;
}

// Judges one frame handed out by the receiver, as the protocol service does. The frame is
// given in a buffer of exactly its size, so that AddressSanitizer reports any read past its
// end, and every field that comes back must be made of the frame's own bytes: the bytes
// the field is read from, or 0 when the frame does not reach them or its kind does not
// carry the field. A reading needs L >= 2 (value and flags), a record L >= 4 (value, flags
// and number), an end marker L >= 2 (its flags).
void checkReply(const ReplyFrame& frame) {
    const auto size = std::size_t(frame.size);
    const auto exact = std::make_unique<quint8[]>(size);
    std::copy_n(frame.bytes.begin(), size, exact.get());
    const Reply reply = interpretReply(std::span<const quint8>(exact.get(), size));

    const int length = frame.size - 5;
    // The field made of bytes first..last, high byte first; -1 when the frame ends before.
    auto bytesAt = [&](int first, int last) {
        if (last >= frame.size)
            return -1;
        int field = 0;
        for (int i = first; i <= last; ++i)
            field = field * 256 + frame.bytes[std::size_t(i)];
        return field;
    };
    const QByteArray what = hexOf(frame.bytes.data(), frame.size);
    struct Field {
        const char* name;
        int got;
        int first;
        int last;
    };
    const Field fields[] = {
        {"code", reply.code, 1, 1},
        {"device tag", reply.deviceTag, 3, 3},
        {"value", reply.value, 3, 4},
        {"flags", reply.flags, 5, 5},
        {"record number", reply.recordNumber, 6, 7},
    };
    for (const Field& field : fields) {
        const int own = bytesAt(field.first, field.last);
        if (field.got != 0 && field.got != own)
            broken("a reply field is not made of the frame's own bytes",
                   QByteArray(field.name) + " " + QByteArray::number(field.got) + " in " + what);
    }
    // The fields that each kind carries, exactly.
    auto carries = [&](std::initializer_list<int> fieldIndexes) {
        for (const int i : fieldIndexes) {
            const Field& field = fields[i];
            if (field.got != bytesAt(field.first, field.last))
                broken("a reply misreads a field its kind carries",
                       QByteArray(field.name) + " " + QByteArray::number(field.got) + " in " +
                           what);
        }
    };
    switch (reply.kind) {
    case ReplyKind::LinkAnswer:
        if (frame.bytes[1] != kCodeLink)
            broken("a link answer without its code", what);
        carries({0, 1});
        break;
    case ReplyKind::Reading:
        if (frame.bytes[1] != kCodeReading || length < 2)
            broken("a reading without its code or with L < 2", what);
        carries({0, 2, 3});
        break;
    case ReplyKind::Record:
        if (frame.bytes[1] != kCodeRecord || length < 4)
            broken("a record without its code or with L < 4", what);
        carries({0, 2, 3, 4});
        break;
    case ReplyKind::EndOfRecords:
        if (frame.bytes[1] != kCodeRecord || length < 2)
            broken("an end marker without its code or with L < 2", what);
        carries({0, 3});
        break;
    case ReplyKind::TooShort:
    case ReplyKind::Other:
        carries({0});
        break;
    }
}

class LinkRun {
public:
    void takeChunk(QByteArrayView chunk) {
        input_.append(chunk);
        completed_ += receiver_.takeBytes(chunk);
        if (receiver_.pendingBytes() >= kMaxReplySize)
            broken("the receiver keeps a whole reply's worth of bytes",
                   QByteArray::number(receiver_.pendingBytes()));
    }

    void takeFrames() {
        while (const std::optional<ReplyFrame> frame = receiver_.takeFrame())
            checkFrame(*frame);
    }

    void finish() {
        takeFrames();
        const std::vector<QByteArray> expected = framesOfWholeInput(input_);
        const auto expectedCount = qint64(expected.size());
        if (completed_ != receiver_.receivedFrames() || completed_ != expectedCount)
            broken("the receiver completed a different number of frames than the input holds",
                   QByteArray::number(completed_) + " counted, " +
                       QByteArray::number(receiver_.receivedFrames()) + " received, " +
                       QByteArray::number(expectedCount) + " in the input");
        if (qint64(handedOut_.size()) + receiver_.droppedFrames() != expectedCount)
            broken("frames handed out and dropped do not add up to the frames completed");
        // The frames handed out are the input's frames, in order, less those the full
        // queue dropped.
        auto next = expected.begin();
        for (const QByteArray& frame : handedOut_) {
            next = std::find(next, expected.end(), frame);
            if (next == expected.end())
                broken("a frame was handed out that reading the whole input does not give",
                       frame.toHex(' '));
            ++next;
        }
    }

private:
    void checkFrame(const ReplyFrame& frame) {
        if (frame.size < 5 || frame.size > kMaxReplySize ||
            !isValidReply(frame.bytes.data(), frame.size))
            broken("a frame handed out fails the validity rule",
                   hexOf(frame.bytes.data(), std::clamp(frame.size, 0, kMaxReplySize)));
        const QByteArray bytes(reinterpret_cast<const char*>(frame.bytes.data()), frame.size);
        // Present in the input as contiguous bytes, at or after the end of the previous one.
        const qsizetype at = input_.indexOf(bytes, searchFrom_);
        if (at < 0)
            broken("a frame handed out is not in the input at or after the previous one",
                   bytes.toHex(' '));
        searchFrom_ = at + bytes.size();
        handedOut_.push_back(bytes);
        checkReply(frame);
    }

    FrameReceiver receiver_;
    QByteArray input_; // every chunk so far, joined
    qsizetype searchFrom_ = 0;
    qint64 completed_ = 0;
    std::vector<QByteArray> handedOut_;
};

// Runs the link section; returns where the slot section starts.
std::size_t runLink(const quint8* data, std::size_t size) {
    LinkRun run;
    std::size_t pos = 0;
    while (pos < size) {
        const quint8 header = data[pos++];
        if (header == 0x00)
            break;
        const std::size_t length = std::min<std::size_t>(header & 0x7F, size - pos);
        run.takeChunk(QByteArrayView(data + pos, qsizetype(length)));
        pos += length;
        if ((header & 0x80) == 0)
            run.takeFrames();
    }
    run.finish();
    return pos;
}

// ---- Records: page and report text -----------------------------------------------------

// The record slots on an allocation of their own, so that a read past the flags leaves it
// and AddressSanitizer reports it; the sanitizer builds also check every index of the arrays
// (_GLIBCXX_ASSERTIONS).
struct SlotArrays {
    std::unique_ptr<RecordSlots> slots = std::make_unique<RecordSlots>();
};

// How often each record number is labelled in the text: `label` is "NO." on the page and
// "NO.:" in the report, each followed by the number's digits.
std::vector<int> labelCounts(const QString& text, QStringView label) {
    std::vector<int> counts(kRecordSlotCount, 0);
    for (qsizetype at = text.indexOf(label); at >= 0; at = text.indexOf(label, at + 1)) {
        qsizetype end = at + label.size();
        while (end < text.size() && text[end].isDigit())
            ++end;
        bool ok = false;
        const int number =
            QStringView(text).sliced(at + label.size(), end - at - label.size()).toInt(&ok);
        if (!ok || number < 0 || number > kLastRecordNo)
            broken("a label names no record slot", text.mid(at, 12).toUtf8());
        ++counts[std::size_t(number)];
    }
    return counts;
}

// Each record number n in 0..200 must be labelled exactly expected(n) times.
template <typename Expected>
void checkLabels(const QString& text, QStringView label, Expected expected, const char* where,
                 int first = 0) {
    const std::vector<int> counts = labelCounts(text, label);
    for (int n = 0; n <= kLastRecordNo; ++n) {
        const int want = expected(n);
        if (counts[std::size_t(n)] != want)
            broken(where, "record " + QByteArray::number(n) + " labelled " +
                              QByteArray::number(counts[std::size_t(n)]) + " times, expected " +
                              QByteArray::number(want) + "; page start " +
                              QByteArray::number(first) + "\n" + text.toUtf8());
    }
}

void runRecords(const quint8* data, std::size_t size) {
    SlotArrays arrays;
    for (std::size_t pos = 0; pos + 5 <= size; pos += 5) {
        const int from = data[pos] % kRecordSlotCount;
        const int to = std::max(from, data[pos + 1] % kRecordSlotCount);
        const int flags = data[pos + 2];
        const auto value = qint16(quint16(data[pos + 3] << 8 | data[pos + 4]));
        const Reading reading = Reading::fromMeter(value, flags, {});
        for (int n = from; n <= to; ++n)
            arrays.slots->readings[std::size_t(n)] = reading;
    }
    const RecordSlots& slots = *arrays.slots;
    auto stored = [&](int n) { return slots.record(n).holdsRecord(); };

    // The pages that paging reaches: 1, 35, ..., 171. Slot 0 is shown on the first.
    constexpr int kPageSize = 2 * kPageRows;
    for (int first = 1; first <= kLastRecordNo; first += kPageSize) {
        const QString text = pageText(slots, first);
        checkLabels(
            text, u"NO.",
            [&](int n) {
                const bool onPage = (n >= first && n < first + kPageSize) || (n == 0 && first == 1);
                return onPage && stored(n) ? 1 : 0;
            },
            "a page does not list each of its stored records exactly once", first);
    }

    const QString report = reportText(slots);
    checkLabels(
        report, u"NO.:", [&](int n) { return stored(n) ? 1 : 0; },
        "the report does not hold each stored record exactly once");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t slotsStart = runLink(data, size);
    runRecords(data + slotsStart, size - slotsStart);
    return 0;
}
