#include "register/database_watch.h"

#include "io/stop_signals.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>
#include <QtGlobal>

#include <libpq-events.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

constexpr qint64 nsOf(std::chrono::milliseconds span) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(span).count();
}

// What ended a call: a stop signal (its number), or the deadline.
constexpr int kNotEnded = 0;
constexpr int kDeadlineEnded = -1;

// Qt SQL's warnings on a thread that is in a call are kept back; everything else goes where
// it went before the first call began.
thread_local int callsOnThisThread = 0;
std::mutex quietMutex;
int quietThreads = 0;
QtMessageHandler handlerBefore = nullptr;

void quietMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (callsOnThisThread > 0 && type != QtCriticalMsg && type != QtFatalMsg)
        return;
    if (handlerBefore != nullptr)
        handlerBefore(type, context, message);
}

void quietQtSql() {
    const std::lock_guard lock(quietMutex);
    if (quietThreads++ == 0)
        handlerBefore = qInstallMessageHandler(quietMessage);
}

void unquietQtSql() {
    const std::lock_guard lock(quietMutex);
    if (--quietThreads == 0)
        qInstallMessageHandler(handlerBefore);
}

// Counts every answer of the server: libpq tells of each result it makes.
int onPostgresEvent(PGEventId event, void*, void* passThrough) {
    if (event == PGEVT_RESULTCREATE)
        static_cast<std::atomic<qint64>*>(passThrough)->store(nowNs(), std::memory_order_relaxed);
    return 1;
}

constexpr char kEventName[] = "galvora-database-watch";

// The functions of libpq and SQLite that the watch calls, taken from the library that Qt
// SQL's driver has loaded. Linking them would load libpq, with its TLS and Kerberos
// libraries, into every run, SQLite's too. Where the library is not loaded as one of its own
// (a driver with SQLite built in), there are none, and the watch only keeps the time.
struct Libpq {
    decltype(&PQsocket) socket = nullptr;
    decltype(&PQgetCancel) getCancel = nullptr;
    decltype(&PQcancel) cancel = nullptr;
    decltype(&PQfreeCancel) freeCancel = nullptr;
    decltype(&PQregisterEventProc) registerEventProc = nullptr;

    bool loaded() const { return socket && getCancel && cancel && freeCancel && registerEventProc; }
};

struct Sqlite {
    decltype(&sqlite3_interrupt) interrupt = nullptr;
    decltype(&sqlite3_busy_handler) busyHandler = nullptr;

    bool loaded() const { return interrupt && busyHandler; }
};

#ifdef Q_OS_UNIX
// The library of this name if the process has loaded it already; it stays loaded.
void* loadedLibrary(const char* name) { return ::dlopen(name, RTLD_NOW | RTLD_NOLOAD); }

template <typename F> void take(F& function, void* library, const char* name) {
    function = reinterpret_cast<F>(::dlsym(library, name));
}
#endif

Libpq loadedLibpq() {
    Libpq functions;
#ifdef Q_OS_UNIX
    if (void* library = loadedLibrary("libpq.so.5")) {
        take(functions.socket, library, "PQsocket");
        take(functions.getCancel, library, "PQgetCancel");
        take(functions.cancel, library, "PQcancel");
        take(functions.freeCancel, library, "PQfreeCancel");
        take(functions.registerEventProc, library, "PQregisterEventProc");
    }
#endif
    return functions;
}

Sqlite loadedSqlite() {
    Sqlite functions;
#ifdef Q_OS_UNIX
    if (void* library = loadedLibrary("libsqlite3.so.0")) {
        take(functions.interrupt, library, "sqlite3_interrupt");
        take(functions.busyHandler, library, "sqlite3_busy_handler");
    }
#endif
    return functions;
}

// SQLite's wait for another program's lock, as QSQLITE_BUSY_TIMEOUT waits, but one that a
// stop signal ends.
int onSqliteBusy(void* stopRequested, int count) {
    // SQLite calls again and again for one wait, the count going up from 0.
    thread_local qint64 waitingSince = 0;
    if (count == 0)
        waitingSince = nowNs();
    if (static_cast<std::atomic<bool>*>(stopRequested)->load() ||
        nowNs() - waitingSince >= nsOf(DatabaseWatch::kLockLimit))
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(1 << std::min(count, 4), 20)));
    return 1;
}

#ifdef Q_OS_UNIX
bool makePipe(int (&ends)[2]) { return ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0; }

void closePipe(int (&ends)[2]) {
    for (int& end : ends) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

void drain(int descriptor) {
    char bytes[64];
    while (::read(descriptor, bytes, sizeof bytes) > 0) {
    }
}
#endif

// Sends the cancel request on a thread of its own, which frees it: a server that was stopped
// takes the request's connection and never answers it.
void sendCancel(const Libpq& libpq, PGcancel* cancel) {
    std::thread([libpq, cancel] {
        char error[256];
        libpq.cancel(cancel, error, int(sizeof error));
        libpq.freeCancel(cancel);
    }).detach();
}

} // namespace

struct DatabaseWatch::State {
    // Guards the handles: the watching thread uses them only while the connection is open.
    std::mutex mutex;
    Libpq libpq;
    Sqlite sqliteFunctions;
    PGconn* postgres = nullptr;
    int socket = -1;
    PGcancel* cancel = nullptr; // made when the connection opens, for a cancel request
    sqlite3* sqlite = nullptr;

    std::atomic<qint64> lastAnswerNs{0};
    // Read by SQLite's busy handler, on the calling thread.
    std::atomic<bool> stopRequested{false};
    std::atomic<int> endedBy{kNotEnded};
    std::atomic<bool> shut{false};

    int depth = 0; // calls under way, nested
    // The call ended (written by end()), and stop signals (written by the signal handler).
    int endPipe[2] = {-1, -1};
    int signalPipe[2] = {-1, -1};
    std::unique_ptr<StopSignalTap> tap;
    std::thread watcher;

    void endCall(int why) {
        int none = kNotEnded;
        endedBy.compare_exchange_strong(none, why);
    }

    // Shuts the connection's socket: libpq's wait for an answer ends at once with an error.
    void shutSocket() {
#ifdef Q_OS_UNIX
        const std::lock_guard lock(mutex);
        if (socket >= 0 && ::shutdown(socket, SHUT_RDWR) == 0)
            shut = true;
#endif
    }

    // Whether there is a server to wait for.
    bool remote() {
        const std::lock_guard lock(mutex);
        return socket >= 0;
    }

    // A stop signal came: SQLite's statement is interrupted, and PostgreSQL's server asked to
    // cancel the one it runs. True when a cancel request went out.
    bool stop(int signal) {
        endCall(signal);
        stopRequested = true;
        const std::lock_guard lock(mutex);
        if (sqlite != nullptr)
            sqliteFunctions.interrupt(sqlite);
        if (cancel == nullptr)
            return false;
        sendCancel(libpq, cancel);
        cancel = nullptr;
        return true;
    }

    void watch();
};

// The watching thread of one call: waits for the call's end, a stop signal or the deadline.
void DatabaseWatch::State::watch() {
#ifdef Q_OS_UNIX
    qint64 cancelSentNs = 0;
    for (;;) {
        const bool server = remote();
        // Without a server yet, looks again each second: the call may connect to one.
        qint64 until = nowNs() + 1000000000;
        if (server)
            until = lastAnswerNs.load() + nsOf(kDeadline);
        if (cancelSentNs > 0)
            until = std::min(until, cancelSentNs + nsOf(kCancelGrace));
        const int timeoutMs = int(std::max<qint64>(0, until - nowNs()) / 1000000 + 1);
        pollfd waits[2] = {{endPipe[0], POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
        const int ready = ::poll(waits, 2, timeoutMs);
        if (ready < 0 && errno != EINTR)
            return;
        if (waits[0].revents != 0)
            return;
        if (waits[1].revents != 0) {
            char signal = 0;
            if (::read(signalPipe[0], &signal, 1) == 1 && stop(int(signal)) && cancelSentNs == 0)
                cancelSentNs = nowNs();
            continue;
        }
        const qint64 now = nowNs();
        if (cancelSentNs > 0 && now >= cancelSentNs + nsOf(kCancelGrace)) {
            shutSocket();
            return;
        }
        if (server && now >= lastAnswerNs.load() + nsOf(kDeadline)) {
            endCall(kDeadlineEnded);
            shutSocket();
            return;
        }
    }
#endif
}

DatabaseWatch::DatabaseWatch() : state_(std::make_unique<State>()) {
#ifdef Q_OS_UNIX
    if (!makePipe(state_->endPipe) || !makePipe(state_->signalPipe)) {
        closePipe(state_->endPipe);
        closePipe(state_->signalPipe);
    }
#endif
}

DatabaseWatch::~DatabaseWatch() {
    forget();
#ifdef Q_OS_UNIX
    closePipe(state_->endPipe);
    closePipe(state_->signalPipe);
#endif
}

void DatabaseWatch::attach(const QSqlDatabase& db) {
    const QVariant handle = db.driver()->handle();
    {
        const std::lock_guard lock(state_->mutex);
        // Qt's PostgreSQL driver names the handle's type by libpq's struct.
        if (qstrcmp(handle.typeName(), "PGconn*") == 0 ||
            qstrcmp(handle.typeName(), "pg_conn*") == 0) {
            PGconn* connection = *static_cast<PGconn* const*>(handle.data());
            const Libpq libpq = loadedLibpq();
            if (connection == nullptr || !libpq.loaded())
                return;
            state_->libpq = libpq;
            state_->postgres = connection;
            state_->socket = libpq.socket(connection);
            state_->cancel = libpq.getCancel(connection);
            libpq.registerEventProc(connection, onPostgresEvent, kEventName, &state_->lastAnswerNs);
        } else if (qstrcmp(handle.typeName(), "sqlite3*") == 0) {
            sqlite3* connection = *static_cast<sqlite3* const*>(handle.data());
            const Sqlite sqlite = loadedSqlite();
            if (connection == nullptr || !sqlite.loaded())
                return;
            state_->sqliteFunctions = sqlite;
            state_->sqlite = connection;
            sqlite.busyHandler(connection, onSqliteBusy, &state_->stopRequested);
        }
    }
    state_->lastAnswerNs = nowNs();
    // Connected within a call: the server is watched from now on.
    if (state_->depth > 0 && state_->postgres != nullptr)
        startWatching();
}

void DatabaseWatch::forget() {
    const std::lock_guard lock(state_->mutex);
    if (state_->cancel != nullptr)
        state_->libpq.freeCancel(state_->cancel);
    state_->cancel = nullptr;
    state_->postgres = nullptr;
    state_->socket = -1;
    state_->sqlite = nullptr;
}

DatabaseWatch::Call::Call(DatabaseWatch& watch) : watch_(watch) { watch_.begin(); }

DatabaseWatch::Call::~Call() { watch_.end(); }

void DatabaseWatch::begin() {
    State& state = *state_;
    if (state.depth++ > 0)
        return;
    ++callsOnThisThread;
    quietQtSql();
    state.endedBy = kNotEnded;
    state.shut = false;
    state.stopRequested = false;
    state.lastAnswerNs = nowNs();
#ifdef Q_OS_UNIX
    if (state.endPipe[0] < 0)
        return;
    drain(state.endPipe[0]);
    drain(state.signalPipe[0]);
    state.tap = std::make_unique<StopSignalTap>(state.signalPipe[1]);
    {
        const std::lock_guard lock(state.mutex);
        // The last call's cancel request took the one made when the connection opened.
        if (state.postgres != nullptr && state.cancel == nullptr)
            state.cancel = state.libpq.getCancel(state.postgres);
    }
    // Nothing to watch yet when no signal can reach this call and no server is connected.
    if (state.tap->isSet() || state.postgres != nullptr)
        startWatching();
#endif
}

void DatabaseWatch::startWatching() {
#ifdef Q_OS_UNIX
    State& state = *state_;
    if (!state.watcher.joinable() && state.endPipe[0] >= 0)
        state.watcher = std::thread([&state] { state.watch(); });
#endif
}

void DatabaseWatch::end() {
    State& state = *state_;
    if (--state.depth > 0)
        return;
#ifdef Q_OS_UNIX
    if (state.watcher.joinable()) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(state.endPipe[1], &byte, 1);
        state.watcher.join();
    }
    state.tap.reset();
#endif
    unquietQtSql();
    --callsOnThisThread;
}

QString DatabaseWatch::endingText() const {
    const int why = state_->endedBy;
    if (why == kNotEnded)
        return {};
    if (why == kDeadlineEnded)
        return QStringLiteral("the server did not answer for %1 seconds")
            .arg(std::chrono::duration_cast<std::chrono::seconds>(kDeadline).count());
    return QStringLiteral("stopped by %1").arg(signalName(why));
}

bool DatabaseWatch::endedCall() const { return state_->endedBy != kNotEnded; }

bool DatabaseWatch::shutConnection() const { return state_->shut; }
