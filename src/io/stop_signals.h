#pragma once

#include <QObject>

#include <QString>

class QSocketNotifier;

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N" for any other.
QString signalName(int signal);

// A write to a pipe or socket whose reader has gone then fails with an error, which the
// writer reports, instead of ending the program silently with SIGPIPE.
void ignoreBrokenPipes();

// Turns SIGINT, SIGTERM and SIGHUP into a Qt signal on the event loop, so that a run can
// end cleanly (a log synced, a link removed) instead of being cut off. The handler only
// writes a byte to a socket pair, which a notifier reads on the event loop. A signal that
// was ignored when the program started (SIGHUP under nohup) is left ignored. One instance
// at a time; where the system has no such signals it never fires.
class StopSignals : public QObject {
    Q_OBJECT

public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    // Whether the signals are caught; false when the socket pair could not be made.
    bool isCatching() const { return notifier_ != nullptr; }

Q_SIGNALS:
    // The signal with this number arrived.
    void stopRequested(int signal);

private:
    QSocketNotifier* notifier_ = nullptr;
};

// While it lives, a stop signal that a StopSignals catches is also written, as one byte holding
// its number, to the descriptor given: a thread that waits on it can end at once a call that
// holds up the event loop (a query of a database across a network), which would see the
// signal only once the call is over. It is set only while a StopSignals catches the signals,
// and one at a time: a second is not set while one is.
class StopSignalTap {
public:
    explicit StopSignalTap(int descriptor);
    ~StopSignalTap();
    StopSignalTap(const StopSignalTap&) = delete;
    StopSignalTap& operator=(const StopSignalTap&) = delete;

    bool isSet() const { return set_; }

private:
    int descriptor_;
    bool set_ = false;
};
