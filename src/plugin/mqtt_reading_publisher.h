/*
 * Declares the MQTT publisher as the ReadingPublisher interface sees it, together with the plugin
 * class that makes it. MqttReadingPublisher forwards each call to an MqttPublisher that it holds
 * by pointer. PublisherPlugin reads the broker settings and hands out publishers.
 */
#pragma once

#include "app/optional_parts.h"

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
    bool isConnected() const;

private:
    MqttPublisher* publisher_;
};

// The publisher's plugin.
class PublisherPlugin : public QObject, public PublisherPart {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID GALVORA_PUBLISHER_PART_IID)
    Q_INTERFACES(PublisherPart)

public:
    // Checks the command line's publishing options with the host name and password; a setting that
    // cannot be used makes it fail.
    Result<BrokerSettings> loadSettings(const PublishOptions& options, const QString& hostName,
                                        const QString& password) override;
    std::unique_ptr<ReadingPublisher> makePublisher(const BrokerSettings& settings,
                                                    const QString& version) override;
};
