#include "publish/mqtt_client.h"

#include "publish/tls_context.h"

#include <QHostInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <mosquitto.h>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace {

// How often libmosquitto looks after the connection: a ping when it has been quiet, and the
// end of a connection (or of an attempt) the broker has stopped answering. The keep-alive
// is counted in whole seconds, so a second is fine enough.
constexpr int kKeepAliveCheckMs = 1000;

// Readings of a burst in one TLS record are taken in one go; a bound keeps a broker that
// floods the connection from holding the event loop.
constexpr int kMostReadsInTurn = 64;

#ifdef Q_OS_WIN
using SocketLength = int;
#else
using SocketLength = socklen_t;
#endif

// The error of a connection being made, taken from the socket; 0 while there is none.
int connectionError(int socket) {
    int error = 0;
    SocketLength length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
        return 0;
    return error;
}

bool connectionMade(int socket) {
    sockaddr_storage peer{};
    SocketLength length = sizeof peer;
    return ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

// Whether a socket's error says the peer reset a connection that was made.
bool isReset(int error) {
#ifdef Q_OS_WIN
    return error == WSAECONNRESET || error == WSAECONNABORTED;
#else
    return error == ECONNRESET || error == EPIPE;
#endif
}

// The error of this thread's last socket call, and a way to clear it before a call.
int lastSocketError() {
#ifdef Q_OS_WIN
    return WSAGetLastError();
#else
    return errno;
#endif
}

void clearSocketError() {
#ifdef Q_OS_WIN
    WSASetLastError(0);
#else
    errno = 0;
#endif
}

// Whether a socket call's error only says that the connection is still being made.
bool isWait(int error) {
#ifdef Q_OS_WIN
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS || error == WSAEALREADY ||
           error == WSAEINTR;
#else
    return error == EINPROGRESS || error == EAGAIN || error == EWOULDBLOCK || error == EALREADY ||
           error == EINTR;
#endif
}

// What the next byte of a connection with something to read tells, looked at without
// taking it: nothing yet, the peer closed or reset it, or another failure (*error).
enum class PeerState { Open, Closed, Failed };

PeerState peerState(int socket, int* error) {
    char byte;
    const auto got = ::recv(socket, &byte, 1, MSG_PEEK);
    if (got >= 0)
        return got == 0 ? PeerState::Closed : PeerState::Open;
#ifdef Q_OS_WIN
    *error = WSAGetLastError();
    if (*error == WSAEWOULDBLOCK || *error == WSAEINTR)
        return PeerState::Open;
#else
    *error = errno;
    if (*error == EAGAIN || *error == EWOULDBLOCK || *error == EINTR)
        return PeerState::Open;
#endif
    return isReset(*error) ? PeerState::Closed : PeerState::Failed;
}

} // namespace

MqttClient::MqttClient(const BrokerSettings& settings, const QString& clientId, const Will& will,
                       QObject* parent)
    : QObject(parent), settings_(settings), clientId_(clientId.toUtf8()), will_(will),
      keepAliveTimer_(new QTimer(this)) {
    mosquitto_lib_init();
    if (settings_.broker.tls) {
        tls_ = std::make_unique<TlsContext>(settings_.broker.host, settings_.caCertificates);
        if (!tls_->handle())
            setupError_ = tls_->error();
    }
    keepAliveTimer_->setInterval(kKeepAliveCheckMs);
    connect(keepAliveTimer_, &QTimer::timeout, this, &MqttClient::keepAlive);
}

MqttClient::~MqttClient() {
    if (lookupId_ >= 0)
        QHostInfo::abortHostLookup(lookupId_);
    dropSession();
    mosquitto_lib_cleanup();
}

QString MqttClient::brokerName() const {
    const QString& host = settings_.broker.host;
    return (host.contains(u':') ? u'[' + host + u']' : host) + u':' +
           QString::number(settings_.broker.port);
}

void MqttClient::open() {
    if (state_ != State::Idle)
        return;
    state_ = State::LookingUp;
    refusal_ = 0;
    tlsError_.clear();
    lastAddressProblem_.clear();
    if (!setupError_.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [this] { finishAttempt(Problem::Tls, setupError_); }, Qt::QueuedConnection);
        return;
    }
    const QHostAddress address(settings_.broker.host);
    if (!address.isNull()) {
        QMetaObject::invokeMethod(
            this, [this, address] { addressesFound({address}, {}); }, Qt::QueuedConnection);
        return;
    }
    lookupId_ = QHostInfo::lookupHost(settings_.broker.host, this, [this](const QHostInfo& info) {
        lookupId_ = -1;
        addressesFound(info.addresses(),
                       info.error() == QHostInfo::NoError ? QString() : info.errorString());
    });
}

void MqttClient::close() {
    switch (state_) {
    case State::Idle:
    case State::Closing:
        return;
    case State::Connected:
        state_ = State::Closing;
        mosquitto_disconnect(session_);
        watchSocket();
        return;
    case State::LookingUp:
        if (lookupId_ >= 0)
            QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
        break;
    case State::Connecting:
        break;
    }
    dropSession();
    state_ = State::Idle;
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT ended(Problem::None, {}); }, Qt::QueuedConnection);
}

int MqttClient::publish(const QString& topic, const QByteArray& payload, bool retain) {
    if (state_ != State::Connected || ending_)
        return -1;
    int messageId = -1;
    const int code = mosquitto_publish(session_, &messageId, topic.toUtf8().constData(),
                                       int(payload.size()), payload.constData(), 1, retain);
    watchSocket();
    return code == MOSQ_ERR_SUCCESS ? messageId : -1;
}

void MqttClient::addressesFound(const QList<QHostAddress>& addresses, const QString& lookupError) {
    if (state_ != State::LookingUp)
        return;
    addresses_ = addresses;
    nextAddress_ = 0;
    if (addresses_.isEmpty()) {
        finishAttempt(Problem::Unreachable,
                      QStringLiteral("cannot find %1: %2")
                          .arg(settings_.broker.host,
                               lookupError.isEmpty() ? QStringLiteral("no address") : lookupError));
        return;
    }
    state_ = State::Connecting;
    connectToNextAddress();
}

void MqttClient::connectToNextAddress() {
    while (nextAddress_ < addresses_.size()) {
        const QHostAddress address = addresses_.at(nextAddress_++);
        lastAddressKind_ = Problem::Unreachable;
        const Result<> started = startSession(address);
        if (started.ok())
            return;
        lastAddressProblem_ = started.error();
    }
    finishAttempt(lastAddressKind_, lastAddressProblem_);
}

Result<> MqttClient::startSession(const QHostAddress& address) {
    dropSession();
    refusal_ = 0;
    tlsError_.clear();
    tcpConnected_ = false;
    startError_ = 0;
    if (tls_)
        tls_->startConnection();
    // A clean session: nothing is kept for this client between connections; what was not
    // confirmed is sent again by the owner on the next connection.
    session_ = mosquitto_new(clientId_.constData(), true, this);
    if (!session_)
        return Failure{QStringLiteral("cannot set up an MQTT client")};
    mosquitto_int_option(session_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // The owner decides how many messages wait for the broker's answer at a time.
    mosquitto_max_inflight_messages_set(session_, 0);
    mosquitto_connect_callback_set(session_, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(session_, &MqttClient::onDisconnect);
    mosquitto_publish_callback_set(session_, &MqttClient::onPublish);
    mosquitto_log_callback_set(session_, &MqttClient::onLog);
    const QByteArray willTopic = will_.topic.toUtf8();
    mosquitto_will_set(session_, willTopic.constData(), int(will_.payload.size()),
                       will_.payload.constData(), 1, true);
    if (!settings_.user.isEmpty()) {
        mosquitto_username_pw_set(session_, settings_.user.toUtf8().constData(),
                                  settings_.password.toUtf8().constData());
    }
    if (tls_) {
        mosquitto_int_option(session_, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
        mosquitto_void_option(session_, MOSQ_OPT_SSL_CTX, tls_->handle());
    }
    // An address, never a name: libmosquitto does not look it up.
    const QByteArray host = address.toString().toLatin1();
    clearSocketError();
    const int code = mosquitto_connect_async(session_, host.constData(), settings_.broker.port,
                                             settings_.keepaliveSeconds);
    const int savedErrno = errno;
    // With TLS, libmosquitto writes the handshake's first message as soon as the connection
    // has begun. When the connection was refused (or found no route) before that write, the
    // write fails and takes the error from the socket, which then tells nothing: it is kept
    // here. Any other error is still the socket's to tell once the connection is made or
    // has failed.
    const int startError = lastSocketError();
    startError_ = tls_ && !isWait(startError) ? startError : 0;
    const bool reachedBroker = startError_ == 0 || isReset(startError_);
    if (code != MOSQ_ERR_SUCCESS && tlsFailed(code) && reachedBroker) {
        // On a near broker the handshake's answer can be read within the call: a certificate
        // refused then ends the attempt before the call returns, and is told as any failed
        // handshake is. A connection refused before it is one that could not be made.
        endSession(code, savedErrno);
        return {};
    }
    if (code != MOSQ_ERR_SUCCESS) {
        const QString reason = QStringLiteral("cannot connect to %1: %2")
                                   .arg(brokerName(), failureReason(code, savedErrno));
        dropSession();
        return Failure{reason};
    }
    keepAliveTimer_->start();
    watchSocket();
    return {};
}

// The callbacks run inside libmosquitto: they note what happened and leave the rest to the
// event loop, tagged with the session they belong to.
void MqttClient::onConnect(mosquitto*, void* client, int code) {
    auto* self = static_cast<MqttClient*>(client);
    if (code != 0) {
        // The broker answered and refused; the connection ends right after.
        self->refusal_ = code;
        return;
    }
    self->state_ = State::Connected;
    self->later([self] { Q_EMIT self->connected(); });
}

void MqttClient::onDisconnect(mosquitto*, void* client, int code) {
    // libmosquitto closes the socket after this returns: it is no longer watched.
    static_cast<MqttClient*>(client)->endSession(code, errno);
}

void MqttClient::onPublish(mosquitto*, void* client, int messageId) {
    auto* self = static_cast<MqttClient*>(client);
    self->later([self, messageId] { Q_EMIT self->delivered(messageId); });
}

void MqttClient::later(std::function<void()> step) {
    QMetaObject::invokeMethod(
        this,
        [this, session = sessionNumber_, step = std::move(step)] {
            if (session == sessionNumber_)
                step();
        },
        Qt::QueuedConnection);
}

void MqttClient::onLog(mosquitto*, void* client, int level, const char* text) {
    auto* self = static_cast<MqttClient*>(client);
    // "OpenSSL Error[0]: error:0A000126:SSL routines::unexpected eof while reading": the
    // last part is the reason. A failure of the system's (a reset) is not one of TLS.
    if ((level & MOSQ_LOG_ERR) && self->tlsError_.isEmpty() && std::strstr(text, "OpenSSL") &&
        !std::strstr(text, "system library")) {
        const QString line = QString::fromUtf8(text);
        self->tlsError_ = line.mid(line.lastIndexOf(u':') + 1).trimmed();
    }
}

void MqttClient::sessionEnded(int code, int savedErrno) {
    const State was = state_;
    dropSession();
    if (was == State::Closing && code == MOSQ_ERR_SUCCESS) {
        state_ = State::Idle;
        Q_EMIT ended(Problem::None, {});
        return;
    }
    if (was == State::Connected || was == State::Closing) {
        state_ = State::Idle;
        Q_EMIT ended(Problem::Unreachable, QStringLiteral("lost the connection to %1: %2")
                                               .arg(brokerName(), failureReason(code, savedErrno)));
        return;
    }
    if (was != State::Connecting)
        return;
    if (refusal_ == 4 || refusal_ == 5) {
        finishAttempt(Problem::LoginRefused,
                      QStringLiteral("%1 refused the login%2: %3")
                          .arg(brokerName(),
                               settings_.user.isEmpty()
                                   ? QString()
                                   : QStringLiteral(" of user %1").arg(settings_.user),
                               QString::fromUtf8(mosquitto_connack_string(refusal_))));
        return;
    }
    if (refusal_ != 0) {
        finishAttempt(
            Problem::Refused,
            QStringLiteral("%1 refused the connection: %2")
                .arg(brokerName(), QString::fromUtf8(mosquitto_connack_string(refusal_))));
        return;
    }
    if (code == MOSQ_ERR_KEEPALIVE) {
        // The connection was made and nothing came back within a keep-alive: not the
        // broker's handshake, nor its TLS handshake. Another address may answer.
        lastAddressKind_ = Problem::NoAnswer;
        lastAddressProblem_ = QStringLiteral("the broker at %1 does not answer").arg(brokerName());
        connectToNextAddress();
        return;
    }
    if (tlsFailed(code)) {
        QString problem = tls_->handshakeProblem();
        if (problem.isEmpty())
            problem = QStringLiteral("the handshake failed (%1)")
                          .arg(tlsError_.isEmpty() ? failureReason(code, savedErrno) : tlsError_);
        finishAttempt(Problem::Tls,
                      QStringLiteral("TLS with %1 failed: %2").arg(brokerName(), problem));
        return;
    }
    lastAddressKind_ = Problem::Unreachable;
    lastAddressProblem_ = QStringLiteral("cannot connect to %1: %2")
                              .arg(brokerName(), failureReason(code, savedErrno));
    connectToNextAddress();
}

bool MqttClient::tlsFailed(int code) const {
    // Whatever ends a connection that was made before its handshake is done ends the
    // handshake: a broker that does not speak TLS on this port closes it, for one.
    return tls_ && (code == MOSQ_ERR_TLS || !tls_->handshakeProblem().isEmpty() ||
                    !tlsError_.isEmpty() || (tcpConnected_ && !tls_->handshakeDone()));
}

void MqttClient::finishAttempt(Problem problem, const QString& reason) {
    dropSession();
    state_ = State::Idle;
    Q_EMIT ended(problem, reason);
}

QString MqttClient::failureReason(int code, int savedErrno) const {
    if (code == MOSQ_ERR_ERRNO && savedErrno != 0)
        return QString::fromLocal8Bit(std::strerror(savedErrno));
    if (code == MOSQ_ERR_KEEPALIVE)
        return QStringLiteral("the broker stopped answering");
    if (code == MOSQ_ERR_CONN_LOST)
        return QStringLiteral("the broker closed it");
    if (code == MOSQ_ERR_NO_CONN)
        return QStringLiteral("no connection could be made");
    return QString::fromUtf8(mosquitto_strerror(code));
}

void MqttClient::stopWatching() {
    // A notifier may be the one whose signal is being handled: it goes at the next turn of
    // the event loop, and never fires again.
    for (QSocketNotifier* notifier : {reader_, writer_}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    reader_ = nullptr;
    writer_ = nullptr;
    watchedSocket_ = -1;
}

void MqttClient::dropSession() {
    // Whatever the ended session left queued on the event loop is ignored from now on.
    ++sessionNumber_;
    keepAliveTimer_->stop();
    stopWatching();
    if (session_) {
        mosquitto_destroy(session_);
        session_ = nullptr;
    }
    ending_ = false;
}

void MqttClient::readSocket() {
    if (!session_ || ending_)
        return;
    if (!handshakeGoesOn(true))
        return;
    int code = mosquitto_loop_read(session_, 1);
    // TLS may hold decrypted bytes that the socket will never signal again.
    for (int turn = 0; turn < kMostReadsInTurn && code == MOSQ_ERR_SUCCESS; ++turn) {
        if (ending_ || !tlsBytesPending(mosquitto_ssl_get(session_)))
            break;
        code = mosquitto_loop_read(session_, 1);
    }
    afterLoop(code);
}

void MqttClient::writeSocket() {
    if (!session_ || ending_ || !handshakeGoesOn(false))
        return;
    // The handshake goes on as libmosquitto reads; the messages wait until it is done.
    const bool handshaking = tls_ && !tls_->handshakeDone();
    afterLoop(handshaking ? mosquitto_loop_read(session_, 1) : mosquitto_loop_write(session_, 1));
}

// While a TLS connection is being made, libmosquitto carries the handshake on only when it
// is told to read, and takes a connection that could not be made, or that the broker closed
// in the midst of the handshake, for a handshake that wants more: it would be woken for it
// again and again. Both are noticed here, before it looks at the socket.
bool MqttClient::handshakeGoesOn(bool readable) {
    if (!tls_ || tls_->handshakeDone())
        return true;
    int error = 0;
    PeerState peer = PeerState::Open;
    if (!tcpConnected_) {
        // Woken while the connection was being made: it is made, or it failed, or it was
        // made and reset already (the error may have been taken by a write that failed).
        error = connectionError(watchedSocket_);
        tcpConnected_ = error == 0 && connectionMade(watchedSocket_);
        // A socket is woken only once its connection is made or has failed. Not connected
        // with no error left means that a failed write took the error: the handshake's first
        // one, as the connection began (startError_). A connection refused or without a
        // route is tried at the next address, as any connection that could not be made; one
        // made and reset already, as a reset found here: the broker dropped the handshake.
        if (!tcpConnected_ && error == 0)
            error = startError_;
        if (!tcpConnected_)
            peer = error == 0 || isReset(error) ? PeerState::Closed : PeerState::Failed;
    }
    if (peer == PeerState::Open && readable)
        peer = peerState(watchedSocket_, &error);
    switch (peer) {
    case PeerState::Open:
        return true;
    case PeerState::Closed:
        // The broker took the connection and dropped it: it did not take the handshake.
        tlsError_ = error ? QString::fromLocal8Bit(std::strerror(error))
                          : QStringLiteral("the broker closed the connection");
        endSession(MOSQ_ERR_TLS, error);
        return false;
    case PeerState::Failed:
        endSession(error ? MOSQ_ERR_ERRNO : MOSQ_ERR_NO_CONN, error);
        return false;
    }
    return true;
}

bool MqttClient::wantsToWrite() const {
    if (tls_ && !tls_->handshakeDone())
        return !tcpConnected_ || tlsWantsToWrite(mosquitto_ssl_get(session_));
    return mosquitto_want_write(session_);
}

void MqttClient::keepAlive() {
    if (!session_ || ending_)
        return;
    afterLoop(mosquitto_loop_misc(session_));
}

void MqttClient::afterLoop(int code) {
    // Some failures (a TLS handshake refused, for one) close the socket without calling
    // back: the session has ended all the same.
    if (!ending_ && (code != MOSQ_ERR_SUCCESS || mosquitto_socket(session_) < 0)) {
        endSession(code, errno);
        return;
    }
    watchSocket();
}

void MqttClient::endSession(int code, int savedErrno) {
    ending_ = true;
    stopWatching();
    later([this, code, savedErrno] { sessionEnded(code, savedErrno); });
}

void MqttClient::watchSocket() {
    if (!session_ || ending_)
        return;
    const int socket = mosquitto_socket(session_);
    if (socket != watchedSocket_) {
        stopWatching();
        watchedSocket_ = socket;
        if (socket >= 0) {
            reader_ = new QSocketNotifier(socket, QSocketNotifier::Read, this);
            writer_ = new QSocketNotifier(socket, QSocketNotifier::Write, this);
            connect(reader_, &QSocketNotifier::activated, this, &MqttClient::readSocket);
            connect(writer_, &QSocketNotifier::activated, this, &MqttClient::writeSocket);
        }
    }
    if (writer_)
        writer_->setEnabled(wantsToWrite());
}
