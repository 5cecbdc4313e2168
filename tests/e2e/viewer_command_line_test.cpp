// --plot and --view from the command line, and the log viewer from the window's menu.

#include "io/csv.h"
#include "log/log_rows.h"

#include "common/fake_dialogs.h"
#include "common/wait.h"
#include "common/window_fixture.h"

#include <QFile>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// A short log: a run with readings of 1 mA and one of 25 mA.
QByteArray sampleLog() {
    const QDateTime start(QDate(2026, 12, 13), QTime(2, 0));
    QByteArray log = (kReadingLogHeader.toString() + kCsvLineEnd.toString()).toUtf8();
    log += eventLogRow(start, 0, LogEvent::Start);
    for (int i = 0; i < 200; ++i) {
        log += readingLogRow(start.addMSecs(500 * (i + 1)), 500 * (i + 1),
                             readingTexts(i == 100 ? 2500 : 100, 0x22));
    }
    log += eventLogRow(start.addSecs(101), 101000, LogEvent::Stop);
    return log;
}

class ViewerCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QFile file(dir.filePath("night.csv"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sampleLog());
    }

    // Runs galvora with no display at all and returns its exit code.
    int run(const QStringList& arguments) {
        QProcess galvora;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QLatin1String(name));
        // A runtime folder of its own keeps Qt from warning that there is none.
        environment.insert("XDG_RUNTIME_DIR", runtimeDir.path());
        galvora.setProcessEnvironment(environment);
        galvora.start(QStringLiteral(GALVORA_BINARY), arguments);
        EXPECT_TRUE(galvora.waitForStarted(10000));
        EXPECT_TRUE(waitUntil([&] { return galvora.state() == QProcess::NotRunning; }, 30000));
        errors = galvora.readAllStandardError();
        return galvora.exitStatus() == QProcess::NormalExit ? galvora.exitCode() : -1;
    }

    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    QTemporaryDir dir;
    QTemporaryDir runtimeDir;
    QByteArray errors;
};

TEST_F(ViewerCommandLine, PlotWritesTheImageWithoutADisplayAndSaysWhenItCannot) {
    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
    };
    const Case cases[] = {
        {"a PNG",
         {"--plot", path("night.csv"), "--output", path("night.png"), "--size", "640x480"},
         0},
        {"a stretch as PDF",
         {"--plot", path("night.csv"), "--output", path("night.pdf"), "--from", "02:00:30", "--to",
          "02:01:00"},
         0},
        {"no such log", {"--plot", path("missing.csv"), "--output", path("x.png")}, 1},
        {"an image in no folder", {"--plot", path("night.csv"), "--output", path("no/x.png")}, 1},
        {"a bad size", {"--plot", path("night.csv"), "--output", path("y.png"), "--size", "9"}, 2},
        {"no output", {"--plot", path("night.csv")}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.arguments), c.exitCode) << errors.toStdString();
        if (c.exitCode != 0) {
            EXPECT_EQ(errors.count('\n'), 1) << errors.toStdString();
        }
    }
    const QImage png(path("night.png"));
    EXPECT_EQ(png.size(), QSize(640, 480));
    QFile pdf(path("night.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF"));
}

class ViewerFromTheWindow : public DialogWindowTest {
protected:
    std::unique_ptr<QMenu> menu;
};

TEST_F(ViewerFromTheWindow, OpenLogAndViewThisLogAskForTheViewer) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QList<std::pair<QString, bool>> wanted;
    QObject::connect(window.get(), &MainWindow::logViewWanted,
                     [&](const QString& path, bool follow) {
                         wanted.append({path, follow});
                     });
    auto entry = [&](const QString& text) -> QAction* {
        menu = window->contextMenu(window->panel(MainWindow::View::Current));
        for (QAction* action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    };
    // Without a log there is nothing to follow.
    ASSERT_NE(entry("View this log"), nullptr);
    EXPECT_FALSE(entry("View this log")->isEnabled());
    dialogs->fileToOpen = dir.filePath("night.csv");
    entry("Open log…")->trigger();
    dialogs->fileToOpen.clear();
    entry("Open log…")->trigger(); // cancelled
    ASSERT_TRUE(window->startLogging(dir.filePath("now.csv")));
    ASSERT_TRUE(entry("View this log")->isEnabled());
    entry("View this log")->trigger();
    EXPECT_EQ(wanted, (QList<std::pair<QString, bool>>{{dir.filePath("night.csv"), false},
                                                       {dir.filePath("now.csv"), true}}));
}

} // namespace
