/*
 * Declares the adapter that lets a run publish to an MQTT broker through the ReadingPublisher
 * interface, holding the MqttPublisher that does the work.
 */
#pragma once

#include "parts/optional_parts.h"

class MqttPublisher;

// A run's publisher on an MQTT broker: MqttPublisher, as the programs know a publisher.
class MqttReadingPublisher : public ReadingPublisher {
    Q_OBJECT

public:
    MqttReadingPublisher(const BrokerSettings& settings, const QString& version,
                         QObject* parent = nullptr);

    void start() override;
    void publishReading(const PublishedReading& reading) override;
    void publishLinkChange(bool up) override;
    void publishAlarm(bool on) override;
    void publishEvent(const LeakageEvent& event) override;
    void finish() override;
    qint64 readingsPublished() const override;
    qint64 readingsQueued() const override;
    // Not part of ReadingPublisher, so only code holding the concrete type can ask it.
    bool isConnected() const;

private:
    MqttPublisher* publisher_;
};
