// --plot and --view from the command line, and the log viewer from the window's menu.

#include "io/csv.h"
#include "log/log_rows.h"

#include "common/fake_dialogs.h"
#include "common/program_run.h"
#include "common/special_files.h"
#include "common/window_fixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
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
                             Reading::fromMeter(i == 100 ? 2500 : 100, 0x22, {}).texts());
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
        QProcessEnvironment environment = ProgramRun::environmentWithout(
            {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"});
        // A desktop session has a runtime folder, which the window needs; --plot does not.
        if (desktopSession)
            environment.insert("XDG_RUNTIME_DIR", runtimeDir.path());
        if (!timeZone.isEmpty())
            environment.insert("TZ", timeZone);
        galvora.start(QStringLiteral(GALVORA_BINARY), arguments, environment);
        return galvora.exitCode();
    }

    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    QTemporaryDir dir;
    QTemporaryDir runtimeDir;
    bool desktopSession = true;
    QString timeZone; // the system's when empty
    ProgramRun galvora;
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
        EXPECT_EQ(run(c.arguments), c.exitCode) << galvora.errors().toStdString();
        if (c.exitCode != 0) {
            EXPECT_EQ(galvora.errors().count('\n'), 1) << galvora.errors().toStdString();
        }
    }
    const QImage png(path("night.png"));
    EXPECT_EQ(png.size(), QSize(640, 480));
    QFile pdf(path("night.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF"));
}

// A run of readings of 1 mA from `start`, `count` rows 500 ms apart, framed by its start and
// stop rows; with `stepAt`, the clock steps back two seconds before that reading.
QByteArray runRows(const QDateTime& start, int count, int stepAt = -1) {
    QByteArray rows = eventLogRow(start, 0, LogEvent::Start);
    qint64 clockMs = 0;
    for (int i = 1; i <= count; ++i) {
        clockMs += i == stepAt ? -1500 : 500;
        rows += readingLogRow(start.addMSecs(clockMs), 500 * i,
                              Reading::fromMeter(100 + i, 0x22, {}).texts());
    }
    return rows + eventLogRow(start.addMSecs(clockMs + 500), 500 * (count + 1), LogEvent::Stop);
}

// Every log that Galvora can leave is drawn: a run continued under a clock that is behind,
// a step of the clock inside a run, a row of NUL bytes that a power cut left, a row torn
// between two runs. Rows that cannot be read are told of in one line. What is no log, a
// sparse file of 200 GB among them, is refused in one line with exit 1.
TEST_F(ViewerCommandLine, PlotDrawsEveryLogGalvoraCanLeave) {
    const QByteArray header = (kReadingLogHeader.toString() + kCsvLineEnd.toString()).toUtf8();
    const QDateTime start(QDate(2026, 12, 13), QTime(2, 0));
    const QByteArray first = runRows(start, 100);
    const qsizetype lineEnd = first.indexOf('\n', first.size() / 2) + 1;
    struct Case {
        const char* name;
        QByteArray bytes;
        int exitCode;
        const char* says; // on standard error; nothing when empty
    };
    const Case cases[] = {
        {"continued under a clock ten minutes behind",
         header + first + runRows(start.addSecs(-600 + 50), 100), 0, ""},
        {"a step back of two seconds inside a run", header + runRows(start, 100, 40), 0, ""},
        {"a row of NUL bytes",
         header + first.left(lineEnd) + QByteArray(60, '\0') + "\r\n" + first.mid(lineEnd), 0,
         "1 unreadable row skipped"},
        {"a row torn between two runs",
         header + first + "2026-12-13T02:00:51.000+01:00,51.0" + QByteArray(4096, '\0') +
             runRows(start.addSecs(3600), 100),
         0, "1 unreadable row skipped"},
        {"no readable row", header + "2026-12-13T02:00:00.000+01:00,0.000,,,,,starting\r\n", 1,
         "no row can be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString log = path("case.csv");
        const QString image = path("case.png");
        QFile::remove(image);
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        EXPECT_EQ(run({"--plot", log, "--output", image, "--size", "640x480"}), c.exitCode)
            << galvora.errors().toStdString();
        EXPECT_EQ(QFile::exists(image), c.exitCode == 0);
        if (c.exitCode == 0) {
            EXPECT_EQ(QImage(image).size(), QSize(640, 480));
        }
        if (*c.says) {
            EXPECT_EQ(galvora.errors().count('\n'), 1) << galvora.errors().toStdString();
            EXPECT_TRUE(galvora.errors().contains(c.says)) << galvora.errors().toStdString();
        } else {
            EXPECT_TRUE(galvora.errors().isEmpty()) << galvora.errors().toStdString();
        }
    }

    QFile huge(path("huge.csv"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    if (!huge.resize(qint64(200) << 30))
        GTEST_SKIP() << "this file system holds no sparse file of 200 GB";
    huge.close();
    EXPECT_EQ(run({"--plot", huge.fileName(), "--output", path("huge.png")}), 1);
    EXPECT_EQ(galvora.errors(),
              ("galvora: " + huge.fileName() + ": line 1: not a Galvora log\n").toUtf8());
    EXPECT_FALSE(QFile::exists(path("huge.png")));
}

// Started from cron or over ssh there is no desktop session: the run says nothing but what
// Galvora has to say.
TEST_F(ViewerCommandLine, PlotOutsideADesktopSessionPrintsOnlyItsOwnMessages) {
    desktopSession = false;
    EXPECT_EQ(run({"--plot", path("night.csv"), "--output", path("night.png")}), 0);
    EXPECT_EQ(galvora.errors(), QByteArray());
    EXPECT_EQ(run({"--plot", path("night.csv"), "--output", path("night.bmp")}), 2);
    EXPECT_EQ(galvora.errors(), "galvora: --output " + path("night.bmp").toUtf8() +
                                    ": the name must end in .png, .pdf or .svg\n");
}

// An image goes into a named pipe or a device as `cat > FILE` would put it there; neither is
// ever replaced, nor a link to one. A folder is refused.
TEST_F(ViewerCommandLine, PlotWritesIntoAPipeOrADeviceAndRefusesAFolder) {
    PipeReader reader;
    ASSERT_EQ(reader.start(path("pipe.png"), path("received")), QString());
    EXPECT_EQ(run({"--plot", path("night.csv"), "--output", path("pipe.png"), "--size", "640x480"}),
              0)
        << galvora.errors().toStdString();
    EXPECT_EQ(QImage::fromData(reader.received(), "PNG").size(), QSize(640, 480));
    EXPECT_EQ(fileKind(path("pipe.png")), "named pipe");

    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.png"));
    EXPECT_EQ(run({"--plot", path("night.csv"), "--output", path("folder.png")}), 1);
    EXPECT_EQ(galvora.errors(),
              "galvora: " + path("folder.png").toUtf8() + " was not written: it is a folder\n");

    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may make a device node; run the tests as root to check one";
    ASSERT_EQ(makeDeviceNode(path("null"), S_IFCHR, 1, 3), QString());
    ASSERT_TRUE(QFile::link(path("null"), path("null.png")));
    EXPECT_EQ(run({"--plot", path("night.csv"), "--output", path("null.png")}), 0)
        << galvora.errors().toStdString();
    EXPECT_EQ(fileKind(path("null.png"), false), "link");
    EXPECT_EQ(fileKind(path("null.png")), "char 1:3");
}

// On 2026-03-29 Berlin's clocks go from 02:00 straight to 03:00: a time in between is on no
// clock of the log, and is refused rather than moved.
TEST_F(ViewerCommandLine, ATimeThatTheClocksSkipIsAUsageError) {
    timeZone = QStringLiteral("Europe/Berlin");
    QFile log(path("spring.csv"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("time,elapsed_s,reading,unit,mode,amperes,status\r\n"
              "2026-03-29T01:00:00.000+01:00,0.000,,,,,start\r\n"
              "2026-03-29T01:00:00.500+01:00,0.500,1.00,mA,AC,0.00100,ok\r\n"
              "2026-03-29T03:59:00.500+02:00,3540.500,2.00,mA,AC,0.00200,ok\r\n"
              "2026-03-29T04:00:00.000+02:00,3600.000,,,,,stop\r\n");
    log.close();
    struct Case {
        const char* from;
        const char* to;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"02:10", "02:50", 2,
         "galvora: --from 02:10: that time does not exist on 2026-03-29, when the clocks skip it "
         "for daylight saving\n"},
        {"01:30", "2026-03-29T02:00", 2,
         "galvora: --to 2026-03-29T02:00: that time does not exist on 2026-03-29, when the clocks "
         "skip it for daylight saving\n"},
        {"01:30", "03:15", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(run({"--plot", path("spring.csv"), "--output", path("spring.png"), "--from",
                       c.from, "--to", c.to}),
                  c.exitCode);
        EXPECT_EQ(galvora.errors(), c.message);
    }
}

// On 2026-10-25 Berlin's clocks go back from 03:00 to 02:00, so the hour from 02:00 is shown
// twice: drawn across it, the time axis names the zone in its labels, and no label repeats.
TEST_F(ViewerCommandLine, TheTimeAxisNamesTheZoneWhereTheClocksGoBack) {
    timeZone = QStringLiteral("Europe/Berlin");
    const QDateTime start = QDateTime(QDate(2026, 10, 24), QTime(23, 50), QTimeZone::utc())
                                .toTimeZone(QTimeZone("Europe/Berlin"));
    QByteArray log = (kReadingLogHeader.toString() + kCsvLineEnd.toString()).toUtf8();
    log += eventLogRow(start, 0, LogEvent::Start);
    for (int minute = 1; minute <= 110; ++minute) {
        log += readingLogRow(start.addSecs(60 * minute), 60'000 * minute,
                             Reading::fromMeter(100, 0x22, {}).texts());
    }
    log += eventLogRow(start.addSecs(60 * 111), 60'000 * 111, LogEvent::Stop);
    QFile file(path("autumn.csv"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(log);
    file.close();

    ASSERT_EQ(
        run({"--plot", path("autumn.csv"), "--output", path("autumn.svg"), "--size", "1200x400"}),
        0)
        << galvora.errors().toStdString();
    QFile svg(path("autumn.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(svg.readAll());
    static const QRegularExpression tickLabel(QStringLiteral(">\\s*(\\d\\d:\\d\\d[^<]*)<"));
    QStringList labels;
    for (const QRegularExpressionMatch& match : tickLabel.globalMatch(text))
        labels.append(match.captured(1).trimmed());
    EXPECT_GE(labels.size(), 4) << labels.join(u'|').toStdString();
    EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size())
        << labels.join(u'|').toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("02:30 CEST"))) << labels.join(u'|').toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("02:30 CET"))) << labels.join(u'|').toStdString();
}

// --plot --events writes the events of the range drawn, to a file or to standard output;
// a log written without a limit has none to write.
TEST_F(ViewerCommandLine, PlotWritesTheEventsOfTheRangeDrawn) {
    const QDateTime start(QDate(2026, 12, 13), QTime(2, 0));
    QByteArray log = (readingLogHeader(true) + kCsvLineEnd.toString()).toUtf8();
    log += eventLogRow(start, 0, LogEvent::Start, true);
    const ReadingLimit limit = *parseReadingLimit(QStringLiteral("rcd30"));
    const int values[] = {500, 1000, 1200, 400, 1100, 300}; // mA with two decimals
    for (int i = 0; i < int(std::size(values)); ++i) {
        const Reading reading = Reading::fromMeter(values[i], 0x22, {});
        log += readingLogRow(start.addSecs(60 * (i + 1)), 60'000 * (i + 1), reading.texts(),
                             limitFields(reading, limit));
    }
    log += eventLogRow(start.addSecs(420), 420'000, LogEvent::Stop, true);
    QFile file(path("limited.csv"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(log);
    file.close();

    const QByteArray header = "start,end,duration_s,readings,peak_reading,peak_unit,peak_mode,"
                              "peak_amperes,peak_time,ended_by,limit_a\r\n";
    const auto at = [&](int minutes) { return isoTime(start.addSecs(60 * minutes)).toUtf8(); };
    const QByteArray first =
        at(2) + ',' + at(4) + ",120.000,2,12.00,mA,AC,0.012," + at(3) + ",pass,0.009\r\n";
    const QByteArray second =
        at(5) + ',' + at(6) + ",60.000,1,11.00,mA,AC,0.011," + at(5) + ",pass,0.009\r\n";
    ASSERT_EQ(run({"--plot", path("limited.csv"), "--output", path("l.png"), "--events",
                   path("events.csv")}),
              0)
        << galvora.errors().toStdString();
    QFile events(path("events.csv"));
    ASSERT_TRUE(events.open(QIODevice::ReadOnly));
    EXPECT_EQ(events.readAll(), header + first + second);

    // Only the second event lies in the range drawn; standard output takes the CSV.
    galvora.start(QStringLiteral(GALVORA_BINARY),
                  {"--plot", path("limited.csv"), "--output", path("l2.png"), "--from", "02:04:30",
                   "--to", "02:07", "--events", "-"});
    EXPECT_EQ(galvora.exitCode(), 0) << galvora.errors().toStdString();
    EXPECT_EQ(galvora.output(), header + second);

    EXPECT_EQ(
        run({"--plot", path("night.csv"), "--output", path("n.png"), "--events", path("none.csv")}),
        1);
    EXPECT_TRUE(galvora.errors().contains("has no events: it was written without a limit"))
        << galvora.errors().toStdString();

    // Standard output sent to the log drawn (>> limited.csv) is the log: refused, and the log
    // is left as it was.
    ProgramRun appended;
    appended.process().setStandardOutputFile(path("limited.csv"), QIODevice::Append);
    appended.start(QStringLiteral(GALVORA_BINARY),
                   {"--plot", path("limited.csv"), "--output", path("l3.png"), "--events", "-"});
    EXPECT_EQ(appended.exitCode(), 2) << appended.errors().toStdString();
    EXPECT_TRUE(appended.errors().contains("it is the log drawn"))
        << appended.errors().toStdString();
    QFile after(path("limited.csv"));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), log);
    EXPECT_FALSE(QFile::exists(path("l3.png")));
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
