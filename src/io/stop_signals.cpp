#include "io/stop_signals.h"

#include <QSocketNotifier>

#include <atomic>
#include <iterator>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
int signalPipe[2] = {-1, -1};
// The signals this instance caught, to be given back to the default when it goes.
bool caught[std::size(kStopSignals)] = {};
// The descriptor of the StopSignalTap that is set, or -1.
std::atomic<int> tapDescriptor{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

// Only what is safe in a signal handler: write(2), and errno kept as the code it broke into
// left it.
void onStopSignal(int signal) {
    const int savedErrno = errno;
    const char byte = char(signal);
    [[maybe_unused]] ssize_t ignored = ::write(signalPipe[1], &byte, 1);
    if (const int tap = tapDescriptor.load(); tap >= 0)
        ignored = ::write(tap, &byte, 1);
    errno = savedErrno;
}

// A signal that was ignored when the program started stays ignored: nohup ignores SIGHUP
// so that a run goes on after its user logs out.
bool ignoredAtStart(int signal) {
    struct sigaction current = {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}
#endif

} // namespace

QString signalName(int signal) {
#ifdef Q_OS_UNIX
    switch (signal) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    }
#endif
    return QStringLiteral("signal %1").arg(signal);
}

void ignoreBrokenPipes() {
#ifdef Q_OS_UNIX
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
#endif
}

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
#ifdef Q_OS_UNIX
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        caught[i] = !ignoredAtStart(kStopSignals[i]);
        if (caught[i])
            ::sigaction(kStopSignals[i], &action, nullptr);
    }
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        if (::read(signalPipe[0], &byte, 1) == 1)
            Q_EMIT stopRequested(int(byte));
    });
#endif
}

StopSignals::~StopSignals() {
#ifdef Q_OS_UNIX
    if (!notifier_)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        if (caught[i])
            ::sigaction(kStopSignals[i], &action, nullptr);
        caught[i] = false;
    }
    delete notifier_;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
#endif
}

StopSignalTap::StopSignalTap(int descriptor) : descriptor_(descriptor) {
#ifdef Q_OS_UNIX
    int none = -1;
    set_ = descriptor_ >= 0 && signalPipe[1] >= 0 &&
           tapDescriptor.compare_exchange_strong(none, descriptor_);
#endif
}

StopSignalTap::~StopSignalTap() {
#ifdef Q_OS_UNIX
    if (set_)
        tapDescriptor.store(-1);
#endif
}
