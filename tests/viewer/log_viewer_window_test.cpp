#include "viewer/log_cut.h"
#include "viewer/log_plot.h"
#include "viewer/log_source.h"
#include "viewer/log_viewer_window.h"
#include "viewer/plot_command.h"

#include "sample_log.h"

#include "common/fake_dialogs.h"
#include "common/file_bytes.h"
#include "common/printers.h"
#include "common/wait.h"

#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QGuiApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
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
    EXPECT_FALSE(window->findChild<QDockWidget*>(QStringLiteral("events"))->isVisible());
    EXPECT_TRUE(window->statusLineText().contains(
        QStringLiteral("no events: the log was written without a limit")))
        << window->statusLineText().toStdString();
}

// A log with two events, rows 500 ms apart from 14:00:00 (one hour east of UTC): the first
// event a second long at 14:00:31, the second twenty seconds long at 14:01:02.
class ViewerSpanTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        SampleLog log(true);
        const QString limit = QStringLiteral("0.009");
        const auto readings = [&](int count, const char* amperes, const char* verdict) {
            for (int i = 0; i < count; ++i)
                log.reading(QLatin1String(amperes), limit, QLatin1String(verdict));
        };
        log.start().linkUp();          // 14:00:00.000, .500
        readings(60, "0.002", "pass"); // 14:00:01 ..
        readings(2, "0.012", "fail");  // 14:00:31.000: the first event
        readings(60, "0.003", "pass"); // 14:00:32.000: ...ended
        readings(40, "0.011", "fail"); // 14:01:02.000: the second event
        readings(60, "0.001", "pass"); // 14:01:22.000: ...ended
        log.stop();
        bytes = log.bytes();
        writeAll(logPath(), bytes);
        window = std::make_unique<LogViewerWindow>(dialogs);
        ASSERT_TRUE(window->openLog(logPath(), false));
        window->resize(1200, 600);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        plot = window->plot();
        readout = window->findChild<QPlainTextEdit*>(QStringLiteral("spanReadout"));
        ASSERT_NE(readout, nullptr);
    }

    QString logPath() const { return dir.filePath(QStringLiteral("night.csv")); }
    const LogColumns& columns() const { return window->source()->columns(); }
    qint64 timeOf(qsizetype row) const { return columns().timeMs[std::size_t(row)]; }
    // The row of the reading at this time of day, to the millisecond.
    qsizetype rowAt(const char* time) const {
        const qint64 ms =
            QDateTime(QDate(2026, 12, 13), QTime::fromString(QLatin1String(time), "HH:mm:ss.zzz"),
                      QTimeZone(3600))
                .toMSecsSinceEpoch();
        const auto at = std::find(columns().timeMs.begin(), columns().timeMs.end(), ms);
        return at - columns().timeMs.begin();
    }
    // The point of the plot at that time, half way up.
    QPoint pointAt(qint64 ms) const {
        const QRect area = plot->axisRect()->rect();
        return {qRound(plot->xAxis->coordToPixel(plotKey(ms))), area.center().y()};
    }
    void mouse(QEvent::Type type, const QPoint& at, Qt::MouseButton button,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, at, plot->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : button, buttons, modifiers);
        QApplication::sendEvent(plot, &event);
    }
    void click(const QPoint& at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
        mouse(QEvent::MouseButtonPress, at, button, modifiers);
        mouse(QEvent::MouseButtonRelease, at, button, modifiers);
    }
    void drag(const QPoint& from, const QPoint& to) {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        mouse(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton);
    }
    std::optional<qsizetype> cursorRow(SpanCursor cursor) const {
        return plot->cursors().row(cursor);
    }
    // A's and B's times as --from and --to would name them.
    static QString timeOption(qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone(3600))
            .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    }

    QTemporaryDir dir;
    QByteArray bytes;
    FakeDialogs dialogs; // outlives the window
    std::unique_ptr<LogViewerWindow> window;
    LogPlot* plot = nullptr;
    QPlainTextEdit* readout = nullptr;
};

// Ctrl+click places A and Ctrl+right-click B on the nearest reading, which the readout says;
// "[" and "]" step the cursor moved last; Esc clears both.
TEST_F(ViewerSpanTest, PlacesTheCursorsByClickAndByKey) {
    EXPECT_EQ(readout->toPlainText(),
              QStringLiteral("Ctrl+click places the cursor A, Ctrl+right-click the cursor B."));
    const qsizetype first = rowAt("14:00:10.500");
    click(pointAt(timeOf(first)), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(cursorRow(SpanCursor::A), first);
    EXPECT_TRUE(
        readout->toPlainText().startsWith(QStringLiteral("A\t2026-12-13 14:00:10.500\t2.000 mA")))
        << readout->toPlainText().toStdString();
    // Between two readings, a little nearer the later one.
    const qsizetype second = rowAt("14:01:10.000");
    const qint64 between = timeOf(second) - 120;
    const QPoint point = pointAt(between);
    click(point, Qt::RightButton, Qt::ControlModifier);
    EXPECT_EQ(cursorRow(SpanCursor::B), second);
    const qint64 snapped = timeOf(second) - qRound64(plot->xAxis->pixelToCoord(point.x()) * 1000);
    EXPECT_TRUE(readout->toPlainText().contains(
        QStringLiteral("B\t2026-12-13 14:01:10.000\t11.00 mA\tsnapped %1 ms later to the nearest "
                       "reading\n")
            .arg(snapped)))
        << readout->toPlainText().toStdString();
    EXPECT_TRUE(readout->toPlainText().contains(QString::fromUtf8("\nΔt\t59.500 s\n")))
        << readout->toPlainText().toStdString();

    // B was placed last: the keys step it.
    QTest::keyClick(plot, Qt::Key_BracketRight);
    QTest::keyClick(plot, Qt::Key_BracketRight);
    EXPECT_EQ(cursorRow(SpanCursor::B), second + 2);
    QTest::keyClick(plot, Qt::Key_BracketLeft);
    EXPECT_EQ(cursorRow(SpanCursor::B), second + 1);
    EXPECT_TRUE(readout->toPlainText().contains(QStringLiteral("\nB\t2026-12-13 14:01:10.500\t")))
        << readout->toPlainText().toStdString();
    EXPECT_EQ(cursorRow(SpanCursor::A), first);
    EXPECT_TRUE(readout->toPlainText().contains(QStringLiteral("\nReadings\t121\n")))
        << readout->toPlainText().toStdString();

    QTest::keyClick(plot, Qt::Key_Escape);
    EXPECT_TRUE(plot->cursors().isEmpty());
    EXPECT_EQ(readout->toPlainText(),
              QStringLiteral("Ctrl+click places the cursor A, Ctrl+right-click the cursor B."));
}

// A drag that starts on a cursor's line, or within four pixels of it, moves the cursor; one
// that starts farther away pans the view.
TEST_F(ViewerSpanTest, DragsACursorOrPans) {
    const qsizetype row = rowAt("14:00:40.000");
    click(pointAt(timeOf(row)), Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(cursorRow(SpanCursor::A), row);
    const qint64 viewFrom = plot->viewFromMs();
    const QPoint line = pointAt(timeOf(row));
    const QPoint later = pointAt(timeOf(row) + 20'000);

    drag(line + QPoint(LogPlot::kCursorGrabPixels - 1, 0), later);
    EXPECT_EQ(plot->viewFromMs(), viewFrom);
    EXPECT_EQ(cursorRow(SpanCursor::A), row + 40);

    drag(later + QPoint(LogPlot::kCursorGrabPixels + 3, 0), line);
    EXPECT_NE(plot->viewFromMs(), viewFrom);
    EXPECT_EQ(cursorRow(SpanCursor::A), row + 40);
}

// Z shows exactly the span from A to B.
TEST_F(ViewerSpanTest, ZoomsToTheSpan) {
    const qsizetype a = rowAt("14:01:00.500");
    const qsizetype b = rowAt("14:00:20.000");
    click(pointAt(timeOf(a)), Qt::LeftButton, Qt::ControlModifier);
    click(pointAt(timeOf(b)), Qt::RightButton, Qt::ControlModifier);
    QTest::keyClick(plot, Qt::Key_Z);
    EXPECT_EQ(plot->viewFromMs(), timeOf(b));
    EXPECT_EQ(plot->viewToMs(), timeOf(a));
    EXPECT_TRUE(window->statusLineText().startsWith(
        QStringLiteral("2026-12-13 14:00:20 – 14:01:00 · 82 readings")))
        << window->statusLineText().toStdString();
}

// Export span writes what --cut writes for the same span; the log itself is refused.
TEST_F(ViewerSpanTest, ExportsTheSpanAsTheCutDoes) {
    // Nothing to export before the cursors are placed.
    window->exportSpan();
    EXPECT_TRUE(dialogs.suggestedNames.isEmpty());
    ASSERT_EQ(dialogs.errors.size(), 1);
    dialogs.errors.clear();

    const qsizetype a = rowAt("14:00:30.500");
    const qsizetype b = rowAt("14:00:33.000");
    click(pointAt(timeOf(a)), Qt::LeftButton, Qt::ControlModifier);
    click(pointAt(timeOf(b)), Qt::RightButton, Qt::ControlModifier);
    dialogs.fileToChoose = dir.filePath(QStringLiteral("span.csv"));
    window->exportSpan();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(u'\n').toStdString();
    EXPECT_EQ(dialogs.suggestedNames.constLast(), dir.filePath(QStringLiteral("night-span.csv")));

    const QString cutPath = dir.filePath(QStringLiteral("cut.csv"));
    const CutOutcome cut =
        cutLog({logPath(), timeOption(timeOf(a)), timeOption(timeOf(b)), cutPath});
    ASSERT_EQ(cut.exitCode, kCutWritten) << cut.written.error().toStdString();
    const QByteArray exported = readAll(dialogs.fileToChoose);
    EXPECT_EQ(exported, readAll(cutPath));
    // The header and the six rows from 14:00:30.500 to 14:00:33.000.
    EXPECT_EQ(exported.count('\n'), 7);
    EXPECT_TRUE(exported.contains(",0.012,ok,0.009,fail\r\n")) << exported.toStdString();

    dialogs.fileToChoose = logPath();
    window->exportSpan();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_EQ(dialogs.errors[0],
              QStringLiteral("Export span: %1 is the log itself: the cut would replace it")
                  .arg(logPath()));
    EXPECT_EQ(readAll(logPath()), bytes);
}

// The image of the span is the one --plot draws from A to B.
TEST_F(ViewerSpanTest, SavesTheImageOfTheSpanAsPlotDoes) {
    const qsizetype a = rowAt("14:00:25.000");
    const qsizetype b = rowAt("14:01:30.500");
    click(pointAt(timeOf(a)), Qt::LeftButton, Qt::ControlModifier);
    click(pointAt(timeOf(b)), Qt::RightButton, Qt::ControlModifier);
    dialogs.fileToChoose = dir.filePath(QStringLiteral("span.png"));
    window->saveSpanImage();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(u'\n').toStdString();

    const QString plotted = dir.filePath(QStringLiteral("plotted.png"));
    const PlotOutcome outcome =
        plotLog({logPath(), plotted, timeOption(timeOf(a)), timeOption(timeOf(b)), {}});
    ASSERT_EQ(outcome.exitCode, kPlotWritten) << outcome.message.toStdString();
    const QImage saved(dialogs.fileToChoose);
    EXPECT_EQ(saved.size(), QSize(1600, 900));
    EXPECT_EQ(saved, QImage(plotted));
}

// Previous and Next (P and N) set A and B on an event's start and end, and centre it
// without changing the zoom, or show it with a tenth of its length on either side when it
// is wider than the view.
TEST_F(ViewerSpanTest, StepsThroughTheEvents) {
    auto* events = window->findChild<QTreeWidget*>();
    ASSERT_NE(events, nullptr);
    ASSERT_EQ(events->topLevelItemCount(), 2);
    const auto view = [&] { return plot->viewToMs() - plot->viewFromMs(); };
    const auto middle = [&] { return (plot->viewFromMs() + plot->viewToMs()) / 2; };
    const auto expectEvent = [&](int line, qsizetype startRow, qsizetype endRow) {
        EXPECT_EQ(events->indexOfTopLevelItem(events->currentItem()), line);
        EXPECT_EQ(cursorRow(SpanCursor::A), startRow);
        EXPECT_EQ(cursorRow(SpanCursor::B), endRow);
    };
    const qsizetype firstStart = rowAt("14:00:31.000");
    const qsizetype firstEnd = rowAt("14:00:32.000");
    const qsizetype secondStart = rowAt("14:01:02.000");
    const qsizetype secondEnd = rowAt("14:01:22.000");

    const qint64 wholeView = view();
    QTest::keyClick(plot, Qt::Key_N);
    expectEvent(0, firstStart, firstEnd);
    EXPECT_EQ(view(), wholeView);
    EXPECT_NEAR(middle(), timeOf(firstStart) + 500, 1);
    EXPECT_TRUE(readout->toPlainText().contains(QStringLiteral("\nEvents started\t1\n")))
        << readout->toPlainText().toStdString();

    window->findChild<QToolButton*>(QStringLiteral("nextEvent"))->click();
    expectEvent(1, secondStart, secondEnd);
    EXPECT_EQ(view(), wholeView);
    EXPECT_NEAR(middle(), timeOf(secondStart) + 10'000, 1);
    QTest::keyClick(plot, Qt::Key_N); // no event after the last
    expectEvent(1, secondStart, secondEnd);

    // Zoomed in to less than the second event: the first is centred at that zoom, the
    // second shown whole.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(plot, Qt::Key_Plus);
    const qint64 zoomed = view();
    ASSERT_LT(zoomed, 20'000);
    QTest::keyClick(plot, Qt::Key_P);
    expectEvent(0, firstStart, firstEnd);
    EXPECT_EQ(view(), zoomed);
    EXPECT_NEAR(middle(), timeOf(firstStart) + 500, 1);
    QTest::keyClick(plot, Qt::Key_P); // none before the first
    expectEvent(0, firstStart, firstEnd);
    QTest::keyClick(plot, Qt::Key_N);
    expectEvent(1, secondStart, secondEnd);
    EXPECT_EQ(plot->viewFromMs(), timeOf(secondStart) - 2'000);
    EXPECT_EQ(plot->viewToMs(), timeOf(secondEnd) + 2'000);
}

// The readout is text to select and copy, with the keys a text has, while Ctrl+C on the plot
// still copies the image.
TEST_F(ViewerSpanTest, TheReadoutCopiesAsText) {
    click(pointAt(timeOf(rowAt("14:00:10.000"))), Qt::LeftButton, Qt::ControlModifier);
    click(pointAt(timeOf(rowAt("14:00:50.000"))), Qt::RightButton, Qt::ControlModifier);
    QGuiApplication::clipboard()->clear();
    readout->setFocus();
    QTest::keyClick(readout, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(readout, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), readout->toPlainText());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("A\t")));

    QGuiApplication::clipboard()->clear();
    plot->setFocus();
    QTest::keyClick(plot, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), plot->size());
}

} // namespace
