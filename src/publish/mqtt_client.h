#pragma once

#include "io/result.h"
#include "publish/broker_settings.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;
class TlsContext;
struct mosquitto;

// One MQTT connection to the broker at a time, made with libmosquitto on Qt's event loop:
// the broker's socket is watched by socket notifiers (for writing only while libmosquitto
// has something to write), a timer keeps the connection alive, and nothing ever waits on
// the network. The broker's name is looked up with QHostInfo first, since libmosquitto
// would look it up itself and block; every address found is tried in turn. Each connection
// is a fresh libmosquitto client, so that nothing of an ended connection is resent by the
// library behind its owner's back: what was not confirmed is its owner's to send again.
//
// Messages go at QoS 1. Signals are emitted from the event loop, never from inside
// libmosquitto, so a slot may call any function here.
class MqttClient : public QObject {
    Q_OBJECT

public:
    // Why a connection attempt failed or a connection ended.
    enum class Problem {
        None,         // closed on request
        Unreachable,  // the name not found, no connection, or the connection lost
        NoAnswer,     // the connection made, and no answer to the handshake within a keep-alive
        LoginRefused, // the broker refused the user name or password
        Refused,      // the broker refused the connection for another reason
        Tls,          // the TLS handshake failed: most often the certificate was refused
    };
    Q_ENUM(Problem)

    // The message the broker publishes for this client when the connection ends without a
    // clean close: retained, at QoS 1.
    struct Will {
        QString topic;
        QByteArray payload;
    };

    MqttClient(const BrokerSettings& settings, const QString& clientId, const Will& will,
               QObject* parent = nullptr);
    ~MqttClient() override;

    // Starts one attempt to reach the broker when none is under way; it ends in connected()
    // or ended().
    void open();
    // Ends the connection with a clean close after everything handed over so far is
    // written, so that the broker does not publish the will; ended(Problem::None) follows.
    // An attempt under way is given up.
    void close();

    bool isConnected() const { return state_ == State::Connected; }
    bool isIdle() const { return state_ == State::Idle; }
    // The broker as messages name it: host:port.
    QString brokerName() const;
    // Publishes at QoS 1; returns the message id that delivered() will carry, or -1 when
    // there is no connection to publish on.
    int publish(const QString& topic, const QByteArray& payload, bool retain);
    // What a TLS context could not do, when it could not be made; empty otherwise.
    QString setupError() const { return setupError_; }

Q_SIGNALS:
    void connected();
    // A failed attempt, a lost connection, or a connection closed on request.
    void ended(MqttClient::Problem problem, const QString& reason);
    // The broker confirmed the message.
    void delivered(int messageId);

private:
    enum class State { Idle, LookingUp, Connecting, Connected, Closing };

    static void onConnect(mosquitto* session, void* client, int code);
    static void onDisconnect(mosquitto* session, void* client, int code);
    static void onPublish(mosquitto* session, void* client, int messageId);
    static void onLog(mosquitto* session, void* client, int level, const char* text);

    void later(std::function<void()> step);
    void addressesFound(const QList<QHostAddress>& addresses, const QString& lookupError);
    void connectToNextAddress();
    Result<> startSession(const QHostAddress& address);
    void sessionEnded(int code, int savedErrno);
    void finishAttempt(Problem problem, const QString& reason);
    void dropSession();
    void stopWatching();
    void readSocket();
    void writeSocket();
    void keepAlive();
    bool handshakeGoesOn(bool readable);
    bool wantsToWrite() const;
    void afterLoop(int code);
    void endSession(int code, int savedErrno);
    void watchSocket();
    QString failureReason(int code, int savedErrno) const;
    bool tlsFailed(int code) const;

    BrokerSettings settings_;
    QByteArray clientId_;
    Will will_;
    std::unique_ptr<TlsContext> tls_;
    QString setupError_;
    State state_ = State::Idle;
    int lookupId_ = -1;
    QList<QHostAddress> addresses_;
    int nextAddress_ = 0;
    Problem lastAddressKind_ = Problem::Unreachable;
    QString lastAddressProblem_;
    mosquitto* session_ = nullptr;
    quint64 sessionNumber_ = 0;
    int watchedSocket_ = -1;
    QSocketNotifier* reader_ = nullptr;
    QSocketNotifier* writer_ = nullptr;
    QTimer* keepAliveTimer_ = nullptr;
    bool tcpConnected_ = false; // the connection of this attempt is made
    int startError_ = 0;        // the error the handshake's first write took, 0 when none
    int refusal_ = 0;           // the broker's refusal code of this attempt, 0 when none
    QString tlsError_;          // what libmosquitto said of TLS during this attempt
    bool ending_ = false;
};
