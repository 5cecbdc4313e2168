#pragma once

#include "common/wait.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>
#include <initializer_list>
#include <sys/types.h>

// A program run as a child process, as a user runs it from a shell: started with its
// arguments and environment, waited for on the event loop (which serves the simulated meter
// and the brokers meanwhile), its standard output and standard error kept, and killed when
// the run goes while it still runs. A test that needs more (a pipe to another process, a
// working folder, writes to its standard input) reaches the QProcess itself.
class ProgramRun {
public:
    ProgramRun() = default;
    ~ProgramRun() { stop(); }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // The test's own environment without the variables named: a run without a display drops
    // DISPLAY and WAYLAND_DISPLAY, a run that must not see a password drops its variable.
    static QProcessEnvironment environmentWithout(std::initializer_list<const char*> names) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : names)
            environment.remove(QLatin1String(name));
        return environment;
    }

    // Starts the program, ending a run of it still under way first; what an earlier run wrote
    // is forgotten. Returns whether it started, and fails the test when it did not.
    bool start(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        stop();
        output_.clear();
        errors_.clear();
        process_.setProcessEnvironment(environment);
        process_.start(program, arguments);
        started_ = process_.waitForStarted(10000);
        if (!started_)
            ADD_FAILURE() << program.toStdString()
                          << " did not start: " << process_.errorString().toStdString();
        return started_;
    }

    // Waits for the program to end; its exit code, or -1 when it did not start, crashed, was
    // killed by a signal or was still running when the time ran out (which fails the test).
    int exitCode(int timeoutMs = 30000) {
        if (!started_)
            return -1;
        if (!waitUntil([&] { return !running(); }, timeoutMs)) {
            ADD_FAILURE() << process_.program().toStdString() << " did not end within " << timeoutMs
                          << " ms";
            return -1;
        }
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    bool running() const { return process_.state() != QProcess::NotRunning; }

    // What the program wrote to standard output and standard error since it started, as far
    // as it has come through yet.
    const QByteArray& output() {
        output_ += process_.readAllStandardOutput();
        return output_;
    }
    const QByteArray& errors() {
        errors_ += process_.readAllStandardError();
        return errors_;
    }

    // Sends the running program a signal, as kill(1) would.
    void sendSignal(int signal) {
        if (running())
            ::kill(pid_t(process_.processId()), signal);
    }

    QProcess& process() { return process_; }

private:
    void stop() {
        if (running()) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QProcess process_;
    QByteArray output_;
    QByteArray errors_;
    bool started_ = false;
};
