#pragma once

#include "common/fake_dialogs.h"

#include "app/meter_session.h"
#include "log/event_watcher.h"
#include "log/reading_log.h"
#include "meter/meter_link.h"
#include "records/record_book.h"
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <memory>

// The objects of a run with a window on the given devices (none by default): the link, the
// records, the log and the events wired as the program wires them, and the main window on them. The
// ticks are off: a test drives them itself.
class WindowTest : public testing::Test {
protected:
    void makeWindow(const QStringList& devices = {}) {
        window.reset();
        session = MeterSession::withPorts(devices, false);
        window = std::make_unique<MainWindow>(link(), records(), log());
        window->watchEvents(session->events());
    }

    void SetUp() override { makeWindow(); }

    // The start of the program: the window in its start state, the ports scanned.
    void load() {
        window->load();
        link().scanPorts();
    }

    void ticks(int count) {
        for (int i = 0; i < count; ++i)
            link().runTick();
    }

    // Hands frames to the link and lets it act on each, in ticks.
    void deliver(const QByteArray& bytes) {
        link().takeReceivedBytes(bytes);
        while (link().receiver().hasFrame())
            link().runTick();
    }

    MeterLink& link() { return session->link(); }
    RecordBook& records() { return session->records(); }
    ReadingLog& log() { return session->log(); }

    std::unique_ptr<MeterSession> session;
    std::unique_ptr<MainWindow> window;
};

// A main window whose dialogs the test answers, loaded as the program loads it.
class DialogWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        auto fake = std::make_unique<FakeDialogs>();
        dialogs = fake.get();
        window->setDialogs(std::move(fake));
        load();
    }

    FakeDialogs* dialogs = nullptr;
};
