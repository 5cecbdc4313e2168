#include "publish/broker_settings.h"
#include "publish/mqtt_publisher.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

// A program that only publishes: it reaches the broker as galvora would, then publishes a
// reading every 100 ms until it is killed. The tests kill it to see the broker mark it
// offline.
//
// Usage: galvora-publish-probe URL METER-ID KEEPALIVE-SECONDS
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: galvora-publish-probe URL METER-ID KEEPALIVE-SECONDS\n");
        return 2;
    }
    PublishOptions options;
    options.url = arguments.at(1);
    options.meterId = arguments.at(2);
    options.keepalive = arguments.at(3);
    QString error;
    const std::optional<BrokerSettings> settings =
        loadBrokerSettings(options, {}, qEnvironmentVariable("GALVORA_MQTT_PASSWORD"), &error);
    if (!settings) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }

    MqttPublisher publisher(*settings, QStringLiteral("probe"));
    QObject::connect(&publisher, &MqttPublisher::notice, [](const QString& message) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    publisher.start();
    publisher.publishLinkChange(true);
    QTimer readings;
    readings.callOnTimeout([&] {
        publisher.publishReading({QStringLiteral("2026-12-13T14:03:05.250+01:00"),
                                  QStringLiteral("12.34"),
                                  QStringLiteral("mA"),
                                  QStringLiteral("AC"),
                                  QStringLiteral("0.01234"),
                                  QStringLiteral("ok"),
                                  {},
                                  {}});
    });
    readings.start(100);
    return app.exec();
}
