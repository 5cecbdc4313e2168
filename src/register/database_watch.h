#pragma once

#include <QString>

#include <chrono>
#include <memory>

class QSqlDatabase;

// Watches the calls into the register's database, which block the thread that makes them
// (and with it the event loop), and ends a call that must not go on:
// - A stop signal (SIGINT, SIGTERM, SIGHUP) during a call ends it at once: PostgreSQL's by a
//   cancel request made ready before the call, SQLite's by sqlite3_interrupt (a wait for
//   another program's lock included).
// - A PostgreSQL server that has sent no answer for kDeadline shuts the connection's socket.
//   The server's own time limits (statement, lock, idle transaction) end any statement
//   within kStatementLimit, so the deadline fires only for a server that cannot answer at all:
//   one that was stopped, whose host still acknowledges every packet, so that no TCP timeout
//   or keepalive ever fires, and which would not answer a cancel request either.
// - A cancel request that the server leaves unanswered for kCancelGrace shuts the socket too.
// A thread of its own does this while a call is under way; the call then fails, and
// endingText() says why in the words of the register's messages. During a call, Qt SQL's
// own warnings on the calling thread ("Unable to free statement", "QSqlQuery::exec: database
// not open") are kept from the user: the register says what happened in one message.
class DatabaseWatch {
public:
    // How long the database lets a call wait for another program's lock, or sit idle in a
    // transaction: SQLite's busy timeout, PostgreSQL's lock and idle limits.
    static constexpr std::chrono::milliseconds kLockLimit{5000};
    // How long PostgreSQL lets a statement run: a second more, so that a statement that
    // waited its five seconds for a lock is told as one.
    static constexpr std::chrono::milliseconds kStatementLimit =
        kLockLimit + std::chrono::seconds(1);
    // How long a call may go without an answer from the server: five seconds past its limits.
    static constexpr std::chrono::milliseconds kDeadline =
        kStatementLimit + std::chrono::seconds(5);
    // How long a cancel request may take before the connection is shut instead.
    static constexpr std::chrono::milliseconds kCancelGrace{1000};

    DatabaseWatch();
    ~DatabaseWatch();
    DatabaseWatch(const DatabaseWatch&) = delete;
    DatabaseWatch& operator=(const DatabaseWatch&) = delete;

    // The connection just opened is watched from now on; forget() it before it closes. Its
    // waits for SQLite's locks (up to kLockLimit) become ones that a stop signal ends.
    void attach(const QSqlDatabase& db);
    void forget();

    // A call into the database: watched while it lives. Calls nest; the outermost one counts.
    class [[nodiscard]] Call {
    public:
        explicit Call(DatabaseWatch& watch);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        DatabaseWatch& watch_;
    };

    // Why the watch ended the call under way, or the last one ("stopped by SIGTERM"); empty
    // when it did not end it.
    QString endingText() const;
    // Whether the watch ended the call under way (or the last one).
    bool endedCall() const;
    // Whether it shut the connection, so that what the server made of the last statement
    // sent is not known.
    bool shutConnection() const;

private:
    struct State;
    void begin();
    void end();
    void startWatching();

    std::unique_ptr<State> state_;
};
