// Fuzz target "url": arbitrary text read as the broker URL of --mqtt.
//
// Input format: the URL as UTF-8 (bytes that are not UTF-8 become replacement characters,
// as they would on the command line of a UTF-8 system).
//
// Checks:
// - Each answer is either a broker or a reason, never both and never neither.
// - A broker names a host and a port other than 0, and a topic prefix that can be used.
// - A broker written back as a URL of its own parts reads as the same broker (unless its
//   prefix holds a noncharacter, which QUrl does not read back).
// - A URL with user information is refused, and the reason is the same whatever that
//   information is: a password given in the URL never shows in a message. The user
//   information is what stands between "://" and the last '@' before the next '/'.

#include "fuzz_check.h"
#include "publish/broker_settings.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

QString describe(const BrokerUrl& broker) {
    return QStringLiteral("%1 host [%2] port %3 prefix [%4]")
        .arg(broker.tls ? QLatin1String("mqtts") : QLatin1String("mqtt"), broker.host)
        .arg(broker.port)
        .arg(broker.prefix);
}

// The URL of the broker's parts: the host as the broker holds it (an IPv6 address in
// brackets), and the prefix's UTF-8 bytes percent-encoded, but for its slashes.
QString urlOf(const BrokerUrl& broker) {
    const QString host = broker.host.contains(u':') ? u'[' + broker.host + u']' : broker.host;
    return QStringLiteral("%1://%2:%3/%4")
        .arg(broker.tls ? QLatin1String("mqtts") : QLatin1String("mqtt"), host)
        .arg(broker.port)
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(broker.prefix, "/")));
}

// QUrl turns a noncharacter (U+FFFF, U+BFFFF...) encoded in a URL into U+FFFD, so a prefix
// that holds one does not read back as it was.
bool holdsNonCharacter(const QString& text) {
    const QList<uint> codePoints = text.toUcs4();
    return std::any_of(codePoints.begin(), codePoints.end(),
                       [](uint c) { return QChar::isNonCharacter(c); });
}

void checkReadBack(const BrokerUrl& broker) {
    const QString again = urlOf(broker);
    const Result<BrokerUrl> reread = parseBrokerUrl(again);
    if (!reread.ok() || reread->tls != broker.tls || reread->host != broker.host ||
        reread->port != broker.port || reread->prefix != broker.prefix)
        broken("a broker written as a URL reads as another",
               describe(broker) + QStringLiteral(" written as ") + again +
                   QStringLiteral(" reads as ") +
                   (reread.ok() ? describe(*reread) : reread.error()));
}

// The URL with its user information, if any, replaced by as many 'x'; the same URL when
// it has none.
QString withOtherUserInfo(const QString& text) {
    const qsizetype schemeEnd = text.indexOf(QStringLiteral("://"));
    if (schemeEnd < 0)
        return text;
    const qsizetype start = schemeEnd + 3;
    const qsizetype end = text.indexOf(u'/', start);
    const qsizetype at = text.lastIndexOf(u'@', end < 0 ? -1 : end - 1);
    if (at <= start)
        return text;
    QString other = text;
    other.replace(start, at - start, QString(at - start, u'x'));
    return other;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const Result<BrokerUrl> broker = parseBrokerUrl(text);
    if (broker.ok() == !broker.error().isEmpty())
        broken("a URL gives both a broker and a reason, or neither",
               text + QStringLiteral(" / ") + broker.error());

    if (broker.ok()) {
        if (broker->host.isEmpty() || broker->port == 0 || !isTopicPrefix(broker->prefix))
            broken("a broker without a host, a port or a usable prefix", describe(*broker));
        if (!holdsNonCharacter(broker->prefix))
            checkReadBack(*broker);
    }

    const QString other = withOtherUserInfo(text);
    if (other != text) {
        const Result<BrokerUrl> otherBroker = parseBrokerUrl(other);
        if (broker.ok() || otherBroker.ok())
            broken("a URL with user information is taken", text);
        if (otherBroker.error() != broker.error())
            broken("the reason for refusing a URL shows its user information",
                   broker.error() + QStringLiteral(" / ") + otherBroker.error());
    }
    return 0;
}
