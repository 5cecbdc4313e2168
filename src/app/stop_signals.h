#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP into a Qt signal on the event loop, so that a run can
// end cleanly (a log synced, a link removed) instead of being cut off. The handler only
// writes a byte to a socket pair, which a notifier reads on the event loop. One instance
// at a time; where the system has no such signals it never fires.
class StopSignals : public QObject {
    Q_OBJECT

public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    // Whether the signals are caught; false when the socket pair could not be made.
    bool isCatching() const { return notifier_ != nullptr; }

Q_SIGNALS:
    void stopRequested();

private:
    QSocketNotifier* notifier_ = nullptr;
};
