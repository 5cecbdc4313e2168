/*
 * Turns the publisher's options, the host name and a password value into one BrokerSettings, or
 * into one line saying why an option cannot be used. loadBrokerSettings works in a fixed order: a
 * URL must be given, parseBrokerUrl splits it into TLS flag, host, port and topic prefix, and then
 * the meter id, user, password, CA file, keep-alive, queue limit and discovery prefix are each
 * checked and copied. The first refusal is returned and nothing after it is read. The password and
 * CA steps read fields set by earlier steps (settings.user, settings.broker.tls), so the order
 * cannot change.
 */
#include "publish/broker_settings.h"

#include "publish/tls_context.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

namespace {

const QString kUrlForm = QStringLiteral("mqtt://HOST[:PORT][/PREFIX] or mqtts://...");

QString nativePath(const QString& path) { return QDir::toNativeSeparators(path); }

// A whole number within [lowest, highest], written in plain digits.
std::optional<int> parseWholeNumber(const QString& text, int lowest, int highest) {
    // The ten-digit cap keeps toLongLong inside qint64. For example, "9999999999" parses and then
    // fails the range check rather than wrapping an int. Signs, spaces and empty text never match.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const qint64 value = text.toLongLong();
    if (value < lowest || value > highest)
        return std::nullopt;
    return int(value);
}

// The file's first line without its line end, or why the file cannot be read.
Result<QString> readFirstLine(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure{file.errorString()};
    QByteArray line = file.readLine();
    // Strips every trailing \n and \r, so a file with CRLF line ends gives "secret", not
    // "secret\r". Only the first line is read, and an empty file gives an empty password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// A password file is refused without a user. Without a file, the value of passwordVariable is
// taken only when a user is set, and it may be empty. With neither a file nor a user,
// settings.password stays empty.
Result<> readPassword(const PublishOptions& options, const QString& passwordVariable,
                      BrokerSettings& settings) {
    if (options.passwordFile) {
        if (settings.user.isEmpty())
            return Failure{QStringLiteral("--mqtt-password-file needs --mqtt-user")};
        const Result<QString> password = readFirstLine(*options.passwordFile);
        if (!password.ok())
            return Failure{QStringLiteral("cannot read the MQTT password file %1: %2")
                               .arg(nativePath(*options.passwordFile), password.error())};
        settings.password = *password;
    } else if (!settings.user.isEmpty()) {
        settings.password = passwordVariable;
    }
    return {};
}

Result<> readCaFile(const QString& path, BrokerSettings& settings) {
    // Reads settings.broker.tls, so it must run after the URL has been parsed into settings.
    if (!settings.broker.tls)
        return Failure{QStringLiteral("--mqtt-ca needs an mqtts:// broker")};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure{QStringLiteral("cannot read the MQTT CA file %1: %2")
                           .arg(nativePath(path), file.errorString())};
    settings.caFile = path;
    settings.caCertificates = file.readAll();
    // A file that opens but has no PEM certificate, an empty one for instance, fails the whole
    // load.
    if (pemCertificateCount(settings.caCertificates) == 0)
        return Failure{
            QStringLiteral("the MQTT CA file %1 holds no PEM certificate").arg(nativePath(path))};
    return {};
}

// The first option of the publisher given without --mqtt, if any.
QString optionWithoutBroker(const PublishOptions& options) {
    // When several options are given without --mqtt, this order decides which one the message
    // names. Discovery is a plain flag; the others count as given when they hold a value.
    const std::pair<bool, const char*> given[] = {
        {options.meterId.has_value(), "--mqtt-id"},
        {options.user.has_value(), "--mqtt-user"},
        {options.passwordFile.has_value(), "--mqtt-password-file"},
        {options.caFile.has_value(), "--mqtt-ca"},
        {options.keepalive.has_value(), "--mqtt-keepalive"},
        {options.queue.has_value(), "--mqtt-queue"},
        {options.discovery, "--mqtt-discovery"},
        {options.discoveryPrefix.has_value(), "--mqtt-discovery-prefix"},
    };
    for (const auto& [set, name] : given) {
        if (set)
            return QLatin1String(name);
    }
    return {};
}

} // namespace

Result<BrokerUrl> parseBrokerUrl(const QString& url) {
    auto refuse = [](const QString& reason) { return Failure{reason}; };
    // A password in the URL would sit in the process list and the shell's history; it is
    // refused without repeating the URL.
    const QString authority = url.section(QStringLiteral("://"), 1).section(u'/', 0, 0);
    if (authority.contains(u'@'))
        return refuse(QStringLiteral("--mqtt takes no user or password in the URL: use "
                                     "--mqtt-user, and %1 or --mqtt-password-file")
                          .arg(kPasswordVariable));
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != u"mqtt" && scheme != u"mqtts"))
        return refuse(QStringLiteral("--mqtt needs %1, not %2").arg(kUrlForm, url));
    BrokerUrl broker;
    broker.tls = scheme == u"mqtts";
    broker.host = parsed.host(QUrl::FullyEncoded);
    if (broker.host.isEmpty())
        return refuse(
            QStringLiteral("--mqtt names no broker in %1; it needs %2").arg(url, kUrlForm));
    if (parsed.hasQuery() || parsed.hasFragment())
        return refuse(QStringLiteral("--mqtt takes no query or fragment: %1").arg(url));
    // The scheme's default port is used when the URL has none. An explicit ":0" returns 0 and is
    // refused.
    const int port = parsed.port(broker.tls ? kMqttsPort : kMqttPort);
    if (port <= 0)
        return refuse(QStringLiteral("--mqtt needs a port from 1 to 65535: %1").arg(url));
    broker.port = quint16(port);

    QString path = parsed.path(QUrl::FullyDecoded);
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    if (path.endsWith(u'/'))
        path.chop(1);
    broker.prefix = path.isEmpty() ? kDefaultTopicPrefix.toString() : path;
    if (!isTopicPrefix(broker.prefix))
        return refuse(QStringLiteral("--mqtt has a topic prefix that cannot be used: %1 (no "
                                     "empty level, no + or #, no leading $)")
                          .arg(broker.prefix));
    return broker;
}

bool isTopicPrefix(const QString& prefix) {
    if (prefix.isEmpty() || prefix.startsWith(u'$'))
        return false;
    // Every level between '/' must be non-empty and free of '+', '#' and NUL. For example,
    // "plant//x" and "plant/" fail on an empty level, and "a/+/b" fails on '+'.
    for (const QString& level : prefix.split(u'/')) {
        if (level.isEmpty() || level.contains(u'+') || level.contains(u'#') ||
            level.contains(QChar(0)))
            return false;
    }
    return true;
}

QString meterIdFromHostName(const QString& hostName) {
    static const QRegularExpression others(QStringLiteral("[^a-z0-9_-]+"));
    // The text is lowered before the replacement, so capitals survive as small letters. Example:
    // "Lab_PC 2.example.org" gives "lab_pc 2" and then "lab_pc-2". Letters outside a-z, such as
    // accented ones, turn into '-'.
    QString id = hostName.section(u'.', 0, 0).toLower();
    id.replace(others, QStringLiteral("-"));
    while (id.startsWith(u'-'))
        id.remove(0, 1);
    while (id.endsWith(u'-'))
        id.chop(1);
    // Dashes at either end are trimmed, so a first label such as "--" ends up empty and becomes
    // "meter".
    return id.isEmpty() ? QStringLiteral("meter") : id;
}

bool isMeterId(const QString& id) {
    // Unlike a derived id, a given id may hold capitals. A derived id longer than 64 characters
    // fails here too.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return pattern.match(id).hasMatch();
}

Result<BrokerSettings> loadBrokerSettings(const PublishOptions& options, const QString& hostName,
                                          const QString& passwordVariable) {
    auto refuse = [](const QString& reason) { return Failure{reason}; };
    // Without a URL, the message names the first publisher option that needs one, if any was
    // given.
    if (options.url.isEmpty()) {
        const QString option = optionWithoutBroker(options);
        return refuse(option.isEmpty() ? QStringLiteral("--mqtt needs %1").arg(kUrlForm)
                                       : QStringLiteral("%1 needs --mqtt").arg(option));
    }
    BrokerSettings settings;
    const Result<BrokerUrl> broker = parseBrokerUrl(options.url);
    if (!broker.ok())
        return refuse(broker.error());
    settings.broker = *broker;

    settings.meterId = options.meterId ? *options.meterId : meterIdFromHostName(hostName);
    // The check applies both to an id given with --mqtt-id and to one made from the host name.
    if (!isMeterId(settings.meterId))
        return refuse(QStringLiteral("--mqtt-id needs 1 to 64 letters, digits, _ or -, as it "
                                     "stands in the topics: %1")
                          .arg(settings.meterId));
    if (options.user) {
        // A given but empty user is refused. An absent user means no login.
        if (options.user->isEmpty())
            return refuse(QStringLiteral("--mqtt-user needs a user name"));
        settings.user = *options.user;
    }
    // readPassword depends on settings.user having been set just above.
    if (const Result<> read = readPassword(options, passwordVariable, settings); !read.ok())
        return refuse(read.error());
    if (options.caFile) {
        if (const Result<> read = readCaFile(*options.caFile, settings); !read.ok())
            return refuse(read.error());
    }
    if (options.keepalive) {
        const std::optional<int> seconds =
            parseWholeNumber(*options.keepalive, kMinKeepaliveSeconds, kMaxKeepaliveSeconds);
        if (!seconds)
            return refuse(QStringLiteral("--mqtt-keepalive needs a whole number of seconds "
                                         "from %1 to %2")
                              .arg(kMinKeepaliveSeconds)
                              .arg(kMaxKeepaliveSeconds));
        settings.keepaliveSeconds = *seconds;
    }
    if (options.queue) {
        // The upper bound keeps the value inside int.
        const std::optional<int> limit = parseWholeNumber(*options.queue, 1, 1'000'000'000);
        if (!limit)
            return refuse(QStringLiteral("--mqtt-queue needs a whole number of messages, 1 "
                                         "or more"));
        settings.queueLimit = *limit;
    }
    settings.discovery = options.discovery;
    if (options.discoveryPrefix) {
        // The discovery prefix is checked only when it is given; otherwise the default prefix from
        // BrokerSettings stays.
        if (!options.discovery)
            return refuse(QStringLiteral("--mqtt-discovery-prefix needs --mqtt-discovery"));
        if (!isTopicPrefix(*options.discoveryPrefix))
            return refuse(QStringLiteral("--mqtt-discovery-prefix needs a topic prefix (no "
                                         "empty level, no + or #, no leading $): %1")
                              .arg(*options.discoveryPrefix));
        settings.discoveryPrefix = *options.discoveryPrefix;
    }
    return settings;
}
