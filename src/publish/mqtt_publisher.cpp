/*
 * Feeds one meter's readings, link and alarm changes and leakage events to the broker through
 * MqttClient, holding them in a bounded MessageQueue while there is no connection. Each message
 * taken from the queue stays in inFlight_ until delivered() confirms its id; when the connection
 * ends, the unconfirmed ones go back to the front of the queue and a reconnect is timed with
 * growing delays. On each connect, the status, the discovery configs and the present link and
 * alarm states go first, then whatever waits. finish() drains the queue and the in-flight list,
 * publishes the closing states, closes once they are confirmed or the timer runs out, and emits
 * finished() once. Notices tell each change of problem once, and repeated drops right after
 * connecting are told as a takeover.
 */
#include "publish/mqtt_publisher.h"

#include "publish/reconnect_delay.h"

#include <QHostAddress>
#include <QTimer>

#include <algorithm>

namespace {

// Drops trailing periods so the reason can be followed by "; advice" in one sentence: "Connection
// refused." becomes "Connection refused".
QString sentence(QString text) {
    while (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

// A name that is not an address gives a null QHostAddress, which is not loopback, so only
// "localhost" by name or a loopback address counts.
bool isLoopback(const QString& host) {
    return host.compare(u"localhost", Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

} // namespace

MqttPublisher::MqttPublisher(const BrokerSettings& settings, const QString& version,
                             QObject* parent)
    : QObject(parent), settings_(settings), version_(version),
      topics_(meterTopics(settings.broker.prefix, settings.meterId)),
      client_(new MqttClient(settings, mqttClientId(settings.broker.prefix, settings.meterId),
                             {topics_.status, kOffline.toByteArray()}, this)),
      queue_(settings.queueLimit), reconnectTimer_(new QTimer(this)),
      finishTimer_(new QTimer(this)), holdTimer_(new QTimer(this)) {
    // The hold timer runs for kHoldMs after each connect; a connection that ends while it still
    // runs counts as dropped right after being accepted.
    reconnectTimer_->setSingleShot(true);
    finishTimer_->setSingleShot(true);
    holdTimer_->setSingleShot(true);
    holdTimer_->setInterval(kHoldMs);
    connect(holdTimer_, &QTimer::timeout, this, &MqttPublisher::connectionHeld);
    connect(reconnectTimer_, &QTimer::timeout, this, &MqttPublisher::reconnect);
    connect(finishTimer_, &QTimer::timeout, this, &MqttPublisher::finishTimeUp);
    connect(client_, &MqttClient::connected, this, &MqttPublisher::connected);
    connect(client_, &MqttClient::ended, this, &MqttPublisher::ended);
    connect(client_, &MqttClient::delivered, this, &MqttPublisher::delivered);
}

qint64 MqttPublisher::readingsQueued() const {
    // Readings in flight count as queued, since they return to the queue if the connection ends
    // before the broker confirms them.
    return queue_.readings() + std::count_if(inFlight_.begin(), inFlight_.end(), [](const auto& f) {
               return f.message.kind == MessageQueue::Kind::Reading;
           });
}

void MqttPublisher::start() {
    if (!settings_.user.isEmpty() && !settings_.broker.tls && !isLoopback(settings_.broker.host))
        Q_EMIT notice(QStringLiteral("MQTT: the login to %1 travels unencrypted; an mqtts:// "
                                     "broker keeps the password private")
                          .arg(client_->brokerName()));
    client_->open();
}

void MqttPublisher::publishReading(const PublishedReading& reading) {
    if (ending_ != Ending::No)
        return;
    // seq rises for every reading handed in, starting at 1, even for one the full queue later
    // drops, so gaps in seq show lost readings.
    queue_.push({MessageQueue::Kind::Reading, readingPayload(reading, ++seq_)});
    sendWaiting();
}

void MqttPublisher::publishLinkChange(bool up) {
    if (ending_ != Ending::No)
        return;
    // Kept so that connected() can publish the present state when no change is waiting in the
    // queue.
    linkUp_ = up;
    queue_.push({MessageQueue::Kind::Link, linkPayload(up)});
    sendWaiting();
}

void MqttPublisher::publishAlarm(bool on) {
    if (ending_ != Ending::No)
        return;
    alarmOn_ = on;
    queue_.push({MessageQueue::Kind::Alarm, alarmPayload(on)});
    sendWaiting();
}

void MqttPublisher::publishEvent(const LeakageEvent& event) {
    if (ending_ != Ending::No)
        return;
    queue_.push({MessageQueue::Kind::Event, eventPayload(event)});
    sendWaiting();
}

void MqttPublisher::finish(int timeoutMs) {
    if (ending_ != Ending::No)
        return;
    ending_ = Ending::Sending;
    reconnectTimer_->stop();
    // Without a connection nothing waiting can go. The ending goes through ended() or a queued
    // endFinish, so finished() is emitted after finish() returns, never within it.
    if (!connected_) {
        sayDropped();
        if (client_->isIdle())
            QMetaObject::invokeMethod(this, &MqttPublisher::endFinish, Qt::QueuedConnection);
        else
            client_->close(); // ended() follows
        return;
    }
    // timeoutMs bounds the drain; when it runs out, finishTimeUp moves on to the closing messages.
    finishTimer_->start(timeoutMs);
    sendWaiting();
}

void MqttPublisher::connected() {
    connected_ = true;
    const bool again = everConnected_;
    everConnected_ = true;
    waits_ = 0;
    // A drop before this runs out is counted by ended() as a drop at once; sayConnectedAgain is
    // then delayed to connectionHeld.
    holdTimer_->start();
    if (!again) {
        Q_EMIT notice(QStringLiteral("MQTT: connected to %1, publishing to %2/%3")
                          .arg(brokerName(), settings_.broker.prefix, settings_.meterId));
        problem_ = MqttClient::Problem::None;
    } else if (dropsAtOnce_ == 0) {
        sayConnectedAgain();
    }
    sayDropped();

    // These go around the queue: their ids are not in inFlight_, so delivered() ignores them and
    // they are not resent after a drop, since each connect publishes them anew.
    client_->publish(topics_.status, kOnline.toByteArray(), true);
    if (settings_.discovery) {
        const QString& prefix = settings_.broker.prefix;
        client_->publish(discoveryTopic(settings_.discoveryPrefix, prefix, settings_.meterId),
                         discoveryConfig(prefix, settings_.meterId, version_), true);
        client_->publish(alarmDiscoveryTopic(settings_.discoveryPrefix, prefix, settings_.meterId),
                         alarmDiscoveryConfig(prefix, settings_.meterId, version_), true);
    }
    // The link's and the alarm's state, unless a change still waits: the last one waiting is
    // the present.
    if (!queue_.holdsLink())
        client_->publish(topics_.link, linkPayload(linkUp_), true);
    if (!queue_.holdsAlarm())
        client_->publish(topics_.alarm, alarmPayload(alarmOn_), true);
    sendWaiting();
}

void MqttPublisher::ended(MqttClient::Problem problem, const QString& reason) {
    // Read before the timer is stopped: true only for a connection that ended within kHoldMs of
    // being made.
    const bool droppedAtOnce = connected_ && holdTimer_->isActive();
    holdTimer_->stop();
    connected_ = false;
    // What the broker did not confirm goes again, first, on the next connection.
    std::vector<MessageQueue::Message> unconfirmed;
    for (InFlight& f : inFlight_)
        unconfirmed.push_back(std::move(f.message));
    inFlight_.clear();
    // Put back ahead of what waits, in the order they were sent, so the broker sees messages in
    // their original order.
    queue_.putBack(std::move(unconfirmed));

    if (ending_ != Ending::No) {
        endFinish();
        return;
    }
    // Counted up to one past the takeover: from then on such drops are told no more.
    dropsAtOnce_ = droppedAtOnce ? std::min(dropsAtOnce_ + 1, kDropsAtOnceForTakeover + 1) : 0;
    if (dropsAtOnce_ == kDropsAtOnceForTakeover)
        sayTakeover();
    else if (dropsAtOnce_ < kDropsAtOnceForTakeover)
        sayProblem(problem, reason);
    // waits_ is reset by connected(), so the delays start over after every connection that was
    // made.
    reconnectTimer_->start(reconnectDelayMs(waits_++));
}

void MqttPublisher::connectionHeld() {
    if (dropsAtOnce_ == 0)
        return;
    dropsAtOnce_ = 0;
    sayConnectedAgain();
}

void MqttPublisher::delivered(int messageId) {
    // The closing messages are not in inFlight_; the close waits for the last of their ids.
    if (closingIds_.removeOne(messageId)) {
        if (closingIds_.isEmpty())
            client_->close();
        return;
    }
    const auto f = std::find_if(inFlight_.begin(), inFlight_.end(), [messageId](const InFlight& f) {
        return f.messageId == messageId;
    });
    if (f == inFlight_.end())
        return; // status, link state or discovery: nothing waits on them
    // published_ counts only readings the broker confirmed.
    if (f->message.kind == MessageQueue::Kind::Reading)
        ++published_;
    inFlight_.erase(f);
    sendWaiting();
}

void MqttPublisher::sendWaiting() {
    // Messages are taken while running and while draining; once closing has begun, whatever is
    // left stays queued.
    const bool taking = ending_ == Ending::No || ending_ == Ending::Sending;
    while (taking && connected_ && int(inFlight_.size()) < kInFlightLimit && !queue_.isEmpty()) {
        MessageQueue::Message message = queue_.takeFirst();
        // The link and the alarm are states, kept for whoever subscribes later.
        const bool retained =
            message.kind == MessageQueue::Kind::Link || message.kind == MessageQueue::Kind::Alarm;
        const int messageId = client_->publish(topicOf(message.kind), message.payload, retained);
        // -1 means no connection: the message goes back to the front so the order holds, and
        // sending stops until the next connect.
        if (messageId < 0) {
            queue_.putBack({std::move(message)});
            return;
        }
        inFlight_.push_back({messageId, std::move(message)});
    }
    // Everything handed over has been confirmed, so the drain is complete.
    if (ending_ == Ending::Sending && queue_.isEmpty() && inFlight_.empty())
        closeAtEnd();
}

void MqttPublisher::reconnect() {
    // A timer firing after finish() opens nothing.
    if (ending_ == Ending::No)
        client_->open();
}

void MqttPublisher::sayDropped() {
    // droppedSaid_ holds the count already told, so each notice names only new drops: 120 dropped
    // in all with 100 told gives 20.
    const qint64 dropped = queue_.droppedReadings() - droppedSaid_;
    if (dropped <= 0)
        return;
    droppedSaid_ = queue_.droppedReadings();
    Q_EMIT notice(QStringLiteral("MQTT: the queue was full (%1 messages) while the broker was "
                                 "away; the %2 oldest readings were dropped")
                      .arg(queue_.limit())
                      .arg(dropped));
}

void MqttPublisher::sayConnectedAgain() {
    // Said only when a problem was told before, so a quiet reconnect stays quiet.
    if (problem_ == MqttClient::Problem::None)
        return;
    problem_ = MqttClient::Problem::None;
    Q_EMIT notice(QStringLiteral("MQTT: connected to %1 again").arg(brokerName()));
}

void MqttPublisher::sayTakeover() {
    // Marking Unreachable makes the next held connection say "again" and keeps a following
    // Unreachable problem from being told twice.
    problem_ = MqttClient::Problem::Unreachable;
    Q_EMIT notice(QStringLiteral("MQTT: %1 drops the connection again and again right after "
                                 "accepting it; most likely another client uses the id %2 (give "
                                 "each meter its own --mqtt-id); readings wait in memory")
                      .arg(brokerName(), mqttClientId(settings_.broker.prefix, settings_.meterId)));
}

void MqttPublisher::sayProblem(MqttClient::Problem problem, const QString& reason) {
    // Each kind of problem is told once until a connection clears it; a close on request is never
    // told.
    if (problem == problem_ || problem == MqttClient::Problem::None)
        return;
    problem_ = problem;
    QString advice;
    switch (problem) {
    case MqttClient::Problem::Unreachable:
    case MqttClient::Problem::NoAnswer:
    case MqttClient::Problem::Refused:
        advice = QStringLiteral("readings wait in memory (at most %1 messages) and go once it "
                                "is back")
                     .arg(queue_.limit());
        break;
    case MqttClient::Problem::LoginRefused:
        advice = QStringLiteral("check --mqtt-user and the password (%1 or "
                                "--mqtt-password-file); readings wait in memory")
                     .arg(kPasswordVariable);
        break;
    case MqttClient::Problem::Tls:
        advice = QStringLiteral("nothing is sent without a verified TLS connection; check "
                                "the broker's port and certificate, and --mqtt-ca");
        break;
    case MqttClient::Problem::None:
        break;
    }
    Q_EMIT notice(QStringLiteral("MQTT: %1; %2").arg(sentence(reason), advice));
}

void MqttPublisher::closeAtEnd() {
    ending_ = Ending::Closing;
    // kCloseTimeMs bounds the wait for the closing confirmations; finishTimeUp then closes anyway.
    finishTimer_->start(kCloseTimeMs);
    // No event is under way any more, the meter is no longer watched, and then Galvora is
    // gone. The close waits until the broker has confirmed them all: a connection closed with
    // an answer unread is reset, and the broker would lose the close with it and publish the
    // last will.
    closingIds_ = {client_->publish(topics_.alarm, alarmPayload(false), true),
                   client_->publish(topics_.link, linkPayload(false), true),
                   client_->publish(topics_.status, kOffline.toByteArray(), true)};
    // publish() gives -1 without a connection; those ids would never be confirmed, and with none
    // left the close goes at once.
    closingIds_.removeAll(-1);
    if (closingIds_.isEmpty())
        client_->close();
}

void MqttPublisher::finishTimeUp() {
    // The drain ran out of time while still connected: what remains is left unsent, and the
    // closing states still go.
    if (ending_ == Ending::Sending && connected_) {
        closeAtEnd();
        return;
    }
    // The broker did not answer in time: closed without waiting any longer.
    client_->close();
    endFinish();
}

void MqttPublisher::endFinish() {
    // Both finishTimeUp and the ended() that its close brings lead here; the guard keeps
    // finished() to one emission.
    if (ending_ == Ending::Done)
        return;
    ending_ = Ending::Done;
    finishTimer_->stop();
    sayDropped();
    Q_EMIT finished();
}

QString MqttPublisher::topicOf(MessageQueue::Kind kind) const {
    switch (kind) {
    case MessageQueue::Kind::Reading:
        return topics_.reading;
    case MessageQueue::Kind::Link:
        return topics_.link;
    case MessageQueue::Kind::Alarm:
        return topics_.alarm;
    case MessageQueue::Kind::Event:
        return topics_.event;
    }
    return {};
}
