#include "viewer/plot_command.h"

#include "io/file_lock.h"
#include "log/event_tracker.h"

#include "plot_pixels.h"
#include "sample_log.h"
#include "spike_log.h"

#include "common/file_bytes.h"
#include "common/printers.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

namespace {

// The columns of the image whose line reaches above the given row.
QList<int> columnsReachingAbove(const QImage& image, int row) {
    QList<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        const int top = lineExtent(image, x).first;
        if (top >= 0 && top < row)
            columns.append(x);
    }
    return columns;
}

bool anyLinePixel(const QImage& image) {
    for (int x = 0; x < image.width(); ++x)
        if (lineExtent(image, x).first >= 0)
            return true;
    return false;
}

TEST_F(SpikeLogTest, ThePlotCommandDrawsTheSpikeAtFullZoomOut) {
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("spike.png"));
    const PlotOutcome outcome = plotLog({path(), png, {}, {}, QStringLiteral("1000x500")});
    ASSERT_EQ(outcome.exitCode, kPlotWritten) << outcome.message.toStdString();
    const QImage image(png);
    ASSERT_EQ(image.size(), QSize(1000, 500));
    // Only the spike's column or two rise above the lower half, and they stand in the
    // middle of the time axis, reaching near the top.
    const QList<int> spike = columnsReachingAbove(image, image.height() / 2);
    ASSERT_FALSE(spike.isEmpty());
    EXPECT_LE(spike.size(), 3);
    EXPECT_GT(spike.constFirst(), image.width() * 45 / 100);
    EXPECT_LT(spike.constLast(), image.width() * 60 / 100);
    EXPECT_LT(lineExtent(image, spike.constFirst()).first, image.height() / 8);
}

// A failing reading alone between two readings out of range has no line to lie on; it is
// drawn as a dot at its value, seen whole or close up, and nothing else of the line rises
// that high.
TEST(PlotCommand, DrawsAReadingAloneBetweenTwoGaps) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString limit = QStringLiteral("0.009");
    SampleLog log(true);
    log.start().linkUp();
    for (int i = 0; i < 1000; ++i)
        log.reading(QStringLiteral("0.001"), limit, QStringLiteral("pass"));
    log.outOfRange().reading(QStringLiteral("0.0095"), limit, QStringLiteral("fail")).outOfRange();
    for (int i = 0; i < 1000; ++i)
        log.reading(QStringLiteral("0.001"), limit, QStringLiteral("pass"));
    log.stop();
    const QString path = dir.filePath(QStringLiteral("alone.csv"));
    ASSERT_TRUE(log.save(path));
    struct Case {
        const char* name;
        QString from;
        QString to;
    };
    // The reading is at 14:08:21.5, in the middle.
    const Case cases[] = {
        {"everything", {}, {}},
        {"ten minutes", QStringLiteral("14:03"), QStringLiteral("14:13")},
        {"twenty seconds", QStringLiteral("14:08:10"), QStringLiteral("14:08:30")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString png = dir.filePath(QStringLiteral("alone.png"));
        const PlotOutcome outcome = plotLog({path, png, c.from, c.to, QStringLiteral("1000x500")});
        ASSERT_EQ(outcome.exitCode, kPlotWritten) << outcome.message.toStdString();
        const QImage image(png);
        // The calm readings lie near the foot of the plot; only the dot rises above its
        // middle, a few pixels wide.
        const QList<int> dot = columnsReachingAbove(image, image.height() / 2);
        ASSERT_FALSE(dot.isEmpty());
        EXPECT_LE(dot.size(), 8);
        EXPECT_LE(dot.constLast() - dot.constFirst(), 8);
        EXPECT_GT(dot.constFirst(), image.width() * 30 / 100);
        EXPECT_LT(dot.constLast(), image.width() * 75 / 100);
        EXPECT_LT(lineExtent(image, dot.constFirst()).first, image.height() / 4);
    }
}

class PlotCommandTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // At 14:00 (one hour east of UTC, while this machine may be elsewhere): a spike at
        // 14:00:05, then calm readings to 14:01:00.
        SampleLog log;
        log.start().linkUp().readings(8, QStringLiteral("0.001"));
        log.reading(QStringLiteral("0.030")).readings(110, QStringLiteral("0.001"));
        ASSERT_TRUE(log.save(logPath()));
    }
    QString logPath() const { return dir.filePath(QStringLiteral("log.csv")); }
    QString out(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

TEST_F(PlotCommandTest, ExitsAsTheRequestDeserves) {
    const QString bad = dir.filePath(QStringLiteral("bad.csv"));
    {
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("time,elapsed_s,reading,unit,mode,amperes,status\r\n"
                   "2026-12-13T14:00:00.000+01:00,0.000,1.00,mA,AC,one,ok\r\n");
    }
    struct Case {
        const char* name;
        PlotRequest request;
        int exitCode;
        QString says;
    };
    const QString empty = dir.filePath(QStringLiteral("empty.csv"));
    ASSERT_TRUE(SampleLog().save(empty));
    // A power cut left a row of NUL bytes at line 4: the rest is drawn, and the row told of.
    const QString damaged = dir.filePath(QStringLiteral("damaged.csv"));
    {
        QFile source(logPath());
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = source.readAll().split('\n');
        lines.insert(3, QByteArray(60, '\0') + '\r');
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lines.join('\n'));
    }
    const QString png = out(QStringLiteral("plot.png"));
    const Case cases[] = {
        {"written", {logPath(), png, {}, {}, {}}, kPlotWritten, {}},
        {"a log without rows yet", {empty, png, {}, {}, {}}, kPlotWritten, {}},
        {"no such log",
         {out(QStringLiteral("none.csv")), png, {}, {}, {}},
         kPlotFailed,
         out(QStringLiteral("none.csv")) + QStringLiteral(": No such file")},
        {"no readable row",
         {bad, png, {}, {}, {}},
         kPlotFailed,
         bad + QStringLiteral(": not a Galvora log: no row can be read (line 2: the current "
                              "\"one\"")},
        {"a damaged row",
         {damaged, png, {}, {}, {}},
         kPlotWritten,
         damaged + QStringLiteral(": 1 unreadable row skipped, the first at line 4 (the row "
                                  "holds NUL bytes)")},
        {"no such folder",
         {logPath(), out(QStringLiteral("no/plot.png")), {}, {}, {}},
         kPlotFailed,
         out(QStringLiteral("no/plot.png")) + QStringLiteral(" was not written: ")},
        {"no output", {logPath(), {}, {}, {}, {}}, kPlotUsageError, QStringLiteral("--output")},
        {"unknown format",
         {logPath(), out(QStringLiteral("plot.jpg")), {}, {}, {}},
         kPlotUsageError,
         QStringLiteral("must end in .png, .pdf or .svg")},
        {"bad --from",
         {logPath(), png, QStringLiteral("noon"), {}, {}},
         kPlotUsageError,
         QStringLiteral("--from noon: not a time")},
        {"bad --to",
         {logPath(), png, {}, QStringLiteral("25:00"), {}},
         kPlotUsageError,
         QStringLiteral("--to 25:00: not a time")},
        {"bad --size",
         {logPath(), png, {}, {}, QStringLiteral("50x50")},
         kPlotUsageError,
         QStringLiteral("--size 50x50: not a size")},
        {"--from after --to",
         {logPath(), png, QStringLiteral("14:00:30"), QStringLiteral("14:00:10"), {}},
         kPlotUsageError,
         QStringLiteral("--from must be earlier than --to")},
        // A usage error is found before the log is read.
        {"bad --size and no log",
         {out(QStringLiteral("none.csv")), png, {}, {}, QStringLiteral("x")},
         kPlotUsageError,
         QStringLiteral("--size x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(png);
        const PlotOutcome outcome = plotLog(c.request);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_TRUE(outcome.message.contains(c.says)) << outcome.message.toStdString();
        EXPECT_FALSE(outcome.message.contains(u'\n'));
        EXPECT_EQ(QFile::exists(c.request.outputPath), c.exitCode == kPlotWritten);
    }
}

// A time of day is on the log's clock: 14:00:10 to 14:00:40 leaves the spike of 14:00:04
// out and the calm readings in.
TEST_F(PlotCommandTest, DrawsTheRangeAskedFor) {
    const QString whole = out(QStringLiteral("whole.png"));
    const QString part = out(QStringLiteral("part.png"));
    const QString iso = out(QStringLiteral("iso.png"));
    ASSERT_EQ(plotLog({logPath(), whole, {}, {}, QStringLiteral("800x400")}).exitCode,
              kPlotWritten);
    ASSERT_EQ(plotLog({logPath(), part, QStringLiteral("14:00:10"), QStringLiteral("14:00:40"),
                       QStringLiteral("800x400")})
                  .exitCode,
              kPlotWritten);
    ASSERT_EQ(plotLog({logPath(), iso, QStringLiteral("2026-12-13T13:00:10Z"),
                       QStringLiteral("2026-12-13T14:00:40+01:00"), QStringLiteral("800x400")})
                  .exitCode,
              kPlotWritten);
    const QImage wholeImage(whole);
    EXPECT_FALSE(columnsReachingAbove(wholeImage, wholeImage.height() / 2).isEmpty());
    for (const QString& file : {part, iso}) {
        SCOPED_TRACE(file.toStdString());
        const QImage image(file);
        ASSERT_EQ(image.size(), QSize(800, 400));
        EXPECT_TRUE(anyLinePixel(image));
        EXPECT_TRUE(columnsReachingAbove(image, image.height() / 8).isEmpty());
    }
}

TEST_F(PlotCommandTest, WritesPdfAndSvgOfTheSizeAskedFor) {
    const QString pdf = out(QStringLiteral("plot.pdf"));
    const QString svg = out(QStringLiteral("plot.svg"));
    ASSERT_EQ(plotLog({logPath(), pdf, {}, {}, QStringLiteral("640x360")}).exitCode, kPlotWritten);
    ASSERT_EQ(plotLog({logPath(), svg, {}, {}, QStringLiteral("640x360")}).exitCode, kPlotWritten);

    QProcess pdfinfo;
    pdfinfo.start(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(pdfinfo.waitForFinished(30'000));
    const QString info = QString::fromUtf8(pdfinfo.readAllStandardOutput());
    EXPECT_TRUE(info.contains(QStringLiteral("Page size:       640 x 360 pts")))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Pages:           1"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Title:           log.csv"))) << info.toStdString();

    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains("viewBox=\"0 0 640 360\"")) << bytes.left(600).toStdString();
    EXPECT_TRUE(bytes.contains("Current (mA)"));
}

// --events adds the events of the range drawn to an events file, as a logging run does: a
// new or empty file gets the header first, and an events file keeps what it holds. Anything
// else is refused with exit 2 and left exactly as it was, before anything is drawn: the log
// drawn under any of its names, the image, a file that holds something else, and an events
// file that a Galvora is writing.
TEST_F(PlotCommandTest, AddsTheEventsToAnEventsFileAndToNothingElse) {
    const QString limit = QStringLiteral("0.009");
    const QString pass = QStringLiteral("pass");
    const QString fail = QStringLiteral("fail");
    SampleLog log(true);
    log.start().linkUp().reading(QStringLiteral("0.001"), limit, pass);
    log.reading(QStringLiteral("0.012"), limit, fail).reading(QStringLiteral("0.010"), limit, fail);
    log.reading(QStringLiteral("0.002"), limit, pass).stop();
    const QString limited = out(QStringLiteral("limited.csv"));
    ASSERT_TRUE(log.save(limited));
    const QByteArray header = kEventsCsvHeader.toString().toUtf8() + "\r\n";

    // The event's row, as the plot adds it to a new file.
    const QString png = out(QStringLiteral("plot.png"));
    const QString first = out(QStringLiteral("first.csv"));
    ASSERT_EQ(plotLog({limited, png, {}, {}, {}, first}).exitCode, kPlotWritten);
    const QByteArray written = readAll(first);
    ASSERT_TRUE(written.startsWith(header)) << written.toStdString();
    const QByteArray row = written.mid(header.size());
    ASSERT_EQ(row.count('\n'), 1) << written.toStdString();
    ASSERT_TRUE(row.contains(",12.00,mA,AC,0.012,")) << row.toStdString();

    // Two runs of a logger left these.
    const QByteArray twoRuns = header + row + row;
    const QString symbolic = out(QStringLiteral("symbolic.csv"));
    const QString hard = out(QStringLiteral("hard.csv"));
    ASSERT_TRUE(QFile::link(limited, symbolic));
    ASSERT_EQ(::link(QFile::encodeName(limited).constData(), QFile::encodeName(hard).constData()),
              0);
    const QString folder = out(QStringLiteral("folder.csv"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString inUse = out(QStringLiteral("in-use.csv"));
    struct Case {
        const char* name;
        QString events;
        std::optional<QByteArray> before; // none: the file does not exist
        int exitCode;
        QByteArray after; // what the file holds then
    };
    const Case cases[] = {
        {"a new file", out(QStringLiteral("new.csv")), std::nullopt, kPlotWritten, header + row},
        {"an empty file", out(QStringLiteral("empty.csv")), QByteArray(), kPlotWritten,
         header + row},
        {"the events of two logging runs", out(QStringLiteral("runs.csv")), twoRuns, kPlotWritten,
         twoRuns + row},
        {"a last row cut off by a crash", out(QStringLiteral("cut.csv")), header + row + "2026",
         kPlotWritten, header + row + row},
        {"the log drawn", limited, log.bytes(), kPlotUsageError, log.bytes()},
        {"a link to the log", symbolic, log.bytes(), kPlotUsageError, log.bytes()},
        {"a second name of the log", hard, log.bytes(), kPlotUsageError, log.bytes()},
        {"the image", png, std::nullopt, kPlotUsageError, {}},
        {"notes", out(QStringLiteral("notes.txt")), "call the client at ten\n", kPlotUsageError,
         "call the client at ten\n"},
        {"another header", out(QStringLiteral("other.csv")), "start,end\r\n1,2\r\n",
         kPlotUsageError, "start,end\r\n1,2\r\n"},
        {"an events file in use", inUse, header + row, kPlotUsageError, header + row},
        {"a folder", folder, std::nullopt, kPlotUsageError, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(png);
        if (c.before)
            writeAll(c.events, *c.before);
        // A logging run holds its events file locked while it writes.
        QFile held(inUse);
        if (c.events == inUse) {
            ASSERT_TRUE(held.open(QIODevice::ReadOnly));
            ASSERT_EQ(lockExclusively(held.handle()), 0);
        }
        const PlotOutcome outcome = plotLog({limited, png, {}, {}, {}, c.events});
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.message.toStdString();
        if (c.events != folder && c.events != png) {
            EXPECT_EQ(readAll(c.events), c.after);
        }
        EXPECT_EQ(QFile::exists(png), c.exitCode == kPlotWritten);
        if (c.exitCode != kPlotWritten) {
            EXPECT_TRUE(outcome.message.startsWith(QStringLiteral("--events ")))
                << outcome.message.toStdString();
            EXPECT_FALSE(outcome.message.contains(u'\n'));
        }
    }
    // /dev/null takes the events and keeps nothing.
    EXPECT_EQ(plotLog({limited, png, {}, {}, {}, QStringLiteral("/dev/null")}).exitCode,
              kPlotWritten);
}

TEST_F(PlotCommandTest, PrintsOneLineOnStandardErrorOnlyOnFailure) {
    const QString missing = out(QStringLiteral("none.csv"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(runPlotCommand({missing, out(QStringLiteral("plot.png")), {}, {}, {}}), kPlotFailed);
    EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStderr()),
              QStringLiteral("galvora: %1: No such file or directory\n").arg(missing));

    testing::internal::CaptureStderr();
    EXPECT_EQ(runPlotCommand({logPath(), out(QStringLiteral("plot.png")), {}, {}, {}}),
              kPlotWritten);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
