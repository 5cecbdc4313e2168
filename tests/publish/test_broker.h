#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

class QTcpServer;
class QTcpSocket;

// A Mosquitto broker of the test's own: a configuration written for it, a free port on
// 127.0.0.1, its files in the test's folder, stopped by its process id. Never the system's
// service.
class TestBroker {
public:
    struct Login {
        QString user;
        QString password;
    };
    struct Setup {
        bool persistence = false; // keep sessions and retained messages across a restart
        QList<Login> logins;      // when given, only these may connect
        bool tls = false;         // the certificates made by makeCertificates()
    };

    // The broker keeps its configuration, log and database in folder.
    explicit TestBroker(const QString& folder);
    ~TestBroker();

    // Takes a free port (kept across restarts) and starts the broker; false with the
    // reason in *error when it does not come up.
    bool start(const Setup& setup, QString* error);
    // Starts it again after stop(), on the same port with the same configuration.
    bool restart(QString* error);
    // SIGTERM, as a service manager stops it, then waits for it to end.
    void stop();
    // SIGSTOP and SIGCONT: the broker holds its connections and answers nothing, as one
    // behind a network that fails silently.
    void freeze();
    void thaw();
    bool isRunning() const { return process_.state() != QProcess::NotRunning; }

    quint16 port() const { return port_; }
    QString folder() const { return folder_; }
    QString log() const;
    // How many connections the broker has accepted so far, by its log.
    int connectionsSeen() const;

    // A CA, a certificate for "localhost" signed by it, and a second CA that signed
    // nothing here: ca.crt, server.crt, server.key, other-ca.crt in folder.
    static bool makeCertificates(const QString& folder, QString* error);

private:
    bool launch(QString* error);

    QString folder_;
    Setup setup_;
    quint16 port_ = 0;
    QProcess process_;
};

// A free TCP port on 127.0.0.1 at the moment of asking.
quint16 freePort();

// mosquitto_sub as a process: the test's own subscriber. Every message arrives as its
// topic, payload and retained flag.
class TestSubscriber {
public:
    struct Message {
        QString topic;
        QByteArray payload;
        bool retained = false;
    };
    struct Setup {
        QStringList topics;
        QString clientId;         // a fixed id, for a session the broker keeps
        bool keepSession = false; // clean_session false: the broker keeps what arrives meanwhile
        TestBroker::Login login;
        QString caFile; // TLS to "localhost" with this CA
    };

    ~TestSubscriber();
    // Starts and waits until the broker has confirmed the subscription.
    bool start(quint16 port, const Setup& setup, QString* error);
    void stop();

    // Reads what has arrived so far.
    QList<Message> messages();
    QList<Message> messagesOn(const QString& topic);

private:
    void readOutput();

    QProcess process_;
    QByteArray pending_;
    QList<Message> messages_;
    int subscriptions_ = 0;
};

// A TCP relay from a port of its own to the broker, keeping every byte the client sent on
// each connection: what travelled in the clear, or not.
//
// Slow to connect, it takes no connection for a while with its queue of connections full:
// the system drops the client's first request, and the connection is made only when the
// client asks again, about a second later, as across a slow or lossy network.
class RecordingRelay : public QObject {
    Q_OBJECT

public:
    enum class Connecting { AtOnce, Slowly };

    explicit RecordingRelay(quint16 brokerPort, Connecting connecting = Connecting::AtOnce);
    ~RecordingRelay() override;

    quint16 port() const;
    const QList<QByteArray>& connections() const { return fromClient_; }

private:
    void accept();

    quint16 brokerPort_;
    QTcpServer* server_;
    QList<QTcpSocket*> fillers_; // connections of its own that fill the queue
    QList<QByteArray> fromClient_;
};
