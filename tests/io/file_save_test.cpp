#include "io/file_save.h"

#include "common/file_bytes.h"
#include "common/printers.h"
#include "common/special_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

// The careful writer's one rule, on what a path can name: a regular file (or nothing yet) is
// replaced whole, a pipe or a device is written into and stays what it was, anything else is
// refused; a folder is never left with a temporary file in it.

namespace {

QString writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QStringLiteral("cannot write %1").arg(path);
    return {};
}

QString link(const QString& target, const QString& path) {
    return QFile::link(target, path) ? QString() : QStringLiteral("cannot link %1").arg(path);
}

// 3 MiB: many writes into a pipe, whose buffer is far smaller.
QByteArray imageBytes() {
    QByteArray bytes;
    for (int i = 0; bytes.size() < 3 * 1024 * 1024; ++i)
        bytes += QByteArray::number(i) + ',';
    return bytes;
}

class FileSave : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString& name) const { return dir.filePath(name); }

    QStringList entries() const {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden,
                       QDir::Name);
    }

    QTemporaryDir dir;
};

TEST_F(FileSave, SortsWhatAPathNamesAndWritesEachByTheRule) {
    const bool root = ::geteuid() == 0;
    BoundSocket socket;
    struct Case {
        const char* name;
        bool needsRoot; // only root may make a device node
        std::function<QString(const QString& at)> make;
        WriteTarget target;
        const char* error; // a part of the reason; empty when the bytes were written
        const char* kindAfter;
        const char* kindThroughLinkAfter;
    };
    const Case cases[] = {
        {"nothing yet", false, [](const QString&) { return QString(); }, WriteTarget::File, "",
         "file", "file"},
        {"a link to a file, which is replaced while the link stays", false,
         [&](const QString& at) {
             const QString error = writeBytes(path("old.bin"), "an older file");
             return error.isEmpty() ? link(path("old.bin"), at) : error;
         },
         WriteTarget::File, "", "link", "file"},
        {"a link to a device node like /dev/null", true,
         [&](const QString& at) {
             const QString error = makeDeviceNode(path("null"), S_IFCHR, 1, 3);
             return error.isEmpty() ? link(path("null"), at) : error;
         },
         WriteTarget::Stream, "", "link", "char 1:3"},
        {"a device node like /dev/full", true,
         [](const QString& at) { return makeDeviceNode(at, S_IFCHR, 1, 7); }, WriteTarget::Stream,
         "No space left on device", "char 1:7", "char 1:7"},
        {"a folder", false,
         [](const QString& at) {
             return QDir().mkdir(at) ? QString() : QStringLiteral("cannot make %1").arg(at);
         },
         WriteTarget::Refused, "it is a folder", "folder", "folder"},
        {"a socket", false, [&](const QString& at) { return socket.bind(at); }, WriteTarget::Stream,
         "the socket cannot be opened", "socket", "socket"},
        {"a disk device", true, [](const QString& at) { return makeDeviceNode(at, S_IFBLK, 0, 0); },
         WriteTarget::Refused, "disk device", "block 0:0", "block 0:0"},
    };
    const QByteArray bytes = "\x89PNG not really";
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root)
            continue; // device nodes are checked where the tests run as root
        const QString target = path(QStringLiteral("target%1.png").arg(++made));
        ASSERT_EQ(c.make(target), QString());
        const QStringList before = entries();

        EXPECT_EQ(writeTargetOf(target).target, c.target);
        const Result<> result = writeWholeFile(target, bytes);

        EXPECT_EQ(result.ok(), *c.error == '\0') << result.error().toStdString();
        EXPECT_TRUE(result.error().contains(QLatin1String(c.error)))
            << result.error().toStdString();
        EXPECT_EQ(fileKind(target, false), QString::fromLatin1(c.kindAfter));
        EXPECT_EQ(fileKind(target), QString::fromLatin1(c.kindThroughLinkAfter));
        if (fileKind(target) == QLatin1String("file")) {
            EXPECT_EQ(readAll(target), bytes);
        }
        // No temporary file is left, and nothing else is made.
        QStringList expected = before;
        if (const QString name = target.section(u'/', -1); !expected.contains(name)) {
            expected.append(name);
            expected.sort();
        }
        EXPECT_EQ(entries(), expected);
    }
}

TEST_F(FileSave, ANamedPipeIsWrittenIntoAndItsReaderGetsEveryByte) {
    PipeReader reader;
    const QString pipe = path("image.png");
    ASSERT_EQ(reader.start(pipe, path("received")), QString());
    // Through a link, too: the link is followed to the pipe and neither is replaced.
    ASSERT_EQ(link(pipe, path("link.png")), QString());
    const QByteArray bytes = imageBytes();

    const Result<> result = writeWholeFile(path("link.png"), bytes);

    ASSERT_TRUE(result.ok()) << result.error().toStdString();
    const QByteArray received = reader.received();
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes);
    EXPECT_EQ(fileKind(pipe), "named pipe");
    EXPECT_EQ(fileKind(path("link.png"), false), "link");
    EXPECT_EQ(entries(), (QStringList{"image.png", "link.png", "received"}));
}

} // namespace
