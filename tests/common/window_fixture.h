#pragma once

#include "common/fake_dialogs.h"
#include "common/session_fixture.h"

#include "log/event_watcher.h"
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <memory>

// The objects of a run with a window on the given devices (none by default): the link, the
// records, the log and the events wired as the program wires them, and the main window on
// them; on a scripted transport and the test clock unless the test asks otherwise.
class WindowTest : public SessionTest {
protected:
    void makeWindow(const QStringList& devices = {}, Line kind = Line::Scripted,
                    Clock clockKind = Clock::Test) {
        window.reset();
        makeSession(devices, kind, clockKind);
        window = std::make_unique<MainWindow>(link(), records(), log());
        window->watchEvents(session->events());
    }

    void SetUp() override { makeWindow(); }

    // The start of the program: the window in its start state, the ports scanned, and the
    // link started at this moment.
    void load() {
        window->load();
        link().scanPorts();
        link().start();
    }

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
