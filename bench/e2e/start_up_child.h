#pragma once

// What both children of the start-up measurement share: the galvora child and the bare
// window it is compared with. Header only, QtGui and QtCore: the bare window links nothing
// of Galvora's.

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace startup {

// Nanoseconds on the monotonic clock, the clock of MeterSim::clockNs().
inline qint64 monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A field of /proc/self/status in kB, such as VmHWM; -1 when it cannot be read.
inline qint64 statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Notes when the first window has been exposed: a queued call runs once the expose event,
// and the painting it sets off, have been handled. Install it on the application.
class ExposeWatch : public QObject {
public:
    std::function<void()> onShown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && !fired_) {
            if (auto* window = qobject_cast<QWindow*>(watched); window && window->isExposed()) {
                fired_ = true;
                QMetaObject::invokeMethod(
                    this, [this] { onShown(); }, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    bool fired_ = false;
};

// The child's one line on standard output: "name value" pairs, times on the monotonic clock,
// then the peak and current resident memory in kB.
inline void report(const std::vector<std::pair<const char*, qint64>>& times) {
    for (const auto& [name, ns] : times)
        std::printf("%s %lld ", name, static_cast<long long>(ns));
    std::printf("hwm_kb %lld rss_kb %lld\n", static_cast<long long>(statusKb("VmHWM")),
                static_cast<long long>(statusKb("VmRSS")));
    std::fflush(stdout);
}

// Runs the application until its first window has been exposed and painted, then reports
// the times of the steps before it and of the exposure ("shown") and ends with 0; ends with
// 1 when no window is shown within ten seconds. The watch is installed on the application.
inline int execUntilShown(QCoreApplication& app, ExposeWatch& watch,
                          std::vector<std::pair<const char*, qint64>> times) {
    watch.onShown = [times = std::move(times)]() mutable {
        times.emplace_back("shown", monotonicNs());
        report(times);
        QCoreApplication::quit();
    };
    QTimer::singleShot(10000, &app, [] { QCoreApplication::exit(1); });
    return app.exec();
}

} // namespace startup
