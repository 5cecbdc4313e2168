/*
 * Checks the window's right-click menus: which entries each panel offers in each view, that real
 * context-menu events open them, and what copying, logging, image saving, CSV export and the
 * keyboard shortcuts produce. The Menus fixture works on a window whose dialogs are answered by a
 * fake, and feeds it frames directly with deliver. Before triggering an entry, a test sets the
 * fake's file to choose, then reads back its suggested names, filters and errors. MenuLogging runs
 * against the simulated meter instead, so its checks wait until readings arrive rather than
 * delivering frames. contextMenu hands back an owned QMenu, or null where a control has none.
 */
#include "log/reading_log.h"
#include "run/run_controller.h"
#include "run/window_messages.h"
#include "ui/segment_display.h"
#include "ui/trend_chart.h"

#include "common/fake_dialogs.h"
#include "common/frames.h"
#include "common/meter_fixture.h"
#include "common/wait.h"
#include "common/window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>

#include <functional>

namespace {

using View = MainWindow::View;
using Button = MainWindow::Button;

// The entries of a menu as a user reads them: no separators, no mnemonics, no key text.
QStringList entries(const QMenu* menu) {
    QStringList texts;
    // A null menu gives an empty list, so a control without a menu compares equal to an empty
    // expected list, as the view table below relies on.
    if (menu == nullptr)
        return texts;
    for (const QAction* action : menu->actions()) {
        // Only the text before the first tab is kept, so for example "&Copy reading\tCtrl+C"
        // becomes "Copy reading".
        if (!action->isSeparator())
            texts.append(action->text().remove(u'&').section(u'\t', 0, 0));
    }
    return texts;
}

// Matches with the same normalisation as entries. When nothing matches it records a non-fatal
// failure and returns null, so callers must check the result before use.
QAction* entry(const QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text().remove(u'&').section(u'\t', 0, 0) == text)
            return action;
    }
    ADD_FAILURE() << "no entry " << text.toStdString() << " in the menu";
    return nullptr;
}

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same
// here.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets HOME, with no folders of the user's own configured, for the length of a test, so
// that the folder a dialog suggests is known.
class ScopedHome {
public:
    // The old values are saved before anything changes. hadConfig_ tells an unset XDG_CONFIG_HOME
    // apart from one that is set but empty.
    explicit ScopedHome(const QString& home)
        : home_(qgetenv("HOME")), config_(qgetenv("XDG_CONFIG_HOME")),
          hadConfig_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
        qputenv("HOME", home.toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
    }
    // XDG_CONFIG_HOME is put back only if it was set before; otherwise it stays unset, as the
    // constructor left it.
    ~ScopedHome() {
        qputenv("HOME", home_);
        if (hadConfig_)
            qputenv("XDG_CONFIG_HOME", config_);
    }

private:
    QByteArray home_;
    QByteArray config_;
    bool hadConfig_;
};

// A window whose dialogs a test answers, loaded as the program loads it.
class Menus : public DialogWindowTest {
protected:
    void SetUp() override {
        DialogWindowTest::SetUp();
        // Every file path and fake home comes from dir, so a directory that failed to be created
        // stops the test here.
        ASSERT_TRUE(dir.isValid());
    }

    void showReading(int value, int flags) { deliver(readingFrame(value, flags)); }

    // History, with these records downloaded to the end.
    void downloadRecords() {
        window->showHistory();
        // Two records and the end marker arrive in one delivery, so the download has ended when
        // this returns, and entries such as Export CSV are enabled.
        deliver(recordFrame(1, 1234, 0x22) + recordFrame(2, 57, 0x59) + endOfRecords());
    }

    QWidget* readingPanel() const { return window->panel(View::Current); }
    QWidget* curveChart() const { return window->panel(View::Curve); }
    QTextEdit* recordList() const { return qobject_cast<QTextEdit*>(window->panel(View::History)); }
    // The display inside the reading panel, which paints the segments.
    SegmentDisplay* display() const { return readingPanel()->findChild<SegmentDisplay*>(); }

    // Picks an entry of the menu the control's right-click opens.
    void choose(QWidget* control, const QString& text) {
        // The ASSERTs below return only from choose, not from the calling test, which goes on
        // after a failure.
        const std::unique_ptr<QMenu> menu = window->contextMenu(control);
        ASSERT_NE(menu, nullptr);
        QAction* action = entry(menu.get(), text);
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled()) << text.toStdString();
        action->trigger();
    }

    // The window on screen and active, so that its shortcuts work.
    void showActive() {
        window->show();
        window->activateWindow();
        // Keyboard shortcuts reach the window only once it is active, so tests that press keys
        // wait for this first.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Root for the test's files and fake homes; it is removed with the fixture.
    QTemporaryDir dir;
};

TEST_F(Menus, EachPanelOffersItsOwnMenuInItsViewOnly) {
    // Each case gives the expected entries for the four controls in one view. In Current, the
    // reading panel and its display share one menu; in the other views, every control but the one
    // for that view has none.
    const QStringList reading = {"Copy reading", "Start logging…", "Set limit…",    "No limit",
                                 "Summary…",     "Open log…",      "View this log", "Inspection…"};
    const QStringList curve = {"Save image…", "Copy image"};
    const QStringList records = {"Export CSV…", "Copy page", "Inspection…", "Copy", "Select All"};
    struct Case {
        const char* view;
        std::function<void()> open;
        QStringList panel, display, chart, list;
    };
    const Case cases[] = {
        {"Current", [&] { window->showCurrent(); }, reading, reading, {}, {}},
        {"Curve", [&] { window->showCurve(); }, {}, {}, curve, {}},
        {"History", [&] { window->showHistory(); }, {}, {}, {}, records},
    };
    // display() is used in every case, so a missing display is caught once before the loop.
    ASSERT_NE(display(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        c.open();
        EXPECT_EQ(entries(window->contextMenu(readingPanel()).get()), c.panel);
        EXPECT_EQ(entries(window->contextMenu(display()).get()), c.display);
        EXPECT_EQ(entries(window->contextMenu(curveChart()).get()), c.chart);
        EXPECT_EQ(entries(window->contextMenu(recordList()).get()), c.list);
    }
    // Controls outside the three panels have no menu: the buttons, the status box.
    const QLabel* linkState = nullptr;
    // The link-state label is found by its text; if more than one label matches, the last one is
    // used.
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (label->text() == window->linkStateText())
            linkState = label;
    }
    ASSERT_NE(linkState, nullptr);
    EXPECT_EQ(window->contextMenu(window->button(Button::Current)), nullptr);
    // The label's parent is the status box, which must also have no menu.
    EXPECT_EQ(window->contextMenu(linkState->parentWidget()), nullptr);
    EXPECT_EQ(window->contextMenu(nullptr), nullptr);
    // The view buttons say where the menus are.
    for (Button view : {Button::Current, Button::Curve, Button::History}) {
        const QPushButton* button = window->button(view);
        EXPECT_TRUE(button->toolTip().contains("Right-click")) << button->text().toStdString();
    }
}

TEST_F(Menus, ARightClickOrTheMenuKeyAnywhereOnAPanelOpensItsMenu) {
    showActive();
    // Each event goes where the system would deliver it: the control under the pointer, or
    // the one with the focus for the menu key.
    struct Case {
        const char* control;
        std::function<void()> open;
        std::function<QWidget*()> target;
        QContextMenuEvent::Reason reason;
        QString firstEntry;
    };
    // Mouse events go to a scroll area's viewport, while the menu key goes to the focused view
    // itself, so the cases below pick one or the other.
    const auto chartView = [&] { return curveChart()->findChild<QGraphicsView*>(); };
    // The unit label is found by matching its text with the display's unitText; null if none
    // matches, which fails the case.
    const auto unitLabel = [&]() -> QWidget* {
        for (QLabel* label : display()->findChildren<QLabel*>()) {
            if (label->text() == display()->unitText())
                return label;
        }
        return nullptr;
    };
    const Case cases[] = {
        {"the segments of the display", [&] { window->showCurrent(); },
         [&]() -> QWidget* { return display(); }, QContextMenuEvent::Mouse, "Copy reading"},
        {"the unit label", [&] { window->showCurrent(); }, unitLabel, QContextMenuEvent::Mouse,
         "Copy reading"},
        {"the curve", [&] { window->showCurve(); }, [&] { return chartView()->viewport(); },
         QContextMenuEvent::Mouse, "Save image…"},
        {"the curve by key", [&] { window->showCurve(); },
         [&]() -> QWidget* { return chartView(); }, QContextMenuEvent::Keyboard, "Save image…"},
        {"the record list", [&] { window->showHistory(); },
         [&] { return recordList()->viewport(); }, QContextMenuEvent::Mouse, "Export CSV…"},
        {"the record list by key", [&] { window->showHistory(); },
         [&]() -> QWidget* { return recordList(); }, QContextMenuEvent::Keyboard, "Export CSV…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        c.open();
        QWidget* target = c.target();
        ASSERT_NE(target, nullptr);
        QStringList shown;
        // The menu runs its own loop; read it and close it from within.
        QTimer::singleShot(0, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                shown = entries(menu);
                menu->close();
            }
        });
        const QPoint pos = target->rect().center();
        // The event is placed at the centre of the target, with the global position mapped from
        // it, as the system would report a click there.
        QContextMenuEvent event(c.reason, pos, target->mapToGlobal(pos));
        QApplication::sendEvent(target, &event);
        // An empty list means no popup opened at all, so the entry check below would be
        // meaningless.
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.constFirst(), c.firstEntry);
    }
}

TEST_F(Menus, CopyReadingCopiesTheShownReadingAsTheLogWritesIt) {
    struct Case {
        int value;
        int flags;
        const char* copied;
    };
    // Each case pairs a value and flags with the text expected on the clipboard. The expected
    // texts cover decimals, a negative sign, AC and DC, "OL", a reading with no digits ("mA AC")
    // and readings with no unit.
    const Case cases[] = {
        {1234, 0x62, "12.34 mA DC"}, {57, 0x19, "-5.7 A AC"},  {5, 0x23, "0.005 mA AC"},
        {10000, 0x22, "OL mA AC"},   {10000, 0x51, "OL A DC"}, {12000, 0x22, "mA AC"},
        {1234, 0x02, "12.34 AC"},    {3, 0x4A, "-0.03 DC"},    {8, 0x10, "8 A AC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copied);
        // Clearing first means a case that copied nothing cannot pass on the previous case's text.
        QGuiApplication::clipboard()->clear();
        showReading(c.value, c.flags);
        choose(readingPanel(), "Copy reading");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
    }
    // Opening the Current view shows 0 with the latest flags until the next reading: that
    // is what is copied.
    showReading(1234, 0x6A);
    window->showCurrent();
    choose(readingPanel(), "Copy reading");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "-0.00 mA DC");
}

TEST_F(Menus, StartLoggingSuggestsATimedNameInTheDocumentsFolder) {
    struct Case {
        const char* home;
        bool documents;
        const char* folder;
    };
    // With a Documents folder the suggestion goes there; without one it falls back to the home
    // folder itself.
    const Case cases[] = {{"with", true, "with/Documents"}, {"without", false, "without"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home);
        const QString home = dir.filePath(c.home);
        ASSERT_TRUE(QDir().mkpath(c.documents ? home + "/Documents" : home));
        const ScopedHome scopedHome(home);
        // Cleared per case so that the size check counts only this case's dialog.
        dialogs->suggestedNames.clear();
        choose(readingPanel(), "Start logging…"); // cancelled: the fake chooses no file
        ASSERT_EQ(dialogs->suggestedNames.size(), 1);
        const QFileInfo suggested(dialogs->suggestedNames.constFirst());
        EXPECT_EQ(suggested.absolutePath(), dir.filePath(c.folder));
        // The timed name follows the pattern shown: "galvora-", eight digits, a dash, six digits,
        // ".csv".
        EXPECT_TRUE(QRegularExpression("^galvora-\\d{8}-\\d{6}\\.csv$")
                        .match(suggested.fileName())
                        .hasMatch())
            << suggested.fileName().toStdString();
        EXPECT_EQ(dialogs->selectedFilter, "CSV (*.csv)");
    }
    // The fake chose no file in either case, so no log is open and the title is unchanged.
    EXPECT_FALSE(log().isOpen());
    EXPECT_EQ(window->windowTitle(), "Galvora");
}

TEST_F(Menus, ALogThatCannotStartFromTheMenuSaysSoOnceAndTheDisplayGoesOn) {
    dialogs->fileToChoose = dir.filePath("missing/shift.csv");
    choose(readingPanel(), "Start logging…");
    ASSERT_EQ(dialogs->errors.size(), 1);
    EXPECT_TRUE(dialogs->errors[0].contains("shift.csv")) << dialogs->errors[0].toStdString();
    EXPECT_EQ(window->windowTitle(), "Galvora");
    // The second entry still offers to start, not to stop, because the log never opened.
    EXPECT_EQ(entries(window->contextMenu(readingPanel()).get()).value(1), "Start logging…");
    showReading(1234, 0x62);
    EXPECT_EQ(window->shownReadingText(), "12.34 mA DC");
}

TEST_F(Menus, ALogStartedFromTheCommandLineIsStoppedFromTheMenu) {
    CommandLine line;
    line.logPath = dir.filePath("shift.csv");
    WindowMessages messages(*window);
    // RunController opens the log named on the command line when it starts, which is what sets the
    // title checked below.
    RunController run(link(), records(), log(), messages, line);
    ASSERT_TRUE(run.start());
    EXPECT_EQ(window->windowTitle(), "Galvora — logging to shift.csv");
    showReading(1234, 0x62);
    choose(readingPanel(), "Stop logging");
    EXPECT_FALSE(log().isOpen());
    EXPECT_EQ(window->windowTitle(), "Galvora");
    // Readings after the stop are not logged.
    showReading(99, 0x62);
    // Read after the stop and the reading of 99, so the file must hold nothing from that reading.
    const QByteArray log = fileBytes(line.logPath);
    EXPECT_TRUE(log.contains(",12.34,mA,DC,0.01234,ok\r\n")) << log.toStdString();
    // The stop row has empty reading fields and ends the file, so the 99 reading was not added.
    EXPECT_TRUE(log.endsWith(",,,,,stop\r\n")) << log.toStdString();
}

TEST_F(Menus, SaveImageWritesThePngOfTheCurveAtItsSize) {
    window->showCurve();
    // Five readings, 0 to 400, give the chart a line to draw.
    for (int i = 0; i < 5; ++i)
        showReading(100 * i, 0x22);
    dialogs->fileToChoose = dir.filePath("curve.png");
    choose(curveChart(), "Save image…");
    EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('\n').toStdString();
    EXPECT_TRUE(QRegularExpression("^galvora-curve-\\d{8}-\\d{6}\\.png$")
                    .match(QFileInfo(dialogs->suggestedNames.value(0)).fileName())
                    .hasMatch());
    EXPECT_EQ(dialogs->offeredFilters, QStringList{"PNG image (*.png)"});
    const QByteArray png = fileBytes(dialogs->fileToChoose);
    EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    const QImage image(dialogs->fileToChoose);
    ASSERT_FALSE(image.isNull());
    // The expected size is in device pixels: a 400 by 300 chart at a ratio of 2 gives 800 by 600.
    const QSize chartSize = curveChart()->size() * curveChart()->devicePixelRatio();
    EXPECT_EQ(image.size(), chartSize);
    // Not a blank picture: the chart's background and its line differ.
    EXPECT_GT(image.convertToFormat(QImage::Format_Indexed8).colorCount(), 2);

    choose(curveChart(), "Copy image");
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), chartSize);

    // A folder that cannot be written to gives one message and no file.
    dialogs->fileToChoose = dir.filePath("missing/curve.png");
    choose(curveChart(), "Save image…");
    // The earlier save and copy raised no errors, so the one error here comes from the unwritable
    // folder.
    ASSERT_EQ(dialogs->errors.size(), 1);
    EXPECT_TRUE(dialogs->errors[0].contains("curve.png")) << dialogs->errors[0].toStdString();
    EXPECT_FALSE(QFile::exists(dialogs->fileToChoose));
}

TEST_F(Menus, ExportCsvWritesWhatSaveAsCsvWritesOnceTheDownloadHasEnded) {
    window->showHistory();
    {
        // Still downloading: the records are not complete yet.
        const std::unique_ptr<QMenu> menu = window->contextMenu(recordList());
        // The entry stays disabled until the end-of-records frame arrives.
        EXPECT_FALSE(entry(menu.get(), "Export CSV…")->isEnabled());
    }
    downloadRecords();
    dialogs->fileToChoose = dir.filePath("exported.csv");
    choose(recordList(), "Export CSV…");
    // saveRecords writes the same records to a second file, so the two outputs can be compared
    // byte for byte.
    dialogs->fileToChoose = dir.filePath("saved.csv");
    window->saveRecords();
    const QByteArray exported = fileBytes(dir.filePath("exported.csv"));
    EXPECT_TRUE(exported.startsWith("record,reading,unit,mode,amperes\r\n"))
        << exported.toStdString();
    EXPECT_TRUE(exported.contains("\r\n1,12.34,mA,AC,0.01234\r\n")) << exported.toStdString();
    EXPECT_EQ(exported, fileBytes(dir.filePath("saved.csv")));
    EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('\n').toStdString();
}

TEST_F(Menus, CopyPageCopiesTheListedPageWithTheSystemsLineEnds) {
    downloadRecords();
    choose(recordList(), "Copy page");
    QString expected = window->pageText();
    // The page text uses CRLF; the clipboard is expected to hold LF line ends only.
    expected.replace("\r\n", "\n");
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(copied, expected);
    EXPECT_TRUE(copied.contains("NO.01")) << copied.toStdString();
    EXPECT_FALSE(copied.contains(u'\r'));
}

TEST_F(Menus, ShortcutsActOnlyWhereTheyApply) {
    showActive();
    // Keys go to the window as a whole, and pending events are processed so the shortcut's effect
    // is visible before checking.
    const auto press = [&](const QKeySequence& keys) {
        QTest::keySequence(window.get(), keys);
        QCoreApplication::processEvents();
    };
    const QKeySequence copy(QKeySequence::Copy);
    const QKeySequence save(QKeySequence::Save);
    const QKeySequence print(QKeySequence::Print);
    const QKeySequence logging(Qt::CTRL | Qt::Key_L);

    // Copy: the reading while the Current view is up, nothing in the other views.
    showReading(1234, 0x62);
    QGuiApplication::clipboard()->setText("untouched");
    window->showCurve();
    press(copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "untouched");
    window->showCurrent();
    // Opening the Current view resets the shown value to 0, so a reading is delivered again before
    // copying.
    showReading(1234, 0x62);
    press(copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "12.34 mA DC");

    // Save and Print: only while their buttons are enabled (the fake cancels both).
    press(save);
    press(print);
    // Before the download Save and Print are disabled, so neither dialog was opened.
    EXPECT_TRUE(dialogs->suggestedNames.isEmpty());
    EXPECT_EQ(dialogs->printerDialogs, 0);
    downloadRecords();
    ASSERT_TRUE(window->button(Button::Save)->isEnabled());
    press(save);
    press(print);
    EXPECT_EQ(dialogs->suggestedNames.size(), 1);
    EXPECT_EQ(dialogs->printerDialogs, 1);

    // Logging starts and stops in any view.
    dialogs->fileToChoose = dir.filePath("keys.csv");
    // The same key toggles logging: it starts here in Current and stops below in Curve.
    press(logging);
    EXPECT_EQ(window->windowTitle(), "Galvora — logging to keys.csv");
    window->showCurve();
    press(logging);
    EXPECT_EQ(window->windowTitle(), "Galvora");
    EXPECT_FALSE(log().isOpen());
}

// Where the reading is not shown, the copy key belongs to the focused control: in the record
// list it copies the selection, as in any text box.
TEST_F(Menus, CtrlCInTheRecordListCopiesTheSelection) {
    showActive();
    downloadRecords();
    recordList()->setFocus();
    QTextCursor cursor = recordList()->textCursor();
    cursor.movePosition(QTextCursor::Start);
    // Down from the start moves to the second line, the first record's line; the selection runs to
    // its end.
    cursor.movePosition(QTextCursor::Down);
    cursor.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
    recordList()->setTextCursor(cursor);
    const QString selected = cursor.selectedText();
    ASSERT_TRUE(selected.contains("NO.01")) << selected.toStdString();
    QGuiApplication::clipboard()->setText("untouched");
    // The key goes to the record list directly, so its own copy handles it rather than the
    // window's shortcut.
    QTest::keySequence(recordList(), QKeySequence::Copy);
    QCoreApplication::processEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), selected);
}

// The reading log from the menu, fed by the simulated meter.
class MenuLogging : public MeterTest {
protected:
    void SetUp() override {
        MeterTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        auto fake = std::make_unique<FakeDialogs>();
        // The window takes ownership of the fake; the raw pointer stays valid as long as the
        // window does.
        dialogs = fake.get();
        window->setDialogs(std::move(fake));
    }

    QAction* loggingEntry(const QString& text) {
        // The menu is kept in the fixture because it owns its actions; a temporary menu would
        // delete the returned action.
        menu = window->contextMenu(window->panel(MainWindow::View::Current));
        return menu ? entry(menu.get(), text) : nullptr;
    }

    QTemporaryDir dir;
    FakeDialogs* dialogs = nullptr;
    std::unique_ptr<QMenu> menu;
};

TEST_F(MenuLogging, StartAndStopFromTheMenuLogTheMetersReadingsAndShowInTheTitle) {
    meter.setReading(1234, 0x62);
    run();
    // Waits up to 10 seconds for the link to the simulated meter before anything is logged.
    ASSERT_TRUE(waitUntil([&] { return linked(); }, 10000));
    EXPECT_EQ(window->windowTitle(), "Galvora");

    dialogs->fileToChoose = dir.filePath("leak.csv");
    QAction* start = loggingEntry("Start logging…");
    ASSERT_NE(start, nullptr);
    start->trigger();
    EXPECT_EQ(window->windowTitle(), "Galvora — logging to leak.csv");
    // At least two readings are logged before the value changes, so the file has rows for the
    // first value.
    ASSERT_TRUE(waitUntil([&] { return log().readingsLogged() >= 2; }, 10000));
    meter.setReading(57, 0x59);
    // The new value has been logged once its row appears in the file.
    ASSERT_TRUE(waitUntil(
        [&] { return fileBytes(dialogs->fileToChoose).contains(",-5.7,A,DC,-5.7,ok\r\n"); },
        10000));

    QAction* stop = loggingEntry("Stop logging");
    ASSERT_NE(stop, nullptr);
    stop->trigger();
    EXPECT_EQ(window->windowTitle(), "Galvora");
    EXPECT_FALSE(log().isOpen());

    // Splitting on LF leaves the CR on each row and an empty last element when the file ends with
    // a full row.
    const QList<QByteArray> rows = fileBytes(dialogs->fileToChoose).split('\n');
    // Seven is the least a complete log can have: header, start, link-up, a reading of each value,
    // stop and the empty tail.
    ASSERT_GE(rows.size(), 7);
    EXPECT_EQ(rows[0], "time,elapsed_s,reading,unit,mode,amperes,status\r");
    // A log started while the meter answers says so right after its start.
    EXPECT_TRUE(rows[1].endsWith(",0.000,,,,,start\r")) << rows[1].toStdString();
    EXPECT_TRUE(rows[2].endsWith(",,,,,link-up\r")) << rows[2].toStdString();
    EXPECT_TRUE(rows[3].endsWith(",12.34,mA,DC,0.01234,ok\r")) << rows[3].toStdString();
    EXPECT_TRUE(rows[rows.size() - 2].endsWith(",,,,,stop\r")) << rows.join('\n').toStdString();
    EXPECT_TRUE(rows.last().isEmpty()); // the file ends with a whole row
    EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('\n').toStdString();

    // The display goes on, and no row is added once the log has stopped.
    const QByteArray logged = fileBytes(dialogs->fileToChoose);
    meter.setReading(4321, 0x62);
    // Waiting for the display to show the new value proves the meter's reading reached the window
    // before the file is compared.
    ASSERT_TRUE(waitUntil([&] { return window->shownReadingText() == "43.21 mA DC"; }, 10000));
    EXPECT_EQ(fileBytes(dialogs->fileToChoose), logged);
}

} // namespace
