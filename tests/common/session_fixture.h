#pragma once

#include "common/scripted_transport.h"
#include "common/test_clock.h"

#include "log/reading_log.h"
#include "meter/frame_receiver.h"
#include "meter/meter_link.h"
#include "meter/serial_line.h"
#include "meter/timing.h"
#include "records/record_book.h"
#include "run/meter_session.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

// The objects of a run without a window: the link on the given devices, with the records and
// the log wired to it as the program wires them. The link talks through a scripted transport
// or a serial line of the test's own, on a test clock that the test moves (or on the
// system's clock, as the program runs it).
class SessionTest : public testing::Test {
protected:
    enum class Line { Scripted, Serial };
    enum class Clock { Test, System };

    void makeSession(const QStringList& devices = {}, Line kind = Line::Scripted,
                     Clock clockKind = Clock::Test) {
        session.reset();
        clock = nullptr;
        transport = nullptr;
        line = nullptr;
        receivedOnLine = FrameReceiver();
        std::unique_ptr<LinkClock> linkClock;
        if (clockKind == Clock::Test) {
            auto testClock = std::make_unique<TestClock>();
            clock = testClock.get();
            linkClock = std::move(testClock);
        }
        std::unique_ptr<MeterTransport> linkTransport;
        if (kind == Line::Serial) {
            auto serial = std::make_unique<SerialLine>();
            line = serial.get();
            QObject::connect(line, &SerialLine::bytesReceived, line,
                             [this](const QByteArray& bytes) { receivedOnLine.takeBytes(bytes); });
            linkTransport = std::move(serial);
        } else {
            // The transport stamps what it is given with the test clock's time.
            ASSERT_NE(clock, nullptr) << "a scripted transport runs on the test clock";
            auto scripted = std::make_unique<ScriptedTransport>(*clock);
            transport = scripted.get();
            linkTransport = std::move(scripted);
        }
        session =
            MeterSession::withPorts(devices, false, std::move(linkTransport), std::move(linkClock));
    }

    MeterLink& link() { return session->link(); }
    RecordBook& records() { return session->records(); }
    ReadingLog& log() { return session->log(); }

    // The time on the test clock since its origin, where the link was made.
    std::chrono::milliseconds now() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock->sinceOrigin());
    }
    // Moves the test clock on, waking the link at every deadline on the way.
    void advance(std::chrono::nanoseconds by) { clock->advance(by); }
    // Moves the test clock to this time since its origin.
    void advanceTo(std::chrono::nanoseconds since) {
        clock->advanceTo(TestClock::kOriginNs + since.count());
    }

    // Hands the bytes to the link as its port would, and lets the link act on them: the
    // clock runs on while the link is due within a slot, which it is while a reply waits.
    void deliver(const QByteArray& bytes) {
        transport->deliver(bytes);
        const qint64 slotNs = std::chrono::nanoseconds(kSlot).count();
        while (clock->armedNs() && *clock->armedNs() <= clock->nowNs() + slotNs)
            clock->advanceTo(*clock->armedNs());
    }

    // What the link wrote through the scripted transport since the last look: the time on
    // the test clock and the bytes in hex, one line each ("520 ms aaf0035a0000000d").
    QStringList takeSent() {
        QStringList sent;
        for (const ScriptedTransport::Write& write : transport->takeWrites()) {
            const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::nanoseconds(write.atNs - TestClock::kOriginNs));
            sent.append(QStringLiteral("%1 ms %2")
                            .arg(at.count())
                            .arg(QString::fromLatin1(write.bytes.toHex())));
        }
        return sent;
    }

    std::unique_ptr<MeterSession> session;
    TestClock* clock = nullptr;             // null on the system's clock
    ScriptedTransport* transport = nullptr; // null on a serial line
    SerialLine* line = nullptr;             // null on a scripted transport
    // The frames that came in on the serial line, as the link's receiver found them too.
    FrameReceiver receivedOnLine;
};
