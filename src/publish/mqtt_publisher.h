#pragma once

#include "publish/broker_settings.h"
#include "publish/message_queue.h"
#include "publish/mqtt_client.h"
#include "publish/mqtt_messages.h"

#include <QList>
#include <QObject>
#include <QString>

#include <deque>

class QTimer;

// Publishes the meter's readings, link changes and leakage events to an MQTT broker, an
// observer of the link like the reading log. It works the same with and without a window.
//
// While connected, the status topic says "online" (retained; the last will says "offline"
// when the connection ends without a clean close), the link topic holds "up" or "down"
// (retained), and each reading goes to the reading topic as JSON with a sequence number
// counting from 1 in each run. The alarm topic holds "on" while a leakage event is under way
// and "off" otherwise (retained), and each event that ends goes to the event topic as JSON.
// With discovery, Home Assistant configs of the current sensor and of the alarm are published
// too. Status, link, alarm and discovery are published again on every connection.
//
// Readings, events and changes of the link and the alarm wait in memory in order while the
// broker is away, at most the queue limit; the oldest are pushed out and counted, and one
// notice per outage says how many. A connection that fails or is lost is tried again after
// 1 s, doubling to 30 s. Each change of trouble (the broker lost, unreachable or silent, the login
// refused, TLS failing) gives one notice, and so do the first connection and a connection after
// trouble; the notices never hold the password. A broker that drops the connection again and again
// right after accepting it gives one notice naming the likely cause, another client with the
// same id, and a connection after such drops counts as back once it holds. A clean end sends
// what it can within a short, bounded time, then the alarm "off", the link "down" and the
// status "offline", and closes once the broker has confirmed them.
class MqttPublisher : public QObject {
    Q_OBJECT

public:
    // Messages sent and not yet confirmed by the broker, at most.
    static constexpr int kInFlightLimit = 100;
    // How long a clean end may take to send what waits, and then to close.
    static constexpr int kFinishTimeMs = 3000;
    static constexpr int kCloseTimeMs = 1000;
    // A connection the broker drops within kHoldMs of accepting it is dropped at once. So
    // many such drops in a row are taken for another client with the same id: the broker
    // hands the id's connection to whichever of the two connected last.
    static constexpr int kHoldMs = 3000;
    static constexpr int kDropsAtOnceForTakeover = 3;

    MqttPublisher(const BrokerSettings& settings, const QString& version,
                  QObject* parent = nullptr);

    const MeterTopics& topics() const { return topics_; }
    QString brokerName() const { return client_->brokerName(); }
    // Connected, and status, discovery and link state published on the connection.
    bool isConnected() const { return connected_; }

    // Readings confirmed by the broker.
    qint64 readingsPublished() const { return published_; }
    // Readings taken and not yet confirmed: waiting, or sent without an answer.
    qint64 readingsQueued() const;
    // Readings pushed out of a full queue.
    qint64 readingsDropped() const { return queue_.droppedReadings(); }
    // Readings taken in this run: the sequence number of the last one.
    qint64 readingsTaken() const { return seq_; }

public Q_SLOTS:
    // Starts connecting; from now on the broker is reached and reached again by itself.
    void start();
    void publishReading(const PublishedReading& reading);
    void publishLinkChange(bool up);
    // A leakage event started (on) or ended (off).
    void publishAlarm(bool on);
    // A leakage event ended.
    void publishEvent(const LeakageEvent& event);
    // Ends cleanly within about timeoutMs + kCloseTimeMs: sends what waits while the broker
    // is there, then "offline", and closes; finished() follows. Nothing is taken after.
    void finish(int timeoutMs = kFinishTimeMs);

Q_SIGNALS:
    // Something the user should know, in one line: for standard error or a notice that
    // does not block.
    void notice(const QString& message);
    void finished();

private:
    struct InFlight {
        int messageId;
        MessageQueue::Message message;
    };

    void connected();
    void ended(MqttClient::Problem problem, const QString& reason);
    void delivered(int messageId);
    void sendWaiting();
    void reconnect();
    void connectionHeld();
    void sayDropped();
    void sayProblem(MqttClient::Problem problem, const QString& reason);
    void sayConnectedAgain();
    void sayTakeover();
    void closeAtEnd();
    void finishTimeUp();
    void endFinish();
    QString topicOf(MessageQueue::Kind kind) const;

    BrokerSettings settings_;
    QString version_;
    MeterTopics topics_;
    MqttClient* client_;
    MessageQueue queue_;
    std::deque<InFlight> inFlight_;
    QList<int> closingIds_; // the last link state and status, until the broker confirms them
    QTimer* reconnectTimer_;
    QTimer* finishTimer_;
    QTimer* holdTimer_;   // runs while a new connection has not held yet
    int dropsAtOnce_ = 0; // connections in a row dropped right after they were accepted
    int waits_ = 0;
    qint64 seq_ = 0;
    qint64 published_ = 0;
    bool linkUp_ = false;
    bool alarmOn_ = false;
    bool connected_ = false;
    bool everConnected_ = false;
    MqttClient::Problem problem_ = MqttClient::Problem::None;
    qint64 droppedSaid_ = 0;
    enum class Ending { No, Sending, Closing, Done } ending_ = Ending::No;
};
