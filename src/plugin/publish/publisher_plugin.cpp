/*
 * Implements the publisher plugin. Settings are read and checked by loadBrokerSettings, then kept
 * in a shared const object that the program only passes back to makePublisher.
 */
#include "plugin/publish/publisher_plugin.h"

#include "plugin/publish/mqtt_reading_publisher.h"
#include "publish/broker_settings.h"

Result<std::shared_ptr<const BrokerSettings>>
PublisherPlugin::loadSettings(const PublishOptions& options, const QString& hostName,
                              const QString& password) {
    Result<BrokerSettings> settings = loadBrokerSettings(options, hostName, password);
    if (!settings.ok())
        return Failure{settings.error()};
    return std::shared_ptr<const BrokerSettings>(
        std::make_shared<BrokerSettings>(std::move(settings).value()));
}

std::unique_ptr<ReadingPublisher> PublisherPlugin::makePublisher(const BrokerSettings& settings,
                                                                 const QString& version) {
    // The publisher is made without a parent, so the caller's unique_ptr owns it.
    return std::make_unique<MqttReadingPublisher>(settings, version);
}
