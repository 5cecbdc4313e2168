/*
 * Runs the simulator program as a separate process and talks to the device it prints, covering
 * normal answers, clean exit on SIGTERM, how it treats an existing path given to --link, and
 * rejection of bad options. SimProcess owns the child: device() reads its first output line,
 * finished() waits for the exit code, and the destructor kills a child still running so a failed
 * assertion leaves no process behind. A refused start shows as an empty device together with exit
 * code 2.
 */
#include "pty_client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// galvora-meter-sim run as a child process: its first line of output names the device.
class SimProcess {
public:
    explicit SimProcess(const QStringList& arguments) {
        // GALVORA_METER_SIM is a build-time macro holding the program's path.
        process_.start(QStringLiteral(GALVORA_METER_SIM), arguments);
    }
    ~SimProcess() {
        if (process_.state() != QProcess::NotRunning) {
            // Killed rather than terminated, and waited on for at most 5 s, so teardown cannot
            // hang on a child that ignores SIGTERM.
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // The device it prints, or an empty string when it ends or prints nothing in time.
    QString device() {
        // The result of the wait is ignored: if no line came, readLine() gives nothing and the
        // trimmed string is empty.
        waitUntil(
            [&] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; });
        return QString::fromLocal8Bit(process_.readLine()).trimmed();
    }
    // Waits for it to end; its exit code, or -1 when it did not end normally in time.
    int finished() {
        if (!waitUntil([&] { return process_.state() == QProcess::NotRunning; }))
            return -1;
        // A crash or a kill counts as -1, so it is never mistaken for a real exit code.
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    void stop() { process_.terminate(); } // SIGTERM
    std::string errors() { return process_.readAllStandardError().toStdString(); }

private:
    QProcess process_;
};

TEST(MeterSimCommand, PrintsTheDeviceAndAnswersUntilStopped) {
    // With a tag of 0x33, the probe answer carries 33. The reading 523 is sent as 02 0B, because 2
    // * 256 + 11 = 523.
    SimProcess sim({"--tag", "0x33", "--reading", "523,0x22", "--records", "2"});
    const QString device = sim.device();
    ASSERT_TRUE(device.startsWith("/dev/")) << device.toStdString() << sim.errors();

    PtyClient client(device);
    ASSERT_TRUE(client.isOpen());
    const QByteArray expected = hexBytes("AA F0 05 33 00 00 00 00 00 0D"
                                         "AA F3 05 02 0B 22 00 00 00 0D");
    // Both requests go in one write, so the program has to split them itself and answer in order.
    ASSERT_TRUE(client.write(hexBytes("AA F0 03 01 01 01 01 0D AA F3 03 00 00 00 00 0D")));
    ASSERT_TRUE(client.waitForBytes(expected.size()));
    EXPECT_EQ(hexText(client.received()), hexText(expected));

    ASSERT_TRUE(client.write(hexBytes("AA F1 03 00 00 00 00 0D")));
    // Two records and the end marker add 3 * 10 = 30 bytes after the earlier answers.
    ASSERT_TRUE(client.waitForBytes(expected.size() + 30));
    EXPECT_EQ(hexText(client.received().right(10)), "AA F1 05 00 00 00 00 00 00 0D");

    sim.stop();
    EXPECT_EQ(sim.finished(), 0) << sim.errors();
    // The program removes its device path when it exits after SIGTERM.
    EXPECT_FALSE(QFileInfo::exists(device));
}

TEST(MeterSimCommand, ReplacesOnlyALinkItMade) {
    struct Case {
        const char* name;
        // Puts something (or nothing) at the link path.
        std::function<void(const QString& path, const QString& other)> prepare;
        bool accepted;
    };
    const Case cases[] = {
        {"nothing there", [](const QString&, const QString&) {}, true},
        {"a link left by an earlier run",
         [](const QString& path, const QString&) {
             QFile::link(QStringLiteral("/dev/pts/4242"), path);
         },
         true},
        {"a regular file",
         [](const QString& path, const QString&) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("keep me");
         },
         false},
        {"a link to another file",
         [](const QString& path, const QString& other) { QFile::link(other, path); }, false},
        {"a directory", [](const QString& path, const QString&) { QDir().mkdir(path); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath("meter");
        const QString other = dir.filePath("other");
        // The other file is created first, so that the link-to-another-file case points at
        // something that exists.
        QFile(other).open(QIODevice::WriteOnly);
        c.prepare(path, other);
        // Taken before the program runs, so a refused start can be shown to have left the type,
        // target and size unchanged.
        const QFileInfo before(path);

        SimProcess sim({"--link", path});
        const QString device = sim.device();
        if (!c.accepted) {
            EXPECT_TRUE(device.isEmpty());
            EXPECT_EQ(sim.finished(), 2);
            EXPECT_NE(sim.errors().find("not replacing"), std::string::npos);
            const QFileInfo after(path);
            EXPECT_EQ(after.isSymLink(), before.isSymLink());
            EXPECT_EQ(after.isDir(), before.isDir());
            EXPECT_EQ(after.symLinkTarget(), before.symLinkTarget());
            EXPECT_EQ(after.size(), before.size());
            continue;
        }
        ASSERT_TRUE(device.startsWith("/dev/pts/")) << sim.errors();
        // An accepted link must point at the pseudo-terminal the program printed.
        EXPECT_EQ(QFileInfo(path).symLinkTarget(), device);

        // The link reaches the meter.
        PtyClient client(path);
        ASSERT_TRUE(client.isOpen());
        ASSERT_TRUE(client.write(hexBytes("AA F0 03 02 02 02 02 0D")));
        ASSERT_TRUE(client.waitForBytes(10));
        // With no --tag, the answer carries the default tag 5A.
        EXPECT_EQ(hexText(client.received()), "AA F0 05 5A 00 00 00 00 00 0D");

        sim.stop();
        EXPECT_EQ(sim.finished(), 0);
        EXPECT_FALSE(QFileInfo(path).isSymLink()) << "the link is removed on exit";
    }
}

TEST(MeterSimCommand, RefusesMalformedOptions) {
    const QStringList cases[] = {
        {"--tag", "256"},  {"--tag", "x"},    {"--reading", "523"}, {"--reading", "1,300"},
        {"--junk", "ABC"}, {"--split", "10"}, {"--gap", "-1"},      {"--records", "many"},
    };
    // Every malformed option must stop the program before it prints a device, with exit code 2.
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        SimProcess sim(arguments);
        EXPECT_TRUE(sim.device().isEmpty());
        EXPECT_EQ(sim.finished(), 2);
    }
}

} // namespace
