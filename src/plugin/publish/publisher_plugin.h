/*
 * Declares the Qt plugin entry for publishing, found by GALVORA_PUBLISHER_PART_IID and used as a
 * PublisherPart; it turns command-line options into broker settings and makes MQTT publishers from
 * them.
 */
#pragma once

#include "parts/optional_parts.h"

// The publisher's plugin.
class PublisherPlugin : public QObject, public PublisherPart {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID GALVORA_PUBLISHER_PART_IID)
    Q_INTERFACES(PublisherPart)

public:
    Result<std::shared_ptr<const BrokerSettings>> loadSettings(const PublishOptions& options,
                                                               const QString& hostName,
                                                               const QString& password) override;
    std::unique_ptr<ReadingPublisher> makePublisher(const BrokerSettings& settings,
                                                    const QString& version) override;
};
