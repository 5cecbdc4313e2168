/*
 * Runs a real broker, a command-line subscriber and a TCP relay for the publishing tests, all on
 * the loopback interface. TestBroker writes broker.conf, a password file and optional TLS entries
 * into its folder, launches the broker binary and treats a new "running" line in broker.log as
 * readiness; log() and connectionsSeen() read the same file. TestSubscriber runs the subscriber
 * through stdbuf and turns its stdout, line by line, into subscription confirmations and messages,
 * so start() has to succeed before messages() is useful. RecordingRelay forwards each accepted
 * client to the broker port and appends the client's bytes to a buffer of its own for that
 * connection; in slow mode it keeps its listen queue full for a while.
 */
#include "publish/test_broker.h"

#include "common/wait.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Limit in milliseconds on waiting for a process to start, for the broker or subscriber to come
// up, and for the broker to end after SIGTERM.
constexpr int kStartMs = 10'000;
// How long a relay slow to connect takes no connection.
constexpr int kSlowConnectionMs = 300;

// Name of the effective user, or an empty string when getpwuid finds no entry; start() then writes
// no user line.
QString userName() {
    const passwd* entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

// Truncates any earlier file; a failed open and a short write both fail, with the path and QFile's
// error text in *error.
bool writeFile(const QString& path, const QByteArray& bytes, QString* error) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size())
        return true;
    *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return false;
}

// Runs a program to its end; false with what it said when it fails.
bool run(const QString& program, const QStringList& arguments, const QString& folder,
         QString* error) {
    // Output and errors are merged so that the failure message holds everything the program
    // printed; a 30 s timeout, a crash and a non-zero exit all count as failure.
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (process.waitForFinished(30'000) && process.exitStatus() == QProcess::NormalExit &&
        process.exitCode() == 0)
        return true;
    *error = QStringLiteral("%1 %2 failed: %3")
                 .arg(program, arguments.join(u' '), QString::fromLocal8Bit(process.readAll()));
    return false;
}

// A self-signed CA of an EC key: quick to make.
QStringList caArguments(const QString& name, const QString& subject) {
    // Writes name.key and name.crt into the working directory that run() sets; -nodes leaves the
    // key unencrypted so it can be read without a passphrase, and the certificate is valid for two
    // days.
    return {QStringLiteral("req"),
            QStringLiteral("-x509"),
            QStringLiteral("-newkey"),
            QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"),
            QStringLiteral("-nodes"),
            QStringLiteral("-keyout"),
            name + QStringLiteral(".key"),
            QStringLiteral("-out"),
            name + QStringLiteral(".crt"),
            QStringLiteral("-days"),
            QStringLiteral("2"),
            QStringLiteral("-subj"),
            subject};
}

} // namespace

// Listens on port 0 so that the system picks the port, then returns it; the server closes when it
// leaves scope, which frees the port for the broker, and 0 comes back when listening fails.
quint16 freePort() {
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

TestBroker::TestBroker(const QString& folder) : folder_(folder) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
}

// A broker that has already ended is left alone; a frozen one is continued before it is killed.
TestBroker::~TestBroker() {
    if (isRunning()) {
        thaw();
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// The port is chosen once, and restart() reuses broker.conf, so a restart comes back on the same
// port; every path in the configuration lies in folder_, so the log, database, passwords and
// certificates stay with the test.
bool TestBroker::start(const Setup& setup, QString* error) {
    setup_ = setup;
    port_ = freePort();
    const QString dir = folder_ + u'/';
    QStringList config{
        QStringLiteral("listener %1 127.0.0.1").arg(port_),
        QStringLiteral("log_dest file %1broker.log").arg(dir),
        QStringLiteral("log_type all"),
        QStringLiteral("persistence %1")
            .arg(setup.persistence ? QLatin1String("true") : QLatin1String("false")),
        QStringLiteral("persistence_location %1").arg(dir),
    };
    // Started as root, the broker would switch to its own user, who cannot read this folder.
    if (const QString user = userName(); !user.isEmpty())
        config << QStringLiteral("user %1").arg(user);
    if (setup.logins.isEmpty()) {
        config << QStringLiteral("allow_anonymous true");
    } else {
        config << QStringLiteral("allow_anonymous false")
               << QStringLiteral("password_file %1passwords").arg(dir);
        // Removed so that the first login below creates a fresh file and no user from an earlier
        // start stays valid.
        QFile::remove(dir + QStringLiteral("passwords"));
        for (const Login& login : setup.logins) {
            QStringList arguments{QStringLiteral("-b"), dir + QStringLiteral("passwords"),
                                  login.user, login.password};
            // -c creates the file, so only the first login gets it and later ones are appended; -b
            // takes the password from the command line instead of prompting.
            if (!QFile::exists(dir + QStringLiteral("passwords")))
                arguments.prepend(QStringLiteral("-c"));
            if (!run(QStringLiteral(MOSQUITTO_PASSWD_BINARY), arguments, folder_, error))
                return false;
        }
    }
    // Only the file names are written, so makeCertificates() must have put ca.crt, server.crt and
    // server.key in the folder first, or the broker does not come up.
    if (setup.tls) {
        config << QStringLiteral("cafile %1ca.crt").arg(dir)
               << QStringLiteral("certfile %1server.crt").arg(dir)
               << QStringLiteral("keyfile %1server.key").arg(dir);
    }
    if (!writeFile(dir + QStringLiteral("broker.conf"), config.join(u'\n').toUtf8() + '\n', error))
        return false;
    return launch(error);
}

bool TestBroker::restart(QString* error) { return launch(error); }

bool TestBroker::launch(QString* error) {
    // Earlier "running" lines are counted first because the log survives stop(), and restart()
    // must wait for a new line rather than be satisfied by an old one. The wait also ends when the
    // process exits; the isRunning() check after it turns that case into a failure that carries
    // the process output and the whole log.
    const int runningBefore = log().count(QStringLiteral(" running"));
    process_.start(QStringLiteral(MOSQUITTO_BINARY),
                   {QStringLiteral("-c"), folder_ + QStringLiteral("/broker.conf")});
    if (!process_.waitForStarted(kStartMs)) {
        *error = QStringLiteral("mosquitto did not start: %1").arg(process_.errorString());
        return false;
    }
    // The broker says it runs once its listener is open.
    if (!waitUntil(
            [&] { return log().count(QStringLiteral(" running")) > runningBefore || !isRunning(); },
            kStartMs) ||
        !isRunning()) {
        *error = QStringLiteral("mosquitto did not come up: %1 %2")
                     .arg(QString::fromLocal8Bit(process_.readAll()), log());
        return false;
    }
    return true;
}

// Returns at once when the broker has already ended; if SIGTERM has not ended it within kStartMs,
// it is killed and up to 5 s more are waited.
void TestBroker::stop() {
    if (!isRunning())
        return;
    process_.terminate();
    if (!waitUntil([&] { return !isRunning(); }, kStartMs)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// The signal goes straight to the broker's process id; nothing is sent once the process has ended.
void TestBroker::freeze() {
    if (isRunning())
        ::kill(pid_t(process_.processId()), SIGSTOP);
}

void TestBroker::thaw() {
    if (isRunning())
        ::kill(pid_t(process_.processId()), SIGCONT);
}

// Reads the whole file on every call, so callers see everything written so far; returns an empty
// string when the file cannot be opened, as before the first start.
QString TestBroker::log() const {
    QFile file(folder_ + QStringLiteral("/broker.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int TestBroker::connectionsSeen() const {
    // A TLS handshake that fails while the connection is taken is logged on its own line.
    const QString seen = log();
    // Counts substrings over the whole log, so connections from before a restart are included.
    return seen.count(QStringLiteral("New connection from")) +
           seen.count(QStringLiteral("Client connection from"));
}

// Runs the steps in order in folder and stops at the first one that fails, whose message is left
// in *error: both CAs, then a key and signing request for CN localhost, the extension file, and
// the signature by ca.crt. The extensions give the certificate the name localhost that the
// subscriber connects to and mark it as a server-only leaf; -CAcreateserial writes the serial file
// that signing needs.
bool TestBroker::makeCertificates(const QString& folder, QString* error) {
    const QString openssl = QStringLiteral(OPENSSL_BINARY);
    const QByteArray serverExtensions = "subjectAltName=DNS:localhost\n"
                                        "basicConstraints=CA:FALSE\n"
                                        "keyUsage=critical,digitalSignature\n"
                                        "extendedKeyUsage=serverAuth\n";
    return run(openssl, caArguments(QStringLiteral("ca"), QStringLiteral("/CN=Galvora test CA")),
               folder, error) &&
           run(openssl,
               caArguments(QStringLiteral("other-ca"), QStringLiteral("/CN=Another test CA")),
               folder, error) &&
           run(openssl,
               {QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"),
                QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                QStringLiteral("server.csr"), QStringLiteral("-subj"),
                QStringLiteral("/CN=localhost")},
               folder, error) &&
           writeFile(folder + QStringLiteral("/server.ext"), serverExtensions, error) &&
           run(openssl,
               {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                QStringLiteral("server.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                QStringLiteral("-extfile"), QStringLiteral("server.ext")},
               folder, error);
}

TestSubscriber::~TestSubscriber() { stop(); }

// QoS 1 with debug output, which prints the "Subscribed (mid:" lines that start() waits for, and
// the format MSG <retained> <topic> <payload> that readOutput() parses.
bool TestSubscriber::start(quint16 port, const Setup& setup, QString* error) {
    QStringList arguments{QStringLiteral("-p"),          QString::number(port),
                          QStringLiteral("-q"),          QStringLiteral("1"),
                          QStringLiteral("-d"),          QStringLiteral("-F"),
                          QStringLiteral("MSG %r %t %p")};
    // With a CA file the host is localhost, the name in the server certificate, so the name check
    // passes; without one the numeric address is used.
    arguments << QStringLiteral("-h")
              << (setup.caFile.isEmpty() ? QStringLiteral("127.0.0.1")
                                         : QStringLiteral("localhost"));
    for (const QString& topic : setup.topics)
        arguments << QStringLiteral("-t") << topic;
    if (!setup.clientId.isEmpty())
        arguments << QStringLiteral("-i") << setup.clientId;
    if (setup.keepSession)
        arguments << QStringLiteral("-c");
    if (!setup.login.user.isEmpty())
        arguments << QStringLiteral("-u") << setup.login.user << QStringLiteral("-P")
                  << setup.login.password;
    if (!setup.caFile.isEmpty())
        arguments << QStringLiteral("--cafile") << setup.caFile;
    // Line-buffered, so that each line arrives as it is printed.
    process_.start(QStringLiteral(STDBUF_BINARY),
                   QStringList{QStringLiteral("-oL"), QStringLiteral(MOSQUITTO_SUB_BINARY)} +
                       arguments);
    // Polls the output until a subscription is confirmed or the process ends; on failure *error
    // holds stderr plus any unfinished stdout line.
    if (!process_.waitForStarted(kStartMs) ||
        !waitUntil(
            [&] {
                readOutput();
                return subscriptions_ > 0 || process_.state() == QProcess::NotRunning;
            },
            kStartMs) ||
        subscriptions_ == 0) {
        *error = QStringLiteral("mosquitto_sub did not subscribe: %1")
                     .arg(QString::fromLocal8Bit(process_.readAllStandardError() + pending_));
        return false;
    }
    return true;
}

// Also called by the destructor; returns at once when nothing is running.
void TestSubscriber::stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// Parses new output first, so every call returns all messages since start, in the order they
// arrived.
QList<TestSubscriber::Message> TestSubscriber::messages() {
    readOutput();
    return messages_;
}

QList<TestSubscriber::Message> TestSubscriber::messagesOn(const QString& topic) {
    QList<Message> found;
    for (const Message& message : messages()) {
        if (message.topic == topic)
            found.append(message);
    }
    return found;
}

// Appends whatever stdout holds and takes only whole lines; a partial line waits in pending_ for
// the next call, and lines of any other kind are dropped.
void TestSubscriber::readOutput() {
    pending_ += process_.readAllStandardOutput();
    qsizetype end;
    while ((end = pending_.indexOf('\n')) >= 0) {
        const QByteArray line = pending_.left(end);
        pending_.remove(0, end + 1);
        if (line.startsWith("Subscribed (mid:")) {
            ++subscriptions_;
        } else if (line.startsWith("MSG ")) {
            // MSG <retained> <topic> <payload>
            const qsizetype topicEnd = line.indexOf(' ', 6);
            // For "MSG 1 a/b hi", the flag sits at index 4, the topic starts at 6 and ends at the
            // space found from 6 (index 9), giving topic a/b, payload hi, retained true; with no
            // space after the topic the payload is empty.
            messages_.append({QString::fromUtf8(line.mid(6, topicEnd - 6)),
                              topicEnd < 0 ? QByteArray() : line.mid(topicEnd + 1),
                              line.at(4) == '1'});
        }
    }
}

RecordingRelay::RecordingRelay(quint16 brokerPort, Connecting connecting)
    : brokerPort_(brokerPort), server_(new QTcpServer(this)) {
    connect(server_, &QTcpServer::newConnection, this, &RecordingRelay::accept);
    // Listens on a loopback port chosen by the system, read back through port().
    if (connecting == Connecting::AtOnce) {
        server_->listen(QHostAddress::LocalHost, 0);
        return;
    }
    // A queue of one connection, filled by one of its own while nothing is taken.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 here as well: the system picks it, and port() reads it back through the QTcpServer
    // that takes the descriptor.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener, 0);
    server_->setSocketDescriptor(listener);
    server_->pauseAccepting();
    // Two connections of its own are opened while accepting is paused; once resumeAccepting runs
    // they leave the queue like any client, and accept() discards them.
    for (int i = 0; i < 2; ++i) {
        fillers_.append(new QTcpSocket(this));
        fillers_.last()->connectToHost(QHostAddress::LocalHost, port());
    }
    QTimer::singleShot(kSlowConnectionMs, server_, &QTcpServer::resumeAccepting);
}

RecordingRelay::~RecordingRelay() = default;

quint16 RecordingRelay::port() const { return server_->serverPort(); }

// Drains every pending connection. A filler is recognised when its local port equals the accepted
// socket's peer port, and is deleted. Every other client gets the next buffer index, so
// connections() lists clients in the order they were accepted, plus a broker socket parented to
// the client so that both go together.
void RecordingRelay::accept() {
    while (QTcpSocket* client = server_->nextPendingConnection()) {
        const bool filler = std::any_of(fillers_.begin(), fillers_.end(), [client](auto* own) {
            return own->localPort() == client->peerPort();
        });
        if (filler) {
            client->deleteLater();
            continue;
        }
        const qsizetype connection = fromClient_.size();
        fromClient_.append(QByteArray());
        auto* broker = new QTcpSocket(client);
        broker->connectToHost(QHostAddress::LocalHost, brokerPort_);
        // Each chunk from the client is appended to this connection's buffer and then passed on to
        // the broker unchanged.
        connect(client, &QTcpSocket::readyRead, this, [this, client, broker, connection] {
            const QByteArray bytes = client->readAll();
            fromClient_[connection] += bytes;
            broker->write(bytes);
        });
        connect(broker, &QTcpSocket::readyRead, client,
                [client, broker] { client->write(broker->readAll()); });
        // A close on either side closes the other; the client deletes itself on disconnect and
        // takes its broker socket with it, while its recorded bytes stay in fromClient_.
        connect(broker, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        connect(client, &QTcpSocket::disconnected, broker, &QTcpSocket::disconnectFromHost);
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
}
