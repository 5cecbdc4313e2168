#include "publish/broker_settings.h"
#include "publish/mqtt_publisher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <sys/resource.h>

// A program that only publishes: it reaches the broker as galvora would and publishes
// readings until it is killed. The tests kill it to see the broker mark it offline.
//
// With SECONDS it measures instead: a reading every 510 ms, as the meter gives them, and a
// 10 ms timer, as the window's ticks, for SECONDS; then it ends cleanly and prints what was
// published, the longest wait of the timer beyond its interval, its memory and its CPU
// time. URL "none" runs the same without a publisher, for comparison.
//
// Usage: galvora-publish-probe URL METER-ID KEEPALIVE-SECONDS [SECONDS]

namespace {

constexpr int kKillableReadingMs = 100;
constexpr int kMeterReadingMs = 510;
constexpr int kTickMs = 10;

PublishedReading sampleReading() {
    return {QStringLiteral("2026-12-13T14:03:05.250+01:00"),
            QStringLiteral("12.34"),
            QStringLiteral("mA"),
            QStringLiteral("AC"),
            QStringLiteral("0.01234"),
            QStringLiteral("ok"),
            {},
            {}};
}

long residentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

long cpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000L +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000L;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 4 && arguments.size() != 5) {
        std::fprintf(stderr,
                     "usage: galvora-publish-probe URL METER-ID KEEPALIVE-SECONDS [SECONDS]\n");
        return 2;
    }
    const bool measuring = arguments.size() == 5;
    std::unique_ptr<MqttPublisher> publisher;
    if (arguments.at(1) != u"none") {
        PublishOptions options;
        options.url = arguments.at(1);
        options.meterId = arguments.at(2);
        options.keepalive = arguments.at(3);
        const Result<BrokerSettings> settings =
            loadBrokerSettings(options, {}, qEnvironmentVariable("GALVORA_MQTT_PASSWORD"));
        if (!settings.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(settings.error()));
            return 2;
        }
        publisher = std::make_unique<MqttPublisher>(*settings, QStringLiteral("probe"));
        QObject::connect(publisher.get(), &MqttPublisher::notice, [](const QString& message) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
        });
        QObject::connect(publisher.get(), &MqttPublisher::finished, &app, &QCoreApplication::quit);
        publisher->start();
        publisher->publishLinkChange(true);
    }

    QTimer readings;
    readings.callOnTimeout([&] {
        if (publisher)
            publisher->publishReading(sampleReading());
    });
    readings.start(measuring ? kMeterReadingMs : kKillableReadingMs);
    if (!measuring)
        return app.exec();

    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    ticks.callOnTimeout([&] {
        if (sinceTick.isValid())
            longestGapMs = std::max(longestGapMs, sinceTick.elapsed() - kTickMs);
        sinceTick.start();
    });
    ticks.start(kTickMs);
    QTimer::singleShot(arguments.at(4).toInt() * 1000, &app, [&] {
        ticks.stop();
        readings.stop();
        if (publisher)
            publisher->finish();
        else
            app.quit();
    });
    const int code = app.exec();
    std::printf("published %lld queued %lld dropped %lld longest_tick_wait_ms %lld rss_kb %ld "
                "cpu_ms %ld\n",
                publisher ? publisher->readingsPublished() : 0LL,
                publisher ? publisher->readingsQueued() : 0LL,
                publisher ? publisher->readingsDropped() : 0LL, longestGapMs, residentKilobytes(),
                cpuMilliseconds());
    return code;
}
