// Scripted sessions on a test clock, recorded as golden files: every request with the tick
// it was sent on, what the window shows after every tick with work and every click (the lit
// segments, the captions, the lamp, the listed page), and the files that Save, Export CSV
// and the reading log write. The same sessions must reproduce them exactly, whatever the
// code inside is moved to.

#include "app/meter_session.h"
#include "log/reading_log.h"
#include "meter/meter_link.h"
#include "meter/timing.h"
#include "records/record_book.h"
#include "ui/main_window.h"
#include "ui/segment_display.h"
#include "ui/trend_chart.h"

#include "common/fake_dialogs.h"
#include "common/scripted_meter.h"
#include "golden.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The window as the program runs it, on the tick driver that wakes only for ticks with
// work, against the scripted meter; a line for every tick that sent something, acted on a
// reply or changed what is shown, and for every click.
class GoldenSession {
public:
    GoldenSession(const std::vector<std::pair<int, const char*>>& clicks, QString folder)
        : script_(clicks), folder_(std::move(folder)) {
        EXPECT_FALSE(device_.path().isEmpty());
        session_ = MeterSession::withPorts({device_.path()}, false);
        window_ = std::make_unique<MainWindow>(link(), session_->records(), session_->log());
        auto dialogs = std::make_unique<FakeDialogs>();
        dialogs_ = dialogs.get();
        window_->setDialogs(std::move(dialogs));
        link().setTickClock([this] { return clockNs_; });
        window_->load();
        link().scanPorts();
    }

    QByteArray run(int lastTick) {
        trace_.append(QStringLiteral("start"));
        showChanges(shown());
        runOnTestClock(
            link(), script_, clockNs_, lastTick, [this](int tick) { observe(tick); },
            [this](int tick) { stepsAfter(tick); });
        EXPECT_TRUE(dialogs_->errors.isEmpty()) << dialogs_->errors.join('\n').toStdString();
        return (trace_.join(u'\n') + u'\n').toUtf8();
    }

private:
    void observe(int tick) {
        const QString sent = requests(tick);
        const FrameReceiver& receiver = link().receiver();
        const qint64 taken =
            receiver.receivedFrames() - receiver.queuedFrames() - receiver.droppedFrames();
        const QString now = shown();
        if (sent.isEmpty() && taken == taken_ && now == shown_)
            return;
        trace_.append(
            QStringLiteral("tick %1 sent [%2] took %3").arg(tick).arg(sent).arg(taken - taken_));
        showChanges(now);
        taken_ = taken;
    }

    void stepsAfter(int tick) {
        for (const Step& step : script_.takeAfter(tick)) {
            if (!step.click) {
                link().takeReceivedBytes(step.bytes);
                continue;
            }
            const QString click = QString::fromLatin1(step.click);
            act(click);
            trace_.append(
                QStringLiteral("after tick %1 %2 sent [%3]").arg(tick).arg(click, requests(tick)));
            showChanges(shown());
        }
    }

    // What is shown, on a line of its own whenever it changes.
    void showChanges(const QString& now) {
        if (now != shown_)
            trace_.append(QStringLiteral("  shows ") + now);
        shown_ = now;
    }

    // A click, or a file chosen in a dialog ("Save records.txt").
    void act(const QString& click) {
        const QString file = click.section(u' ', 1);
        dialogs_->fileToChoose = QDir(folder_).filePath(file);
        if (click == QLatin1String("Current"))
            window_->showCurrent();
        else if (click == QLatin1String("Curve"))
            window_->showCurve();
        else if (click == QLatin1String("History"))
            window_->showHistory();
        else if (click == QLatin1String("Delete"))
            window_->deleteRecords();
        else if (click == QLatin1String("Next"))
            session_->records().showNextPage();
        else if (click == QLatin1String("Back"))
            session_->records().showPreviousPage();
        else if (click.startsWith(QLatin1String("Save ")))
            window_->saveRecords();
        else if (click.startsWith(QLatin1String("Export ")))
            window_->exportRecordsCsv();
        else if (click.startsWith(QLatin1String("Log ")))
            window_->startLogging(dialogs_->fileToChoose);
        else if (click == QLatin1String("Stop log"))
            window_->stopLogging();
        else
            ADD_FAILURE() << "no such click: " << click.toStdString();
    }

    // The requests written since the last look, and the meter's answers to them scheduled.
    QString requests(int tick) {
        return script_.requestsSent(tick, device_.takeWritten(link().bytesSent()));
    }

    // What the window shows: the lamp, the link, the view, the display's lit segments (a
    // bit per segment, positions left to right, segments a to g), the decimal points, the
    // minus bar, the unit and mode, the curve's title and newest sample, the record
    // status, the buttons that may be used, the caption and the listed page.
    QString shown() const {
        const SegmentDisplay& display = window_->display();
        quint32 segments = 0;
        for (int p = 0; p < 4; ++p) {
            for (quint8 bit :
                 {kSegmentA, kSegmentB, kSegmentC, kSegmentD, kSegmentE, kSegmentF, kSegmentG})
                segments = segments << 1 | ((display.litSegments(p) & bit) ? 1 : 0);
        }
        QString points;
        for (int k = 0; k < 3; ++k)
            points += display.litPoint() == k ? u'.' : u'_';
        const MainWindow::View view = window_->view();
        const char* viewName = view == MainWindow::View::Current   ? "Current"
                               : view == MainWindow::View::History ? "History"
                                                                   : "Curve";
        const TrendSample newest = window_->trendChart().samples()[0];
        QString buttons;
        for (MainWindow::Button button :
             {MainWindow::Button::Delete, MainWindow::Button::Save, MainWindow::Button::Print})
            buttons += window_->button(button)->isEnabled() ? u'1' : u'0';
        QString page = window_->pageText();
        page.replace(QLatin1String("\r\n"), QLatin1String("|"));
        const MainWindow::Lamp lamp = window_->lamp();
        const char* lampColour = lamp == MainWindow::Lamp::Green   ? "green"
                                 : lamp == MainWindow::Lamp::Black ? "black"
                                                                   : "unlit";
        return QStringLiteral("lamp %1 link %2 view %3 display %4 %5 %6%7 %8 chart '%9' %10 "
                              "records '%11' '%12' buttons %13 caption '%14' page '%15'")
            .arg(QLatin1String(lampColour))
            .arg(window_->linkStateText(), QLatin1String(viewName))
            .arg(segments, 7, 16, QLatin1Char('0'))
            .arg(points)
            .arg(display.minusShown() ? QLatin1String("-") : QLatin1String(""), display.unitText(),
                 display.modeText())
            .arg(window_->trendChart().titleText())
            .arg(newest ? QString::number(*newest) : QStringLiteral("empty"))
            .arg(window_->recordStatusText(), window_->recordCountText(), buttons,
                 window_->windowTitle(), page);
    }

    MeterLink& link() const { return session_->link(); }

    SinkDevice device_;
    Script script_;
    QString folder_;
    std::unique_ptr<MeterSession> session_;
    std::unique_ptr<MainWindow> window_;
    FakeDialogs* dialogs_ = nullptr;
    qint64 clockNs_ = 1'000'000'000'000;
    qint64 taken_ = 0;
    QString shown_;
    QStringList trace_;
};

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

// The long session of the idle-tick driver: the views in turn, a download of records with a
// gap, a record without a slot and a frame cut across ticks, a meter that falls silent and
// comes back.
TEST(GoldenSession, TheLongSessionShowsAndSendsWhatItDidBefore) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    GoldenSession session(Script::longSessionClicks(), dir.path());
    expectGolden(QStringLiteral("session-long.txt"), session.run(12000));
}

// A download paged through, saved as text and CSV, exported, deleted, with the reading log
// running around it.
TEST(GoldenSession, ADownloadPagedSavedAndDeletedWithALogRunning) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    GoldenSession session({{40, "Log readings.csv"},
                           {150, "Curve"},
                           {400, "History"},
                           {700, "Next"},
                           {720, "Next"},
                           {740, "Back"},
                           {760, "Back"},
                           {800, "Save records.txt"},
                           {810, "Save records.csv"},
                           {820, "Export exported.csv"},
                           {900, "Delete"},
                           {910, "Save deleted.txt"},
                           {1000, "Current"},
                           {1400, "Stop log"}},
                          dir.path());
    expectGolden(QStringLiteral("session-records.txt"), session.run(1500));
    expectGolden(QStringLiteral("records-report.txt"), fileBytes(dir.filePath("records.txt")));
    expectGolden(QStringLiteral("records.csv"), fileBytes(dir.filePath("records.csv")));
    expectGolden(QStringLiteral("records-exported.csv"), fileBytes(dir.filePath("exported.csv")));
    expectGolden(QStringLiteral("records-deleted.txt"), fileBytes(dir.filePath("deleted.txt")));
    expectGolden(QStringLiteral("session-records-log.csv"),
                 maskedLogTimes(fileBytes(dir.filePath("readings.csv"))));
}

} // namespace
