#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Programs of the build run by another user. Root may open anything, so a check of what a
// user may not do runs as the user nobody; but nobody cannot reach into the build when it
// lies in a folder that only root may enter (a fresh clone in a `mktemp -d` folder). Such a
// check runs a copy of the program, made with the build's shared libraries and plugins that
// it loads, in a folder that anyone may enter.

inline const QFile::Permissions kRunnableByAnyone =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
    QFile::ReadOther | QFile::ExeOther;

// Copies the file into the folder with the mode given; false when it cannot.
inline bool copyInto(const QString& file, const QString& folder,
                     QFile::Permissions mode = kRunnableByAnyone) {
    const QString copy = QDir(folder).filePath(QFileInfo(file).fileName());
    return QFile::copy(file, copy) && QFile::setPermissions(copy, mode);
}

// Makes the folder one that anyone may enter, and copies into it the build's own shared
// libraries that lie in `buildFolder` (libgalvora-*.so), with its plugins (plugins/*.so):
// a program of the build loads its plugins from plugins/ beside the core library. False when
// something cannot be copied.
inline bool copyBuildLibraries(const QString& buildFolder, const QString& folder) {
    if (!QFile::setPermissions(folder, kRunnableByAnyone))
        return false;
    const QDir build(buildFolder);
    for (const QString& library : build.entryList({"libgalvora-*.so"}, QDir::Files)) {
        if (!copyInto(build.filePath(library), folder))
            return false;
    }
    const QDir plugins(build.filePath(QStringLiteral("plugins")));
    if (!plugins.exists())
        return true;
    const QString pluginCopies = QDir(folder).filePath(QStringLiteral("plugins"));
    if (!QDir().mkpath(pluginCopies) || !QFile::setPermissions(pluginCopies, kRunnableByAnyone))
        return false;
    for (const QString& plugin : plugins.entryList({"*.so"}, QDir::Files)) {
        if (!copyInto(plugins.filePath(plugin), pluginCopies))
            return false;
    }
    return true;
}

// The environment of a run of programs copied into the folder: the copied libraries are
// found before those of the build, which the user of the run may not be able to reach.
inline QProcessEnvironment
environmentForCopies(const QString& folder,
                     QProcessEnvironment environment = QProcessEnvironment::systemEnvironment()) {
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), folder);
    return environment;
}

// The folder of the build's shared libraries that this program has loaded, as the system
// lists what a process maps; empty when it loaded none.
inline QString loadedBuildFolder() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QFileInfo file(QFile::decodeName(line.mid(slash)));
        if (file.fileName().startsWith(QLatin1String("libgalvora-")))
            return file.absolutePath();
    }
    return {};
}

// What a run of this test program as the user nobody ended with.
struct RunAsNobody {
    bool finished = false;
    int exitCode = -1;
    QString output; // standard output and standard error
};

// Runs the test `test` of this test program again, alone, as the user nobody, from a copy in
// `folder` with the libraries it loads; its temporary files and home go to /tmp.
inline RunAsNobody runTestAsNobody(const QString& test, const QString& folder) {
    RunAsNobody run;
    const QString self = QCoreApplication::applicationFilePath();
    const QString build = loadedBuildFolder();
    if ((!build.isEmpty() && !copyBuildLibraries(build, folder)) ||
        !QFile::setPermissions(folder, kRunnableByAnyone) || !copyInto(self, folder)) {
        run.output = QStringLiteral("%1 could not be copied into %2").arg(self, folder);
        return run;
    }
    QProcessEnvironment environment = environmentForCopies(folder);
    environment.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setWorkingDirectory(folder);
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                 QStringLiteral("--clear-groups"),
                 QDir(folder).filePath(QFileInfo(self).fileName()),
                 QStringLiteral("--gtest_filter=") + test});
    run.finished = child.waitForFinished(30000) && child.exitStatus() == QProcess::NormalExit;
    run.exitCode = child.exitCode();
    run.output = QString::fromLocal8Bit(child.readAll());
    return run;
}
