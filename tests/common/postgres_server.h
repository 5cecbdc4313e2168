/*
 * Runs a disposable PostgreSQL server and tears it down again. start() writes the password file,
 * hands the folder to nobody when run as root, picks a port and runs initdb, then calls
 * startAgain(). startAgain() runs pg_ctl and reads the server's PID from postmaster.pid. stop()
 * signals that PID and waits for the process to end, and the destructor calls it. After stop(),
 * startAgain() brings the same cluster back on the same port, and createDatabase() and url() reach
 * it over TCP as kUser.
 */
#pragma once

#include "common/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QVersionNumber>

#include <csignal>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

// A PostgreSQL server of the test's own, from Debian's postgresql package: a cluster made by
// initdb in a temporary folder, listening on 127.0.0.1 and a free port with password
// authentication, its socket in that folder, and stopped by its PID. PostgreSQL refuses to
// run as root, so as root the server runs as the user nobody.
class PostgresServer {
public:
    // initdb makes this name the cluster's superuser, with this password, and createDatabase()
    // logs in with both.
    static constexpr const char* kUser = "galvora";
    static constexpr const char* kPassword = "test-only-Pw-7";

    PostgresServer() = default;
    ~PostgresServer() { stop(); }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // The folder of the newest server programs installed, or nothing.
    static QString programFolder() {
        QString best;
        QVersionNumber newest;
        const QDir versions(QStringLiteral("/usr/lib/postgresql"));
        // Takes the highest version among folders holding pg_ctl, compared as version numbers, so
        // 16 beats 9.6. A name that is no version gives an empty number, which is never newer.
        for (const QString& version : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString folder = versions.filePath(version + QStringLiteral("/bin"));
            const QVersionNumber number = QVersionNumber::fromString(version);
            if (QFileInfo::exists(folder + QStringLiteral("/pg_ctl")) && number > newest) {
                newest = number;
                best = folder;
            }
        }
        return best;
    }

    // Makes the cluster and starts the server; returns why it could not, or an empty text.
    QString start() {
        if (!dir_.isValid())
            return QStringLiteral("no temporary folder");
        bin_ = programFolder();
        if (bin_.isEmpty())
            return QStringLiteral("PostgreSQL's server programs are not installed in "
                                  "/usr/lib/postgresql/*/bin (scripts/install-deps installs the "
                                  "package postgresql)");
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            return QStringLiteral("Qt SQL has no PostgreSQL driver (scripts/install-deps installs "
                                  "libqt6sql6-psql)");
        // Written and closed before initdb runs, so initdb reads the whole password through
        // --pwfile.
        QFile passwordFile(dir_.filePath(QStringLiteral("password")));
        if (!passwordFile.open(QIODevice::WriteOnly) || passwordFile.write(kPassword) < 0)
            return QStringLiteral("the password file cannot be written");
        passwordFile.close();
        QDir(dir_.path()).mkdir(QStringLiteral("socket"));
        // As root, initdb and the server run as nobody, so nobody must own the folder, the
        // password file and the socket folder to use them.
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (nobody == nullptr)
                return QStringLiteral("there is no user nobody to run the server as");
            for (const QString& path : {dir_.path(), dir_.filePath(QStringLiteral("password")),
                                        dir_.filePath(QStringLiteral("socket"))}) {
                if (::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) !=
                    0)
                    return QStringLiteral("%1 cannot be given to the user nobody").arg(path);
            }
        }
        // Chosen once, before initdb, so that startAgain() after stop() listens on the same port
        // and url() stays valid.
        port_ = freePort();
        // scram-sha-256 makes every connection give the password, and --no-sync skips flushing the
        // new cluster to disk.
        if (const QString error = runAsServerUser(
                QStringLiteral("initdb"),
                {QStringLiteral("-D"), dataFolder(), QStringLiteral("-U"),
                 QString::fromLatin1(kUser),
                 QStringLiteral("--pwfile=") + dir_.filePath(QStringLiteral("password")),
                 QStringLiteral("--auth=scram-sha-256"), QStringLiteral("--no-sync"),
                 QStringLiteral("--no-instructions"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                 QStringLiteral("--locale=C")});
            !error.isEmpty())
            return error;
        return startAgain();
    }

    // Starts the server of the cluster made already (after stop()).
    QString startAgain() {
        // -F turns off fsync in the server; -k puts its Unix socket in the test's folder.
        const QString options = QStringLiteral("-h 127.0.0.1 -p %1 -k %2 -F")
                                    .arg(port_)
                                    .arg(dir_.filePath(QStringLiteral("socket")));
        // -w makes pg_ctl wait up to 30 seconds for the server to start, and -l sends its output
        // to server.log, which log() reads.
        if (const QString error =
                runAsServerUser(QStringLiteral("pg_ctl"),
                                {QStringLiteral("-D"), dataFolder(), QStringLiteral("-l"),
                                 dir_.filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
                                 QStringLiteral("-t"), QStringLiteral("30"), QStringLiteral("-o"),
                                 options, QStringLiteral("start")});
            !error.isEmpty())
            return error;
        QFile pidFile(pidPath());
        if (!pidFile.open(QIODevice::ReadOnly))
            return QStringLiteral("the server wrote no postmaster.pid");
        // The PID is the file's first line; text that is no number gives 0, which counts as a
        // failure.
        pid_ = pidFile.readLine().trimmed().toInt();
        return pid_ > 0 ? QString() : QStringLiteral("postmaster.pid holds no PID");
    }

    // Stops the server by its PID: a fast shutdown, or an immediate one that is as close to a
    // lost server as a test gets. Waits until it has gone.
    void stop(bool immediately = false) {
        // Does nothing when the server never started or has stopped. Otherwise SIGINT asks
        // PostgreSQL for a fast shutdown and SIGQUIT for an immediate one.
        if (pid_ <= 0)
            return;
        ::kill(pid_, immediately ? SIGQUIT : SIGINT);
        const pid_t pid = pid_;
        // A fast shutdown removes postmaster.pid as it ends; the process having gone ends the wait
        // as well.
        waitUntil([&] { return !QFileInfo::exists(pidPath()) || ::kill(pid, 0) != 0; }, 30000);
        // An immediate shutdown leaves its PID file; the server's processes are gone.
        waitUntil([&] { return ::kill(pid, 0) != 0 || isZombie(pid); }, 30000);
        if (immediately)
            QFile::remove(pidPath());
        // Zero marks the server stopped for running() and makes a repeated stop(), such as the
        // destructor's, do nothing.
        pid_ = 0;
    }

    int port() const { return port_; }
    bool running() const { return pid_ > 0; }

    // A new, empty database on the server.
    QString createDatabase(const QString& name) {
        // The connection has its own name, and its handle lives only in the inner block, so it is
        // destroyed before removeDatabase() as Qt requires.
        const QString connection = QStringLiteral("postgres-server-admin");
        QString error;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(port_);
            db.setUserName(QString::fromLatin1(kUser));
            db.setPassword(QString::fromLatin1(kPassword));
            // This logs in to the postgres database that initdb creates, since the new one does
            // not exist yet.
            db.setDatabaseName(QStringLiteral("postgres"));
            if (!db.open()) {
                error = db.lastError().text();
            } else {
                QSqlQuery query(db);
                // The name is the test's own, never outside input.
                if (!query.exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(name)))
                    error = query.lastError().text();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
        return error;
    }

    // The register URL of a database of this server.
    QString url(const QString& database) const {
        return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3")
            .arg(QString::fromLatin1(kUser))
            .arg(port_)
            .arg(database);
    }

    QString log() const {
        QFile file(dir_.filePath(QStringLiteral("server.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QString dataFolder() const { return dir_.filePath(QStringLiteral("data")); }
    QString pidPath() const { return dataFolder() + QStringLiteral("/postmaster.pid"); }

    // A zombie has already exited and only waits to be reaped, so it counts as gone.
    static bool isZombie(pid_t pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // No stat file means no such process, which also counts as gone.
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = stat.readAll();
        // The state follows the command name in parentheses, which may itself hold ')', so the
        // last one is taken. In "812 (postgres) Z 1" the character two after it is Z.
        const qsizetype end = line.lastIndexOf(')');
        return end > 0 && line.mid(end + 2, 1) == "Z";
    }

    static int freePort() {
        QTcpServer server;
        // Port 0 lets the system pick a free port, which is released again when server goes out of
        // scope.
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }

    QString runAsServerUser(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(dir_.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        const QString path = bin_ + u'/' + program;
        // As root, setpriv runs the program as nobody and nogroup with no extra groups, since
        // PostgreSQL refuses root.
        if (::geteuid() == 0)
            process.start(QStringLiteral("setpriv"),
                          QStringList{QStringLiteral("--reuid=nobody"),
                                      QStringLiteral("--regid=nogroup"),
                                      QStringLiteral("--clear-groups"), path} +
                              arguments);
        else
            process.start(path, arguments);
        // On failure, the program's merged output and the server log make up the error text, so a
        // failed start says why.
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            return QStringLiteral("%1 failed: %2 %3")
                .arg(program, QString::fromLocal8Bit(process.readAll()), log());
        return {};
    }

    QTemporaryDir dir_;
    QString bin_;
    int port_ = 0;
    // This is the postmaster's PID while the server runs, and 0 otherwise.
    pid_t pid_ = 0;
};
