// Scripted sessions on a test clock, recorded as golden files: every request with the time
// it was sent at, what the window shows after every wake of the link and every click (the lit
// segments, the captions, the lamp, the listed page), and the files that Save, Export CSV
// and the reading log write. The same sessions must reproduce them exactly, whatever the
// code inside is moved to.
//
// A line's "tick" is its time on the test clock since the link started, in slots of 10 ms:
// "tick 52" is 520 ms.

#include "log/reading_log.h"
#include "meter/meter_link.h"
#include "records/record_book.h"
#include "run/meter_session.h"
#include "ui/main_window.h"
#include "ui/segment_display.h"
#include "ui/trend_chart.h"

#include "common/fake_dialogs.h"
#include "common/scripted_meter.h"
#include "golden.h"

#include <QDir>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The window as the program runs it, on the test clock, against the scripted meter; a line
// for every wake of the link that sent something, acted on a reply or changed what is shown,
// and for every click.
class GoldenSession {
public:
    GoldenSession(const std::vector<std::pair<int, const char*>>& clicks, QString folder)
        : script_(clicks), folder_(std::move(folder)) {
        auto clock = std::make_unique<TestClock>();
        auto transport = std::make_unique<ScriptedTransport>(*clock);
        clock_ = clock.get();
        transport_ = transport.get();
        session_ = MeterSession::withPorts({QStringLiteral("/dev/ttyMETER")}, false,
                                           std::move(transport), std::move(clock));
        window_ = std::make_unique<MainWindow>(link(), session_->records(), session_->log());
        auto dialogs = std::make_unique<FakeDialogs>();
        dialogs_ = dialogs.get();
        window_->setDialogs(std::move(dialogs));
        listen();
        window_->load();
        link().scanPorts();
    }
    ~GoldenSession() {
        qInstallMessageHandler(previousHandler_);
        QLoggingCategory::setFilterRules(QString());
    }
    GoldenSession(const GoldenSession&) = delete;
    GoldenSession& operator=(const GoldenSession&) = delete;

    QByteArray run(int lastMs) {
        trace_.append(QStringLiteral("start"));
        showChanges(shown());
        link().start();
        runOnTestClock(
            *clock_, script_, lastMs, [this](int ms) { observe(ms); },
            [this](int ms) { stepsAt(ms); });
        EXPECT_TRUE(dialogs_->errors.isEmpty()) << dialogs_->errors.join('\n').toStdString();
        return (trace_.join(u'\n') + u'\n').toUtf8();
    }

private:
    // Counts the replies the link takes, which it tells on its debug log; other messages go
    // where they went before.
    void listen() {
        QLoggingCategory::setFilterRules(QStringLiteral("galvora.link.debug=true"));
        replies_ = &taken_;
        previousHandler_ = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
                if (type == QtDebugMsg && qstrcmp(context.category, "galvora.link") == 0) {
                    if (message.startsWith(QLatin1String("reply ")))
                        ++*replies_;
                } else if (forwardTo_) {
                    forwardTo_(type, context, message);
                }
            });
        forwardTo_ = previousHandler_;
    }

    void observe(int ms) {
        const QString sent = requests(ms);
        const QString now = shown();
        if (sent.isEmpty() && taken_ == 0 && now == shown_)
            return;
        trace_.append(
            QStringLiteral("tick %1 sent [%2] took %3").arg(slots(ms)).arg(sent).arg(taken_));
        showChanges(now);
        taken_ = 0;
    }

    void stepsAt(int ms) {
        for (const Step& step : script_.takeAt(ms)) {
            if (!step.click) {
                transport_->deliver(step.bytes);
                continue;
            }
            const QString click = QString::fromLatin1(step.click);
            act(click);
            trace_.append(QStringLiteral("after tick %1 %2 sent [%3]")
                              .arg(slots(ms))
                              .arg(click, requests(ms)));
            showChanges(shown());
        }
    }

    // A time in slots of 10 ms, as the lines give it.
    static int slots(int ms) { return ms / int(kSlot.count()); }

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
    QString requests(int ms) { return script_.requestsSent(ms, transport_->takeWrites()); }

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

    Script script_;
    QString folder_;
    TestClock* clock_ = nullptr;
    ScriptedTransport* transport_ = nullptr;
    std::unique_ptr<MeterSession> session_;
    std::unique_ptr<MainWindow> window_;
    FakeDialogs* dialogs_ = nullptr;
    int taken_ = 0;
    static inline int* replies_ = nullptr;
    static inline QtMessageHandler forwardTo_ = nullptr;
    QtMessageHandler previousHandler_ = nullptr;
    QString shown_;
    QStringList trace_;
};

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

// The long session: the views in turn, a download of records with a gap, a record without a
// slot and a frame cut across slots, a meter that falls silent and comes back.
TEST(GoldenSession, TheLongSessionShowsAndSendsWhatItDidBefore) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    GoldenSession session(Script::longSessionClicks(), dir.path());
    expectGolden(QStringLiteral("session-long.txt"), session.run(120000));
}

// A download paged through, saved as text and CSV, exported, deleted, with the reading log
// running around it.
TEST(GoldenSession, ADownloadPagedSavedAndDeletedWithALogRunning) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    GoldenSession session({{400, "Log readings.csv"},
                           {1500, "Curve"},
                           {4000, "History"},
                           {7000, "Next"},
                           {7200, "Next"},
                           {7400, "Back"},
                           {7600, "Back"},
                           {8000, "Save records.txt"},
                           {8100, "Save records.csv"},
                           {8200, "Export exported.csv"},
                           {9000, "Delete"},
                           {9100, "Save deleted.txt"},
                           {10000, "Current"},
                           {14000, "Stop log"}},
                          dir.path());
    expectGolden(QStringLiteral("session-records.txt"), session.run(15000));
    expectGolden(QStringLiteral("records-report.txt"), fileBytes(dir.filePath("records.txt")));
    expectGolden(QStringLiteral("records.csv"), fileBytes(dir.filePath("records.csv")));
    expectGolden(QStringLiteral("records-exported.csv"), fileBytes(dir.filePath("exported.csv")));
    expectGolden(QStringLiteral("records-deleted.txt"), fileBytes(dir.filePath("deleted.txt")));
    expectGolden(QStringLiteral("session-records-log.csv"),
                 maskedLogTimes(fileBytes(dir.filePath("readings.csv"))));
}

} // namespace
