#include "io/long_timer.h"
#include "log/reading_log.h"
#include "meter/meter_link.h"
#include "meter/timing.h"
#include "plugin/publish/mqtt_reading_publisher.h"
#include "publish/broker_settings.h"
#include "run/messages.h"
#include "run/part_loader.h"
#include "run/run_controller.h"
#include "run/window_messages.h"
#include "run/window_parts.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <functional>

#include "common/fake_dialogs.h"
#include "common/frames.h"
#include "common/printers.h"
#include "common/wait.h"
#include "common/window_fixture.h"

namespace {

// Messages kept for the test to read, as a run without a window would print them.
class KeptMessages : public Messages {
public:
    void error(const QString& title, const QString& text) override {
        errors.append(title + QLatin1String(": ") + text);
    }
    void notice(const QString& title, const QString& text) override {
        notices.append(title + QLatin1String(": ") + text);
    }

    QStringList errors;
    QStringList notices;
};

// The window with a run around it, wired as the program starts it with a window.
class WindowRun : public DialogWindowTest {
protected:
    void SetUp() override {
        DialogWindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        windowMessages = std::make_unique<WindowMessages>(*window);
    }

    void makeRun(const CommandLine& line, Messages& messages) {
        run = std::make_unique<RunController>(link(), records(), log(), messages, line);
        QObject::connect(run.get(), &RunController::downloadWanted, window.get(),
                         &MainWindow::showHistory);
    }

    void startRun(const CommandLine& line) {
        makeRun(line, *windowMessages);
        ASSERT_TRUE(run->start());
    }

    QTemporaryDir dir;
    std::unique_ptr<WindowMessages> windowMessages;
    std::unique_ptr<RunController> run;
};

TEST_F(WindowRun, APortTheUserMayNotOpenIsToldOnceWithoutHoldingTheWindow) {
    startRun({});
    Q_EMIT link().portRefused(QStringLiteral("/dev/ttyUSB0"));
    Q_EMIT link().portRefused(QStringLiteral("/dev/ttyUSB0"));
    ASSERT_EQ(dialogs->notices.size(), 1);
    EXPECT_TRUE(dialogs->notices[0].contains("You may not open /dev/ttyUSB0"))
        << dialogs->notices[0].toStdString();
    EXPECT_TRUE(dialogs->errors.isEmpty());
    Q_EMIT link().portRefused(QStringLiteral("/dev/ttyUSB1"));
    EXPECT_EQ(dialogs->notices.size(), 2);
}

TEST_F(WindowRun, ALogStartedFromTheCommandLineShowsInTheCaptionUntilItStops) {
    CommandLine line;
    line.logPath = dir.filePath("shift.csv");
    startRun(line);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Galvora — logging to shift.csv"));
    Q_EMIT link().readingReceived(Reading::fromMeter(1234, 0x22));
    window->stopLogging();
    EXPECT_EQ(window->windowTitle(), "Galvora");
    QFile file(line.logPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = file.readAll().split('\n');
    ASSERT_EQ(rows.size(), 5) << rows.join('\n').toStdString();
    EXPECT_TRUE(rows[1].endsWith(",0.000,,,,,start\r"));
    EXPECT_TRUE(rows[2].endsWith(",12.34,mA,AC,0.01234,ok\r"));
    EXPECT_TRUE(rows[3].endsWith(",,,,,stop\r"));
}

TEST_F(WindowRun, ALogThatFailsGivesOneMessageAndTheWindowGoesOn) {
    CommandLine line;
    line.logPath = dir.filePath("shift.csv");
    startRun(line);
    ASSERT_TRUE(QFile::remove(line.logPath));
    Q_EMIT link().readingReceived(Reading::fromMeter(1234, 0x22));
    Q_EMIT link().readingReceived(Reading::fromMeter(1234, 0x22));
    ASSERT_TRUE(waitUntil([&] { return !dialogs->errors.isEmpty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs->errors.size(), 1);
    EXPECT_TRUE(dialogs->errors[0].contains("shift.csv")) << dialogs->errors[0].toStdString();
    EXPECT_EQ(window->windowTitle(), "Galvora");
    EXPECT_FALSE(log().isOpen());
    // The link goes on as before.
    int periods = 0;
    QObject::connect(&link(), &MeterLink::periodElapsed, &link(), [&] { ++periods; });
    advance(2 * kPeriod);
    EXPECT_EQ(periods, 2);
}

TEST_F(WindowRun, ALogThatCannotStartSaysWhyAndTheWindowStillRuns) {
    CommandLine line;
    line.logPath = dir.filePath("missing/shift.csv");
    startRun(line);
    ASSERT_EQ(dialogs->errors.size(), 1);
    EXPECT_TRUE(dialogs->errors[0].contains("No such file or directory"))
        << dialogs->errors[0].toStdString();
    EXPECT_EQ(window->windowTitle(), "Galvora");
}

// The exit code of a run without a window is decided once its log has closed: a stop row or
// a last sync that fails makes it a failure, with the message given before the run ends.
TEST_F(WindowRun, AHeadlessRunWhoseLogFailsAtCloseEndsWithCode1) {
    struct Case {
        const char* name;
        int syncError; // 0: the sync succeeds
        bool removeFile;
        ExitCode exitCode;
    };
    const Case cases[] = {
        {"closed cleanly", 0, false, ExitCode::Done},
        {"the last sync fails", EIO, false, ExitCode::Failure},
        {"the stop row cannot be written", 0, true, ExitCode::Failure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandLine line;
        line.headless = true;
        line.logPath = dir.filePath(QStringLiteral("%1.csv").arg(QLatin1String(c.name)));
        // The run without a window gives its messages on standard error; these are read here.
        KeptMessages messages;
        makeRun(line, messages);
        QList<ExitCode> codes;
        QObject::connect(run.get(), &RunController::finished,
                         [&](ExitCode code) { codes.append(code); });
        ASSERT_TRUE(run->start());
        Q_EMIT link().readingReceived(Reading::fromMeter(1234, 0x22));
        log().setSyncFunction([&](int) { return c.syncError; });
        if (c.removeFile) {
            ASSERT_TRUE(QFile::remove(line.logPath));
        }
        run->stopBySignal(SIGTERM);
        ASSERT_EQ(codes, QList<ExitCode>{c.exitCode});
        EXPECT_EQ(messages.errors.size(), c.exitCode == ExitCode::Done ? 0 : 1)
            << messages.errors.join('\n').toStdString();
        EXPECT_FALSE(log().isOpen());
    }
}

// With a window, --download FILE takes the outcome of the first download only: a later
// History click by hand leaves the file alone, and a later download cut short says nothing
// about it.
TEST_F(WindowRun, OnlyTheFirstDownloadGoesToTheDownloadFile) {
    CommandLine line;
    line.downloadPath = dir.filePath("records.csv");
    startRun(line);
    Q_EMIT link().linkChanged(true, QStringLiteral("/dev/ttyUSB0"));
    QCoreApplication::processEvents(); // the download is asked for after the wake
    deliver(recordFrame(1, 1234, 0x22) + endOfRecords());
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(line.downloadPath); }));
    QFile file(line.downloadPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray first = file.readAll();
    file.close();
    EXPECT_TRUE(first.contains("1,12.34,mA,AC,0.01234")) << first.toStdString();

    // A download by hand of a meter that holds nothing, then one that is cut short.
    window->showHistory();
    deliver(endOfRecords());
    window->showHistory();
    deliver(recordFrame(2, 5, 0x22));
    advance(4 * kPeriod);
    QCoreApplication::processEvents();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), first);
    EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('\n').toStdString();
}

// With a window, what the publisher has to say shows as a notice that does not hold the
// window up, once per change; the display goes on.
TEST_F(WindowRun, ABrokerThatCannotBeReachedIsToldInTheWindowOnce) {
    startRun({});
    BrokerSettings settings;
    settings.broker.host = QStringLiteral("127.0.0.1");
    settings.broker.port = 9; // discard: nothing listens there
    settings.broker.prefix = QStringLiteral("galvora");
    settings.meterId = QStringLiteral("board7");
    MqttReadingPublisher publisher(settings, QStringLiteral("1"));
    run->setPublisher(&publisher);
    publisher.start();
    ASSERT_TRUE(waitUntil([&] { return !dialogs->notices.isEmpty(); }, 10000));
    EXPECT_TRUE(dialogs->notices[0].startsWith("Publishing: MQTT: cannot connect to 127.0.0.1:9"))
        << dialogs->notices[0].toStdString();
    deliver(readingFrame(1234, 0x22));
    EXPECT_EQ(window->shownReadingText(), "12.34 mA AC");
    EXPECT_EQ(dialogs->notices.size(), 1);
    EXPECT_TRUE(dialogs->errors.isEmpty());
}

// A part whose plugin cannot be loaded (none lies beside this test program) is told in the
// window when it is asked for, each time; the window goes on without it.
TEST_F(WindowRun, APartThatCannotBeLoadedIsToldAndTheWindowGoesOn) {
    startRun({});
    offerOptionalParts(*window, records(), CommandLine{});
    window->show();
    struct Case {
        const char* name;
        std::function<void()> ask;
        QString title;
        QString error;
    };
    const Case cases[] = {
        {"Open log…",
         [&] {
             dialogs->fileToOpen = dir.filePath("run.csv");
             const std::unique_ptr<QMenu> menu =
                 window->contextMenu(window->panel(MainWindow::View::Current));
             for (QAction* action : menu->actions()) {
                 if (action->text() == QStringLiteral("Open log…"))
                     action->trigger();
             }
         },
         "Open log",
         QStringLiteral("cannot load the log viewer (%1): the file is missing")
             .arg(QDir::toNativeSeparators(partFile(Part::Viewer)))},
        {"Inspection…", [&] { Q_EMIT window->inspectionWanted(); }, "Inspection",
         QStringLiteral("cannot load the Inspection window (%1): the file is missing")
             .arg(QDir::toNativeSeparators(partFile(Part::Inspections)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int time = 1; time <= 2; ++time) {
            dialogs->errors.clear();
            c.ask();
            ASSERT_EQ(dialogs->errors.size(), 1);
            EXPECT_EQ(dialogs->errors[0], c.title + QStringLiteral(": ") + c.error);
        }
    }
    EXPECT_TRUE(window->isVisible());
    deliver(readingFrame(1234, 0x22));
    EXPECT_EQ(window->shownReadingText(), "12.34 mA AC");
}

// Waits longer than QTimer's millisecond range are made in steps of at most a day.
TEST(LongTimer, WaitsOfAnyAcceptedLengthMeanWhatTheySay) {
    using namespace std::chrono_literals;
    for (const std::chrono::milliseconds wait :
         {std::chrono::milliseconds(2147484s), std::chrono::milliseconds(4294968s),
          std::chrono::milliseconds(std::chrono::hours(24 * 366))}) {
        SCOPED_TRACE(wait.count());
        LongTimer timer;
        bool fired = false;
        QObject::connect(&timer, &LongTimer::timeout, [&] { fired = true; });
        timer.start(wait);
        EXPECT_TRUE(timer.isActive());
        EXPECT_GT(timer.stepInterval().count(), 0);
        EXPECT_LE(timer.stepInterval(), LongTimer::kLongestStep);
        EXPECT_GT(timer.remainingTime(), wait - 60s);
        QCoreApplication::processEvents();
        EXPECT_FALSE(fired);
    }
    // A short wait fires once it has passed.
    LongTimer timer;
    bool fired = false;
    QObject::connect(&timer, &LongTimer::timeout, [&] { fired = true; });
    timer.start(std::chrono::milliseconds(1));
    EXPECT_TRUE(waitUntil([&] { return fired; }));
}

} // namespace
