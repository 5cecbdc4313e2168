/*
 * Adapts MqttPublisher to the ReadingPublisher interface. Each method passes straight to the
 * wrapped publisher, and its notice and finished signals are relayed as the interface's own.
 * Callers therefore hear of broker loss and the end of a session without knowing MqttPublisher.
 */
#include "plugin/publish/mqtt_reading_publisher.h"

#include "publish/mqtt_publisher.h"

MqttReadingPublisher::MqttReadingPublisher(const BrokerSettings& settings, const QString& version,
                                           QObject* parent)
    : ReadingPublisher(parent), publisher_(new MqttPublisher(settings, version, this)) {
    connect(publisher_, &MqttPublisher::notice, this, &ReadingPublisher::notice);
    connect(publisher_, &MqttPublisher::finished, this, &ReadingPublisher::finished);
}

void MqttReadingPublisher::start() { publisher_->start(); }

void MqttReadingPublisher::publishReading(const PublishedReading& reading) {
    publisher_->publishReading(reading);
}

void MqttReadingPublisher::publishLinkChange(bool up) { publisher_->publishLinkChange(up); }

void MqttReadingPublisher::publishAlarm(bool on) { publisher_->publishAlarm(on); }

void MqttReadingPublisher::publishEvent(const LeakageEvent& event) {
    publisher_->publishEvent(event);
}

void MqttReadingPublisher::finish() { publisher_->finish(); }

qint64 MqttReadingPublisher::readingsPublished() const { return publisher_->readingsPublished(); }

qint64 MqttReadingPublisher::readingsQueued() const { return publisher_->readingsQueued(); }

bool MqttReadingPublisher::isConnected() const { return publisher_->isConnected(); }
