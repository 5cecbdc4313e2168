// The galvora program run from the command line as the README and the man page show it,
// against the simulated meter, recorded as golden files: the exit code, standard output,
// standard error and the bytes of every file written, with the wall clock's times, the
// temporary folder and the meter's device masked.

#include "meter_sim.h"

#include "common/program_run.h"
#include "common/result_check.h"
#include "common/wait.h"
#include "golden.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

class GoldenCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(succeeded(meter.start()));
        // Readings of every kind in turn, and records with a gap.
        meter.setReadingSource([this] {
            static const SimReading kinds[] = {{1234, 0x22}, {5, 0x59},    {10000, 0x22},
                                               {1234, 0x23}, {1234, 0x02}, {20000, 0x22},
                                               {987, 0x6A},  {32767, 0x10}};
            return kinds[sent_++ % std::size(kinds)];
        });
        meter.setRecords({{1, 1234, 0x62}, {2, 5, 0x19}, {4, 0, 0x22}, {200, 999, 0x11}});
    }

    // Runs galvora with these arguments (<dir> and <meter> stand for the temporary folder
    // and the meter's device) until it ends, or until `whileRunning` returns true, when it
    // is sent SIGTERM; returns the transcript of the run.
    QByteArray run(const QStringList& arguments,
                   const std::function<bool()>& whileRunning = nullptr) {
        QStringList real;
        for (QString argument : arguments)
            real.append(argument.replace("<dir>", dir.path()).replace("<meter>", device()));
        ProgramRun galvora;
        QProcessEnvironment environment =
            ProgramRun::environmentWithout({"DISPLAY", "WAYLAND_DISPLAY"});
        // The window, where one is asked for, runs offscreen; a runtime folder of its own
        // keeps Qt from warning that there is none.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_RUNTIME_DIR", runtimeDir.path());
        galvora.process().setWorkingDirectory(dir.path());
        galvora.start(QStringLiteral(GALVORA_BINARY), real, environment);
        if (whileRunning) {
            EXPECT_TRUE(waitUntil(whileRunning, 20000));
            galvora.sendSignal(SIGTERM);
        }
        QByteArray transcript = "$ galvora " + arguments.join(' ').toUtf8() + "\n";
        transcript += "exit " + QByteArray::number(galvora.exitCode()) + "\n";
        transcript += "-- standard output\n" + masked(galvora.output());
        transcript += "-- standard error\n" + masked(galvora.errors());
        const QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        for (const QString& name : files) {
            QFile file(dir.filePath(name));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            transcript += "-- file " + name.toUtf8() + "\n" + masked(file.readAll());
            file.close();
            file.remove();
        }
        return transcript;
    }

    QString device() const { return meter.devicePath(); }

    QByteArray masked(const QByteArray& bytes) const {
        static const QRegularExpression summaryTime(
            QStringLiteral(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"));
        QByteArray text = QString::fromUtf8(maskedLogTimes(bytes))
                              .replace(summaryTime, QStringLiteral("<time>"))
                              .toUtf8();
        text.replace(QDir::toNativeSeparators(dir.path()).toUtf8(), "<dir>");
        text.replace(device().toUtf8(), "<meter>");
        if (!text.isEmpty() && !text.endsWith('\n'))
            text += "\n<no line end>\n";
        return text;
    }

    qsizetype logRows(const QString& name) const {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    }

    QTemporaryDir dir;
    QTemporaryDir runtimeDir;
    MeterSim meter;
    int sent_ = 0;
};

TEST_F(GoldenCommandLine, HelpVersionAndUsageErrors) {
    QByteArray all;
    all += run({"--help"});
    all += run({"--version"});
    all += run({"--samples", "5", "--log", "a.csv"});
    all += run({"--headless"});
    all += run({"--download", "records.xlsx"});
    all += run({"--frobnicate"});
    all += run({"--headless", "--log", "-", "--timeout", "31622401"});
    all += run({"--plot", "night.csv", "--output", "night.png", "--mqtt", "mqtt://broker"});
    // A control character in what the user typed is shown, not acted on.
    all += run({"--headless", "--mqtt", "mqtt://broker/a%00b%1b[2J"});
    expectGolden("cli-usage.txt", all);
}

TEST_F(GoldenCommandLine, HeadlessLogsToAFileAndToStandardOutput) {
    QByteArray all;
    all += run({"--headless", "--port", "<meter>", "--log", "shift.csv", "--samples", "4"});
    sent_ = 0;
    all += run({"--headless", "--port", "<meter>", "--log", "-", "--samples", "3"});
    expectGolden("cli-log.txt", all);
}

TEST_F(GoldenCommandLine, DownloadsToTextAndCsv) {
    QByteArray all;
    all += run({"--headless", "--port", "<meter>", "--download", "records.txt"});
    all += run({"--headless", "--port", "<meter>", "--download", "records.csv"});
    expectGolden("cli-download.txt", all);
}

TEST_F(GoldenCommandLine, NoMeterAndASignal) {
    QByteArray all;
    meter.setSilent(true);
    all += run({"--headless", "--port", "<meter>", "--download", "records.csv", "--timeout", "1"});
    meter.setSilent(false);
    // Stopped by SIGTERM once the first three readings are in: the rows written by then.
    QByteArray stopped = run({"--headless", "--port", "<meter>", "--log", "shift.csv"},
                             [&] { return logRows("shift.csv") >= 6; });
    // How many readings came before the signal is the clock's business: the first three
    // and the last row are kept.
    QList<QByteArray> lines = stopped.split('\n');
    const qsizetype header = lines.indexOf("-- file shift.csv");
    ASSERT_GE(header, 0);
    const qsizetype stop = lines.lastIndexOf("<time>,<elapsed>,,,,,stop\r");
    ASSERT_GT(stop, header + 6);
    lines.remove(header + 6, stop - header - 6);
    // So is what the summary counts.
    for (QByteArray& line : lines) {
        if (line.startsWith("galvora: summary: "))
            line = "galvora: summary: <the readings before the signal>";
    }
    all += lines.join('\n');
    expectGolden("cli-no-meter-and-signal.txt", all);
}

TEST_F(GoldenCommandLine, TheDemoMeterAndTheWindow) {
    QByteArray all;
    all += run({"--headless", "--demo", "--log", "-", "--samples", "5"});
    all += run({"--headless", "--demo", "--download", "records.csv"});
    // The window downloads, writes the file and stays open until it is told to end.
    all += run({"--port", "<meter>", "--download", "window.csv"},
               [&] { return QFile::exists(dir.filePath("window.csv")); });
    expectGolden("cli-demo-and-window.txt", all);
}

} // namespace
