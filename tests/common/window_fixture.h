#pragma once

#include "common/fake_dialogs.h"

#include "link/port_map.h"
#include "ui/form1.h"

#include <gtest/gtest.h>

#include <memory>

// A main window on the given devices (none by default), with its timer off so that a test
// drives the ticks itself.
class WindowTest : public testing::Test {
protected:
    void makeWindow(const QStringList& devices = {}) {
        form.reset();
        ports = std::make_unique<PortMap>(devices, false);
        form = std::make_unique<Form1>(ports.get());
    }

    void SetUp() override { makeWindow(); }

    void ticks(int count) {
        for (int i = 0; i < count; ++i)
            form->MainTimer1_Timer();
    }

    std::unique_ptr<PortMap> ports;
    std::unique_ptr<Form1> form;
};

// A main window whose dialogs the test answers, loaded as the program loads it, with a way
// to hand it reply frames.
class DialogWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        auto fake = std::make_unique<FakeDialogs>();
        dialogs = fake.get();
        form->setDialogs(std::move(fake));
        form->Form_Load();
    }

    // Hands frames to the window and lets the protocol service act on each, in ticks.
    void deliver(const QByteArray& bytes) {
        form->frameReceiver.takeBytes(bytes);
        while (form->frameReceiver.hasFrame())
            form->MainTimer1_Timer();
    }

    FakeDialogs* dialogs = nullptr;
};
