#pragma once

#include "io/result.h"
#include "publish/publish_options.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Where readings are published and how: the broker's address, this meter's name in the
// topics, the login, the certificates trusted, and the limits of the connection and of the
// queue. Read once from the command line and the environment when the program starts.

inline constexpr quint16 kMqttPort = 1883;
inline constexpr quint16 kMqttsPort = 8883;
inline constexpr QStringView kDefaultTopicPrefix = u"galvora";
inline constexpr QStringView kDefaultDiscoveryPrefix = u"homeassistant";
// libmosquitto refuses a keep-alive below 5 seconds.
inline constexpr int kMinKeepaliveSeconds = 5;
// The keep-alive travels as a 16-bit number of seconds.
inline constexpr int kMaxKeepaliveSeconds = 65535;
inline constexpr int kDefaultKeepaliveSeconds = 30;
// About 14 hours of readings at two a second.
inline constexpr int kDefaultQueueLimit = 100'000;

// The broker as a URL names it: mqtt://HOST[:PORT][/PREFIX] or mqtts://...
struct BrokerUrl {
    bool tls = false;
    QString host; // a name or an address; an IPv6 address without its brackets
    quint16 port = 0;
    QString prefix; // the topic levels every topic of this meter starts with
};

struct BrokerSettings {
    BrokerUrl broker;
    QString meterId;
    QString user;              // empty: no login
    QString password;          // never shown, logged or written anywhere
    QString caFile;            // empty: the system's certificates
    QByteArray caCertificates; // the PEM text of caFile, read once at the start
    int keepaliveSeconds = kDefaultKeepaliveSeconds;
    int queueLimit = kDefaultQueueLimit;
    bool discovery = false;
    QString discoveryPrefix = kDefaultDiscoveryPrefix.toString();
};

// The broker a URL names, or why it names none (one line that never repeats a password the
// URL may hold).
Result<BrokerUrl> parseBrokerUrl(const QString& url);

// A topic prefix of one or more levels ("galvora", "plant/site-3"): no wildcard, no empty
// level, no leading '$' (the broker's own topics).
bool isTopicPrefix(const QString& prefix);

// This meter's name made from the machine's host name: its first label in lower case, every
// run of characters other than a-z, 0-9, '_' and '-' turned into one '-'.
QString meterIdFromHostName(const QString& hostName);

// Whether a name given for the meter can stand in the topics as it is.
bool isMeterId(const QString& id);

// The settings the options ask for, the password read from passwordVariable's value or from
// the password file, the CA file read and checked; or, in one line, why an option cannot be
// used.
Result<BrokerSettings> loadBrokerSettings(const PublishOptions& options, const QString& hostName,
                                          const QString& passwordVariable);
