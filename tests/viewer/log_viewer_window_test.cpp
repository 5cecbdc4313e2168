#include "viewer/log_plot.h"
#include "viewer/log_source.h"
#include "viewer/log_viewer_window.h"
#include "viewer/plot_command.h"

#include "sample_log.h"

#include "common/fake_dialogs.h"
#include "common/file_bytes.h"
#include "common/printers.h"
#include "common/wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

class ViewerWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        log.start().linkUp();
        for (int i = 0; i < 600; ++i)
            log.reading(QString::number(0.002 + (i % 50) * 1e-5, 'f', 6));
        ASSERT_TRUE(log.save(logPath()));
    }

    QString logPath() const { return dir.filePath(QStringLiteral("night.csv")); }
    void append(const QByteArray& bytes) {
        QFile file(logPath());
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // Opens the window on the log, its dialogs answered by the test.
    void open(bool follow = false) {
        window = std::make_unique<LogViewerWindow>(dialogs);
        ASSERT_TRUE(window->openLog(logPath(), follow));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    QTemporaryDir dir;
    SampleLog log;
    FakeDialogs dialogs; // outlives the window
    std::unique_ptr<LogViewerWindow> window;
};

TEST_F(ViewerWindowTest, ShowsTheLogWithItsStatusLine) {
    open();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("night.csv — Galvora log"));
    const QString status = window->statusLineText();
    EXPECT_TRUE(status.startsWith(QStringLiteral("2026-12-13 14:00:00 – 14:05:0")))
        << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral(" · 600 readings · min 2.000 mA at 14:00:01 · max "
                                               "2.490 mA at 14:00:25 · mean 2.245 mA")))
        << status.toStdString();
    // Zooming in changes what the status line counts.
    QTest::keyClick(window->plot(), Qt::Key_Plus);
    QTest::keyClick(window->plot(), Qt::Key_Plus);
    EXPECT_NE(window->statusLineText(), status);
    EXPECT_TRUE(window->statusLineText().contains(QStringLiteral(" readings")));
}

TEST_F(ViewerWindowTest, SavesTheViewAsPngPdfAndSvg) {
    open();
    struct Case {
        const char* name;
        const char* header;
    };
    const Case cases[] = {
        {"view.png", "\x89PNG\r\n"}, {"view.pdf", "%PDF-"}, {"view.SVG", "<?xml"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.fileToChoose = dir.filePath(QLatin1String(c.name));
        window->saveImage();
        EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(u'\n').toStdString();
        const QByteArray bytes = readIfAny(dialogs.fileToChoose);
        EXPECT_TRUE(bytes.startsWith(c.header));
    }
    // The dialog offered the three kinds, PNG first, next to the log.
    EXPECT_EQ(dialogs.suggestedNames.constFirst(), dir.filePath(QStringLiteral("night.png")));
    EXPECT_EQ(dialogs.offeredFilters.size(), 3);
    EXPECT_EQ(dialogs.selectedFilter, QStringLiteral("PNG image (*.png)"));

    const QImage png(dir.filePath(QStringLiteral("view.png")));
    EXPECT_EQ(png.size(), window->plot()->size());

    // The PDF holds the axis labels as text.
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"),
                    {dir.filePath(QStringLiteral("view.pdf")), QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(30'000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("Current (mA)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Time on 2026-12-13"))) << text.toStdString();

    // The SVG is well-formed XML with an svg root of the plot's size.
    QXmlStreamReader svg(readIfAny(dir.filePath(QStringLiteral("view.SVG"))));
    ASSERT_TRUE(svg.readNextStartElement());
    EXPECT_EQ(svg.name(), QStringLiteral("svg"));
    EXPECT_EQ(
        svg.attributes().value(QStringLiteral("viewBox")),
        QStringLiteral("0 0 %1 %2").arg(window->plot()->width()).arg(window->plot()->height()));
    while (!svg.atEnd())
        svg.readNext();
    EXPECT_FALSE(svg.hasError()) << svg.errorString().toStdString();
}

TEST_F(ViewerWindowTest, SaysWhyAnImageWasNotSaved) {
    open();
    const QByteArray existing = "an image the user keeps";
    const QString kept = dir.filePath(QStringLiteral("kept.png"));
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(existing);
    }
    struct Case {
        QString path;
        const char* says;
    };
    const Case cases[] = {
        {dir.filePath(QStringLiteral("view.gif")), "name a file ending in .png, .pdf or .svg"},
        {dir.filePath(QStringLiteral("no/such/folder/view.png")), "was not saved"},
        {dir.filePath(QStringLiteral("folder.png")), "was not saved"},
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.png")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        dialogs.errors.clear();
        dialogs.fileToChoose = c.path;
        window->saveImage();
        ASSERT_EQ(dialogs.errors.size(), 1);
        EXPECT_TRUE(dialogs.errors[0].contains(QLatin1String(c.says)))
            << dialogs.errors[0].toStdString();
        EXPECT_TRUE(dialogs.errors[0].contains(c.path));
        EXPECT_FALSE(QFile::exists(c.path) && QFileInfo(c.path).isFile());
    }
    // Cancelling writes nothing and says nothing.
    dialogs.errors.clear();
    dialogs.fileToChoose.clear();
    window->saveImage();
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_EQ(readIfAny(kept), existing);
}

TEST_F(ViewerWindowTest, CopiesTheImageToTheClipboard) {
    open();
    QGuiApplication::clipboard()->clear();
    window->copyImage();
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(copied.isNull());
    EXPECT_EQ(copied.size(), window->plot()->size());
}

TEST_F(ViewerWindowTest, TellsWhyALogCannotBeOpened) {
    QFile file(logPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("record,reading,unit,mode,amperes\r\n1,12.3,mA,AC,0.0123\r\n");
    file.close();
    EXPECT_EQ(openLogViewer(logPath(), dialogs), nullptr);
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_EQ(dialogs.errors[0],
              QStringLiteral("Open log: %1: line 1: not a Galvora log: the first line is not "
                             "the header of a reading log")
                  .arg(logPath()));
}

// A row that cannot be read is left out of a log that opens, and the status line says so.
TEST_F(ViewerWindowTest, OpensALogWithARowItCannotReadAndSaysSo) {
    append("2026-12-13T14:10:00.000+01:00,600.000,1.00,mA,AC,0.001,fine\r\n");
    open();
    EXPECT_EQ(window->source()->columns().rowCount(), 602);
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_TRUE(window->statusLineText().endsWith(
        QStringLiteral("1 unreadable row skipped, the first at line 604 (the status \"fine\" "
                       "is not one a log writes)")))
        << window->statusLineText().toStdString();
}

// "View this log": rows appended to the log come into view until the user zooms or pans;
// Home brings the newest back and follows again.
TEST_F(ViewerWindowTest, FollowsTheLogBeingWritten) {
    open(true);
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("(following)")));
    LogPlot* plot = window->plot();
    const auto newestInView = [&] {
        return plot->viewToMs() >= window->source()->columns().timeMs.back();
    };

    qsizetype written = log.bytes().size();
    log.readings(20, QStringLiteral("0.004"));
    append(log.bytes().sliced(written));
    ASSERT_TRUE(waitUntil([&] { return window->source()->columns().rowCount() == 622; }));
    ASSERT_TRUE(waitUntil(newestInView));
    EXPECT_TRUE(window->statusLineText().contains(QStringLiteral("620 readings")))
        << window->statusLineText().toStdString();

    // The user pans back: the view stays where it was put as rows come.
    QTest::keyClick(plot, Qt::Key_Left);
    const qint64 viewEnd = plot->viewToMs();
    written = log.bytes().size();
    log.readings(20, QStringLiteral("0.005"));
    append(log.bytes().sliced(written));
    ASSERT_TRUE(waitUntil([&] { return window->source()->columns().rowCount() == 642; }));
    QTest::qWait(0);
    EXPECT_EQ(plot->viewToMs(), viewEnd);
    EXPECT_FALSE(newestInView());

    QTest::keyClick(plot, Qt::Key_Home);
    EXPECT_TRUE(newestInView());
    written = log.bytes().size();
    log.readings(20, QStringLiteral("0.006"));
    append(log.bytes().sliced(written));
    ASSERT_TRUE(waitUntil([&] { return window->source()->columns().rowCount() == 662; }));
    EXPECT_TRUE(newestInView());
}

// A damaged row in a log being followed is passed over: the rows after it come in, and
// the status line tells of it.
TEST_F(ViewerWindowTest, FollowsPastADamagedRow) {
    open(true);
    append("2026-12-13T15:00:00.000+01:00,x,1.00,mA,AC,0.001,ok\r\n");
    const qsizetype written = log.bytes().size();
    log.readings(3, QStringLiteral("0.004"));
    append(log.bytes().sliced(written));
    ASSERT_TRUE(waitUntil([&] { return window->source()->columns().rowCount() == 605; }));
    EXPECT_TRUE(dialogs.notices.isEmpty());
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("(following)")));
    EXPECT_TRUE(window->statusLineText().contains(
        QStringLiteral("1 unreadable row skipped, the first at line 604 (the elapsed time \"x\"")))
        << window->statusLineText().toStdString();
}

// The events of a log written with a limit, beside the plot: each with its start,
// duration, peak and how it ended; the event of a run that a crash cut off ends at its last
// failing reading; clicking one shows it with a margin of its own length on either side.
TEST(ViewerEvents, ListsTheEventsAndZoomsToOne) {
    QTemporaryDir dir;
    SampleLog log(true);
    const QString limit = QStringLiteral("0.009");
    const QString pass = QStringLiteral("pass");
    const QString fail = QStringLiteral("fail");
    log.start().linkUp();
    log.reading(QStringLiteral("0.005"), limit, pass);
    log.reading(QStringLiteral("0.010"), limit, fail); // 14:00:01.000
    log.reading(QStringLiteral("0.012"), limit, fail);
    log.reading(QStringLiteral("-0.011"), limit, fail);
    log.reading(QStringLiteral("0.004"), limit, pass); // ends the first
    log.wait(60'000).reading(QStringLiteral("0.010"), limit, fail);
    log.linkDown().wait(5'000).linkUp().stop(); // the link ends the second
    log.wait(60'000).start().linkUp();
    log.overload(limit, fail).reading(QStringLiteral("0.02"), limit, fail); // a crash after it
    log.wait(60'000).start().linkUp().reading(QStringLiteral("0.001"), limit, pass);
    const QString path = dir.filePath(QStringLiteral("events.csv"));
    ASSERT_TRUE(log.save(path));

    FakeDialogs dialogs;
    LogViewerWindow window(dialogs);
    ASSERT_TRUE(window.openLog(path, false));
    EXPECT_EQ(window.eventLines(),
              (QStringList{"2026-12-13 14:00:01 · 1.5 s · 12.00 mA AC · pass",
                           "2026-12-13 14:01:03 · 500 ms · 10.00 mA AC · link-down",
                           "2026-12-13 14:02:11 · 500 ms · OL mA AC · stop"}));
    // The second event, half a second long: a margin of two seconds at least on either side.
    window.zoomToEvent(1);
    const qint64 start = window.source()->columns().events[1].start.msSinceEpoch;
    EXPECT_EQ(window.plot()->viewFromMs(), start - 2'000);
    EXPECT_EQ(window.plot()->viewToMs(), start + 500 + 2'000);
    // The first, 1.5 s long, clicked in the list.
    window.zoomToEvent(0);
    const LeakageEvent& first = window.source()->columns().events[0];
    EXPECT_EQ(window.plot()->viewFromMs(), first.start.msSinceEpoch - 2'000);
    EXPECT_EQ(window.plot()->viewToMs(), first.end.msSinceEpoch + 2'000);

    // The same events as CSV rows, as --plot --events adds them.
    const QByteArray csv =
        eventRowsOf(window.source()->columns(), window.source()->openEvent(),
                    std::numeric_limits<qint64>::min() / 2, std::numeric_limits<qint64>::max() / 2);
    EXPECT_EQ(csv.count('\n'), 3);
    EXPECT_TRUE(
        csv.contains(",1.500,3,12.00,mA,AC,0.012,2026-12-13T14:00:02.000+01:00,pass,0.009\r\n"))
        << csv.toStdString();
}

// A log written without a limit has no events: no list, and the status line says why.
TEST_F(ViewerWindowTest, ALogWithoutALimitHasNoEvents) {
    open();
    EXPECT_TRUE(window->eventLines().isEmpty());
    EXPECT_TRUE(window->statusLineText().contains(
        QStringLiteral("no events: the log was written without a limit")))
        << window->statusLineText().toStdString();
}

} // namespace
