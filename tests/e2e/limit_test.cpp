// A leakage limit end to end: galvora run from the command line against the simulated meter,
// and the window fed by the link.

#include "meter_sim.h"
#include "records/record_book.h"
#include "ui/segment_display.h"
#include "ui/trend_chart.h"

#include "common/fake_dialogs.h"
#include "common/file_bytes.h"
#include "common/frames.h"
#include "common/program_run.h"
#include "common/result_check.h"
#include "common/wait.h"
#include "common/window_fixture.h"

#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The fields of every row after the header, the header itself first.
QList<QStringList> csvRows(const QByteArray& bytes) {
    QList<QStringList> rows;
    // Each line is taken to end in \r\n: splitting on '\n' leaves the '\r' on every piece, and
    // chopped(1) drops it. The empty piece after the last newline is skipped. A line without the
    // '\r' would lose its last real character.
    for (const QByteArray& line : bytes.split('\n')) {
        if (!line.isEmpty())
            rows.append(QString::fromUtf8(line.chopped(1)).split(u','));
    }
    return rows;
}

// Every test gets a fresh temporary folder and a started simulated meter. The five live readings
// and three stored records below are what each galvora run talks to.
class LimitRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // A fatal assertion in SetUp stops the test before its body runs, so no test runs galvora
        // without a folder or a meter.
        ASSERT_TRUE(succeeded(meter.start()));
        // 8.99, 9.01, 9.00 mA, OL and 0.5 A, in turn.
        meter.setReadings({{899, 0x22}, {901, 0x22}, {900, 0x22}, {10000, 0x22}, {5, 0x11}});
        // Records as number, value and flags. Record 3 has the same value and flags as the OL
        // reading, yet the records CSV below shows it as 100 mA.
        meter.setRecords({{1, 899, 0x22}, {2, 901, 0x22}, {3, 10000, 0x22}});
    }

    // galvora with the arguments, without a display; its exit code.
    int run(const QStringList& arguments) {
        // exitCode() is read straight after start(), so start() is relied on to return only once
        // the run has ended. Leaving out DISPLAY keeps the process away from any display.
        galvora.start(QStringLiteral(GALVORA_BINARY), arguments,
                      ProgramRun::environmentWithout({"DISPLAY"}));
        return galvora.exitCode();
    }

    QTemporaryDir dir;
    MeterSim meter;
    ProgramRun galvora;
};

// rcd30 gives a 9 mA limit (0.009 A), and a reading passes at or under it: 8.99 pass, 9.01 fail,
// 9.00 pass, OL fail, 0.5 A fail. That is three failures in two excursions: 9.01 on its own, then
// OL followed by 0.5 A.
TEST_F(LimitRun, AHeadlessRunJudgesEveryReadingAndEndsWithCode4WhenOneFailed) {
    const QString log = dir.filePath("shift.csv");
    EXPECT_EQ(run({"--headless", "--port", meter.devicePath(), "--log", log, "--samples", "5",
                   "--limit", "rcd30"}),
              4)
        << galvora.errors().toStdString();
    const QList<QStringList> rows = csvRows(readIfAny(log));
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows[0].join(u','),
              "time,elapsed_s,reading,unit,mode,amperes,status,limit_a,verdict");
    QStringList verdicts;
    for (const QStringList& row : rows.mid(1)) {
        // Nine columns: the seven of a log without a limit, as in the next test, followed by
        // limit_a and verdict.
        ASSERT_EQ(row.size(), 9) << row.join(u',').toStdString();
        // Column 6 is the status. Only reading rows, ok or overload, carry the limit and a
        // verdict, so the OL overload row is judged too, and it fails.
        if (row[6] == "ok" || row[6] == "overload") {
            EXPECT_EQ(row[7], "0.009");
            verdicts.append(row[8]);
        } else {
            // Link, start and stop rows leave both empty.
            EXPECT_EQ(row[7], "");
            EXPECT_EQ(row[8], "");
        }
    }
    EXPECT_EQ(verdicts, (QStringList{"pass", "fail", "pass", "fail", "fail"}));
    EXPECT_TRUE(galvora.errors().contains("galvora: summary: 5 readings"));
    EXPECT_TRUE(galvora.errors().contains("limit 9 mA: 3 failed, 2 excursions"))
        << galvora.errors().toStdString();
}

TEST_F(LimitRun, WithoutALimitTheLogKeepsItsSevenColumnsAndTheRunEndsWithCode0) {
    const QString log = dir.filePath("shift.csv");
    EXPECT_EQ(run({"--headless", "--port", meter.devicePath(), "--log", log, "--samples", "5"}), 0)
        << galvora.errors().toStdString();
    // Every row, the header and event rows included, has exactly seven fields.
    for (const QStringList& row : csvRows(readIfAny(log)))
        EXPECT_EQ(row.size(), 7) << row.join(u',').toStdString();
    EXPECT_TRUE(galvora.errors().contains("galvora: summary: 5 readings, min 8.99 mA AC"))
        << galvora.errors().toStdString();
    // No line of stderr may mention a limit when none was given.
    EXPECT_FALSE(galvora.errors().contains("limit"));

    // A log is continued only with the same columns; the message says what differs.
    EXPECT_EQ(run({"--headless", "--port", meter.devicePath(), "--log", log, "--samples", "1",
                   "--limit", "9mA"}),
              1);
    // The second run points at the seven-column log just written, now with a limit. It is refused
    // with exit code 1 rather than having nine-column rows appended, and the message names the
    // kind of log it found.
    EXPECT_TRUE(galvora.errors().contains("it is a log without a limit"))
        << galvora.errors().toStdString();
}

TEST_F(LimitRun, TheRecordsCsvCarriesTheVerdictsAndTheReportStaysAsItWas) {
    const QString csv = dir.filePath("records.csv");
    ASSERT_EQ(
        run({"--headless", "--port", meter.devicePath(), "--download", csv, "--limit", "9mA"}), 0)
        << galvora.errors().toStdString();
    // Records 1 and 2 sit just under and just over 0.009 A, and record 3, at 0.1 A, fails by far.
    // Every line ends in CRLF.
    EXPECT_EQ(readIfAny(csv), "record,reading,unit,mode,amperes,limit_a,verdict\r\n"
                              "1,8.99,mA,AC,0.00899,0.009,pass\r\n"
                              "2,9.01,mA,AC,0.00901,0.009,fail\r\n"
                              "3,100,mA,AC,0.1,0.009,fail\r\n");
    const QString withLimit = dir.filePath("with.txt");
    const QString without = dir.filePath("without.txt");
    ASSERT_EQ(run({"--headless", "--port", meter.devicePath(), "--download", withLimit, "--limit",
                   "9mA"}),
              0);
    ASSERT_EQ(run({"--headless", "--port", meter.devicePath(), "--download", without}), 0);
    // The downloads made with and without a limit must match byte for byte, so the limit leaves
    // that output untouched.
    EXPECT_EQ(readIfAny(withLimit), readIfAny(without));
}

TEST_F(LimitRun, ABadLimitIsAUsageError) {
    // Each value is refused for a different reason: zero, negative, no unit, not a number, and
    // rcd0. SCOPED_TRACE names the value in any failure.
    for (const char* limit : {"0mA", "-9mA", "9", "nine", "rcd0"}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(run({"--headless", "--port", meter.devicePath(), "--log", "-", "--limit", limit}),
                  2);
        // Exit code 2 and exactly one line of stderr: a usage error prints only the complaint
        // about the bad option.
        EXPECT_EQ(galvora.errors().count('\n'), 1) << galvora.errors().toStdString();
        EXPECT_TRUE(galvora.errors().contains("--limit needs")) << galvora.errors().toStdString();
    }
}

// The window: the digits turn red while the reading shown fails and back when it passes;
// the curve draws the limit, and its negative once a negative current is on it.
class LimitWindow : public DialogWindowTest {
protected:
    // Feeds one reading frame of this value and these flags straight to the window, as the link
    // would, with no meter involved.
    void showReading(int value, int flags) { deliver(readingFrame(value, flags)); }
};

TEST_F(LimitWindow, TheDigitsTurnRedAndBackAndTheCurveDrawsTheLimit) {
    window->show();
    // The caption gains the limit and the event count as soon as a limit is set, before any
    // reading arrives.
    window->setLimit(parseReadingLimit("rcd30"));
    EXPECT_TRUE(window->windowTitle().endsWith(" — limit 9 mA, 0 events"))
        << window->windowTitle().toStdString();
    showReading(899, 0x22);
    EXPECT_FALSE(window->display().alarm());
    // Grabs the window before and after the alarm. The red pixel count and the differing images
    // show that the alarm is drawn, not only flagged.
    const QImage passing = window->grab().toImage();
    showReading(901, 0x22);
    EXPECT_TRUE(window->display().alarm());
    // Lit segments are red now.
    const QImage failing = window->grab().toImage();
    int red = 0;
    for (int y = 0; y < failing.height(); ++y) {
        for (int x = 0; x < failing.width(); ++x)
            red += failing.pixelColor(x, y) == QColor(Qt::red) ? 1 : 0;
    }
    // Only pixels exactly equal to Qt::red are counted.
    EXPECT_GT(red, 1000);
    EXPECT_NE(passing, failing);
    // 9.00 mA equals the limit and passes, which clears the alarm.
    showReading(900, 0x22);
    EXPECT_FALSE(window->display().alarm());
    showReading(10000, 0x22);
    EXPECT_TRUE(window->display().alarm()); // OL fails

    window->showCurve();
    // 5.00 mA is under the limit, yet the value axis reaches at least 0.009, so the limit line
    // stays in view.
    showReading(500, 0x22);
    EXPECT_EQ(window->trendChart().limitLines(), QList<double>{0.009});
    EXPECT_GE(window->trendChart().valueAxisRange().second, 0.009);
    showReading(500, 0x2A); // -5.00 mA: a negative current on the curve
    // Once a negative value is plotted, the mirrored line at -0.009 is added after the positive
    // one, and the axis extends down to it.
    EXPECT_EQ(window->trendChart().limitLines(), (QList<double>{0.009, -0.009}));
    EXPECT_LE(window->trendChart().valueAxisRange().first, -0.009);

    // Clearing the limit removes both lines and returns the caption to the bare program name.
    window->setLimit(std::nullopt);
    EXPECT_TRUE(window->trendChart().limitLines().isEmpty());
    EXPECT_EQ(window->windowTitle(), "Galvora");
}

TEST_F(LimitWindow, TheLimitIsSetAndClearedFromTheReadingsMenu) {
    QList<std::optional<ReadingLimit>> chosen;
    QObject::connect(window.get(), &MainWindow::limitChosen,
                     [&](std::optional<ReadingLimit> limit) { chosen.append(limit); });
    // choose builds a fresh context menu of the current-reading panel on each call and finds
    // entries by their visible text. An ASSERT inside the lambda ends only the lambda, not the
    // test; a missing or disabled entry is still recorded as a failure.
    auto choose = [&](const QString& text) {
        const std::unique_ptr<QMenu> menu =
            window->contextMenu(window->panel(MainWindow::View::Current));
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                ASSERT_TRUE(action->isEnabled()) << text.toStdString();
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no entry " << text.toStdString();
    };
    // The fake dialog answers the next text prompt with this string.
    dialogs->textToGive = QStringLiteral("3.5mA");
    choose("Set limit…");
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0], parseReadingLimit("3.5mA"));
    EXPECT_EQ(window->limit(), parseReadingLimit("3.5mA"));
    // A bad answer says so and changes nothing.
    dialogs->textToGive = QStringLiteral("3.5");
    choose("Set limit…");
    EXPECT_EQ(chosen.size(), 1);
    EXPECT_EQ(dialogs->errors.size(), 1);
    EXPECT_EQ(window->limit(), parseReadingLimit("3.5mA"));
    // No limit emits limitChosen once more, this time with an empty optional.
    choose("No limit");
    EXPECT_EQ(chosen.size(), 2);
    EXPECT_FALSE(window->limit().has_value());

    // With no limit the summary gives plain statistics. The one reading shown since the window
    // started is both the count and the minimum.
    showReading(901, 0x22);
    choose("Summary…");
    ASSERT_EQ(dialogs->notices.size(), 1);
    EXPECT_TRUE(dialogs->notices[0].contains("Since Galvora started: 1 reading, min 9.01 mA AC"))
        << dialogs->notices[0].toStdString();
}

// The caption counts the events so far, the one under way included, and the summary lists
// the last ones, the latest last.
TEST_F(LimitWindow, TheCaptionCountsTheEventsAndTheSummaryListsTheLastOnes) {
    const std::optional<ReadingLimit> limit = parseReadingLimit("rcd30");
    session->setLimit(limit);
    window->setLimit(limit);
    // Each of the kEnded events starts with a failing reading of 9.01 mA + i/100 and ends at the
    // passing 1.00 mA after it. The 15.00 mA reading then opens one more event that is still under
    // way, kEnded + 1 in all.
    constexpr int kEnded = MainWindow::kEventsListed + 2;
    for (int i = 0; i < kEnded; ++i) {
        showReading(901 + i, 0x22);
        showReading(100, 0x22);
    }
    showReading(1500, 0x22);
    EXPECT_TRUE(
        window->windowTitle().endsWith(QStringLiteral(" — limit 9 mA, %1 events").arg(kEnded + 1)))
        << window->windowTitle().toStdString();

    const QStringList lines = window->summaryText().split(u'\n');
    const qsizetype heading = lines.indexOf("The last leakage events, the latest last:");
    ASSERT_GE(heading, 0) << window->summaryText().toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("; %1 events, longest ").arg(kEnded + 1)))
        << lines[0].toStdString();
    // kEventsListed entries hold the last kEnded ended events plus the one under way, which leaves
    // the three oldest unlisted. The first listed is event 4, with peak 901 + 3 → 9.04 mA. The
    // last ended one is event kEnded, with peak 900 + kEnded, written as 9.NN with NN zero-padded
    // to two digits.
    const QStringList listed = lines.mid(heading + 1);
    ASSERT_EQ(listed.size(), MainWindow::kEventsListed);
    // The oldest listed is the fourth event: the 19 latest that ended, then the one under way.
    EXPECT_TRUE(listed.first().contains("peak 9.04 mA AC, ended by pass"))
        << listed.first().toStdString();
    EXPECT_TRUE(listed[listed.size() - 2].contains(
        QStringLiteral("peak 9.%1 mA AC, ended by pass").arg(kEnded, 2, 10, QChar(u'0'))))
        << listed[listed.size() - 2].toStdString();
    EXPECT_TRUE(listed.last().endsWith("peak 15.00 mA AC, under way"))
        << listed.last().toStdString();
}

} // namespace
