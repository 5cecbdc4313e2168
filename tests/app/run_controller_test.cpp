/*
 * Drives RunController around a test window whose dialogs are fakes that record notices and
 * errors. Each test builds the controller from a CommandLine through startRun, which needs start()
 * to succeed even when a log cannot be opened. The tests check what the user is told, the window
 * caption and the log file written in a temporary directory.
 */
#include "app/run_controller.h"
#include "log/reading_log.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "common/fake_dialogs.h"
#include "common/printers.h"
#include "common/wait.h"
#include "common/window_fixture.h"

namespace {

// The window with a run around it, as the program starts it with a window.
class WindowRun : public DialogWindowTest {
protected:
    void SetUp() override {
        DialogWindowTest::SetUp();
        // Each test writes its log in this directory, so it must exist before any test runs.
        ASSERT_TRUE(dir.isValid());
    }

    void startRun(const CommandLine& line) {
        run = std::make_unique<RunController>(*form, line);
        ASSERT_TRUE(run->start());
    }

    QTemporaryDir dir;
    std::unique_ptr<RunController> run;
};

TEST_F(WindowRun, APortTheUserMayNotOpenIsToldOnceWithoutHoldingTheWindow) {
    startRun({});
    // A second refusal of the same device adds no notice; a different device adds one.
    Q_EMIT form->portRefused(QStringLiteral("/dev/ttyUSB0"));
    Q_EMIT form->portRefused(QStringLiteral("/dev/ttyUSB0"));
    ASSERT_EQ(dialogs->notices.size(), 1);
    EXPECT_TRUE(dialogs->notices[0].contains("You may not open /dev/ttyUSB0"))
        << dialogs->notices[0].toStdString();
    EXPECT_TRUE(dialogs->errors.isEmpty());
    Q_EMIT form->portRefused(QStringLiteral("/dev/ttyUSB1"));
    EXPECT_EQ(dialogs->notices.size(), 2);
}

TEST_F(WindowRun, ALogStartedFromTheCommandLineShowsInTheCaptionUntilItStops) {
    CommandLine line;
    line.logPath = dir.filePath("shift.csv");
    startRun(line);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Galvora — logging to shift.csv"));
    // A reading of 1234 with flags 0x22 is expected in the file as 12.34 mA, AC and 0.01234 in the
    // amperes column.
    Q_EMIT form->readingShown(1234, 0x22);
    form->StopLogging();
    EXPECT_EQ(form->windowTitle(), "Galvora");
    QFile file(line.logPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = file.readAll().split('\n');
    // Splitting on newlines gives five pieces: the four rows and the empty piece after the last
    // newline. Each row ends in a carriage return.
    ASSERT_EQ(rows.size(), 5) << rows.join('\n').toStdString();
    EXPECT_TRUE(rows[1].endsWith(",0.000,,,,,start\r"));
    EXPECT_TRUE(rows[2].endsWith(",12.34,mA,AC,0.01234,ok\r"));
    EXPECT_TRUE(rows[3].endsWith(",,,,,stop\r"));
}

TEST_F(WindowRun, ALogThatFailsGivesOneMessageAndTheWindowGoesOn) {
    CommandLine line;
    line.logPath = dir.filePath("shift.csv");
    startRun(line);
    // Removing the file after the run has started makes the later writes to the log fail.
    ASSERT_TRUE(QFile::remove(line.logPath));
    Q_EMIT form->readingShown(1234, 0x22);
    Q_EMIT form->readingShown(1234, 0x22);
    // The error comes through the event loop, so the test waits for it; processEvents then lets a
    // second error through, if any, before counting.
    ASSERT_TRUE(waitUntil([&] { return !dialogs->errors.isEmpty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs->errors.size(), 1);
    EXPECT_TRUE(dialogs->errors[0].contains("shift.csv")) << dialogs->errors[0].toStdString();
    EXPECT_EQ(form->windowTitle(), "Galvora");
    EXPECT_FALSE(form->readingLog->isOpen());
    // Ticks go on as before.
    ticks(60);
    // Sixty ticks after the failure, the lamp count is checked to show the window's tick handling
    // still runs.
    EXPECT_EQ(form->state.lampTick, 60 - 51);
}

TEST_F(WindowRun, ALogThatCannotStartSaysWhyAndTheWindowStillRuns) {
    CommandLine line;
    line.logPath = dir.filePath("missing/shift.csv");
    startRun(line);
    // start() still returns true here; the error carries the reason the system gave for the
    // missing directory.
    ASSERT_EQ(dialogs->errors.size(), 1);
    EXPECT_TRUE(dialogs->errors[0].contains("No such file or directory"))
        << dialogs->errors[0].toStdString();
    EXPECT_EQ(form->windowTitle(), "Galvora");
}

} // namespace
