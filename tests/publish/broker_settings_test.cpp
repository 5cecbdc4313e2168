#include "publish/broker_settings.h"
#include "publish/tls_context.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/printers.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A self-signed certificate, as a private CA file holds one.
const QByteArray kCertificate = "-----BEGIN CERTIFICATE-----\n"
                                "MIIBlTCCATugAwIBAgIUMuSH3bWmc0bAS/txUBjKq2okfBswCgYIKoZIzj0EAwIw\n"
                                "IDEeMBwGA1UEAwwVR2Fsdm9yYSBzZXR0aW5ncyB0ZXN0MB4XDTI2MTIxMzA3MjEx\n"
                                "N1oXDTM2MTIxMDA3MjExN1owIDEeMBwGA1UEAwwVR2Fsdm9yYSBzZXR0aW5ncyB0\n"
                                "ZXN0MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEwRV6XKQlfe/gINMbolZF+HEV\n"
                                "oOX6ipx5ht541GChvBWLasukome99dKpo4s0j41fodSMg6LCqpwYh+SxXFaU2KNT\n"
                                "MFEwHQYDVR0OBBYEFAAWFjTk56wFIyxPFpGd5/kwbxvoMB8GA1UdIwQYMBaAFAAW\n"
                                "FjTk56wFIyxPFpGd5/kwbxvoMA8GA1UdEwEB/wQFMAMBAf8wCgYIKoZIzj0EAwID\n"
                                "SAAwRQIhAO4Ry7fwjZ2dk5xrGm7GNlJUS5BrYAqsTRBIG/lalvJOAiAOVxJSh+eL\n"
                                "zcShLDO2DMANfbwBkQpsD0XvZm4/rGscbw==\n"
                                "-----END CERTIFICATE-----\n";

TEST(BrokerUrl, HostPortAndPrefix) {
    struct Case {
        const char* url;
        bool tls;
        const char* host;
        quint16 port;
        const char* prefix;
    };
    const Case cases[] = {
        {"mqtt://broker.example", false, "broker.example", 1883, "galvora"},
        {"mqtts://broker.example", true, "broker.example", 8883, "galvora"},
        {"mqtt://broker.example:1884/plant/site-3", false, "broker.example", 1884, "plant/site-3"},
        {"mqtts://10.0.0.5:2000/line/", true, "10.0.0.5", 2000, "line"},
        {"MQTT://Broker.Example/", false, "broker.example", 1883, "galvora"},
        {"mqtt://[::1]:1883/x", false, "::1", 1883, "x"},
        {" mqtt://broker.example ", false, "broker.example", 1883, "galvora"},
        // A name in another script is looked up in its ASCII form.
        {"mqtt://bröker.example", false, "xn--brker-kua.example", 1883, "galvora"},
        {"mqtt://broker.example/site%203", false, "broker.example", 1883, "site 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const Result<BrokerUrl> broker = parseBrokerUrl(QString::fromUtf8(c.url));
        ASSERT_TRUE(broker.ok()) << broker.error().toStdString();
        EXPECT_EQ(broker->tls, c.tls);
        EXPECT_EQ(broker->host, QLatin1String(c.host));
        EXPECT_EQ(broker->port, c.port);
        EXPECT_EQ(broker->prefix, QLatin1String(c.prefix));
    }
}

TEST(BrokerUrl, RefusedWithOneClearLine) {
    struct Case {
        const char* url;
        const char* error;
    };
    const Case cases[] = {
        {"broker.example", "--mqtt needs mqtt://HOST[:PORT][/PREFIX] or mqtts://..., not "
                           "broker.example"},
        {"http://broker.example", "--mqtt needs mqtt://HOST[:PORT][/PREFIX] or mqtts://..., not "
                                  "http://broker.example"},
        {"mqtt://", "--mqtt names no broker in mqtt://; it needs mqtt://HOST[:PORT][/PREFIX] or "
                    "mqtts://..."},
        {"mqtt://broker.example:0", "--mqtt needs a port from 1 to 65535: mqtt://broker.example:0"},
        {"mqtt://broker.example:65536", "--mqtt needs mqtt://HOST[:PORT][/PREFIX] or mqtts://..., "
                                        "not mqtt://broker.example:65536"},
        {"mqtt://broker.example?x=1",
         "--mqtt takes no query or fragment: mqtt://broker.example?x=1"},
        {"mqtt://broker.example/a//b", "--mqtt has a topic prefix that cannot be used: a//b (no "
                                       "empty level, no + or #, no leading $)"},
        {"mqtt://broker.example/a/+/b", "--mqtt has a topic prefix that cannot be used: a/+/b (no "
                                        "empty level, no + or #, no leading $)"},
        {"mqtt://broker.example/%23", "--mqtt has a topic prefix that cannot be used: # (no empty "
                                      "level, no + or #, no leading $)"},
        {"mqtt://broker.example/$SYS", "--mqtt has a topic prefix that cannot be used: $SYS (no "
                                       "empty level, no + or #, no leading $)"},
        // A password in the URL is refused without being repeated.
        {"mqtt://meter:s3cret@broker.example", "--mqtt takes no user or password in the URL: use "
                                               "--mqtt-user, and GALVORA_MQTT_PASSWORD or "
                                               "--mqtt-password-file"},
        {"mqtt://meter:s3cret@broker.example:99999", "--mqtt takes no user or password in the "
                                                     "URL: use --mqtt-user, and "
                                                     "GALVORA_MQTT_PASSWORD or "
                                                     "--mqtt-password-file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const Result<BrokerUrl> broker = parseBrokerUrl(QString::fromUtf8(c.url));
        EXPECT_FALSE(broker.ok());
        EXPECT_EQ(broker.error(), QString::fromUtf8(c.error));
    }
}

TEST(MeterId, MadeFromTheHostName) {
    struct Case {
        const char* hostName;
        const char* id;
    };
    const Case cases[] = {
        {"board7", "board7"},
        {"Plant-PC", "plant-pc"},
        {"box.example.com", "box"},
        {"My Laptop (2)", "my-laptop-2"},
        {"line_3", "line_3"},
        {"Ünïcode", "n-code"},
        {"", "meter"},
        {"---", "meter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostName);
        const QString id = meterIdFromHostName(QString::fromUtf8(c.hostName));
        EXPECT_EQ(id, QLatin1String(c.id));
        EXPECT_TRUE(isMeterId(id));
    }
}

TEST(MeterId, GivenNamesThatStandInTopics) {
    for (const char* id : {"board7", "B_7-x", "a"})
        EXPECT_TRUE(isMeterId(QLatin1String(id))) << id;
    for (const char* id : {"", "a/b", "a+b", "a#", "a b", "a.b"})
        EXPECT_FALSE(isMeterId(QLatin1String(id))) << id;
    EXPECT_TRUE(isMeterId(QString(64, u'x')));
    EXPECT_FALSE(isMeterId(QString(65, u'x')));
}

TEST(TopicPrefix, LevelsWithoutWildcards) {
    for (const char* prefix : {"galvora", "plant/site-3", "a b/c"})
        EXPECT_TRUE(isTopicPrefix(QLatin1String(prefix))) << prefix;
    for (const char* prefix : {"", "/a", "a/", "a//b", "a/+", "#", "a/b#", "$SYS"})
        EXPECT_FALSE(isTopicPrefix(QLatin1String(prefix))) << prefix;
}

TEST(PemCertificates, Counted) {
    EXPECT_EQ(pemCertificateCount(kCertificate), 1);
    EXPECT_EQ(pemCertificateCount(kCertificate + kCertificate), 2);
    EXPECT_EQ(pemCertificateCount("not a certificate\n"), 0);
    EXPECT_EQ(pemCertificateCount({}), 0);
    EXPECT_EQ(pemCertificateCount(kCertificate.left(200)), 0);
}

// The options as given, a temporary folder for the password and CA files.
class LoadingSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        write(QStringLiteral("password"), "pass word\n");
        write(QStringLiteral("password-crlf"), "from-windows\r\nsecond line\r\n");
        write(QStringLiteral("ca.pem"), kCertificate);
        write(QStringLiteral("notes.txt"), "not a certificate\n");
    }

    void write(const QString& name, const QByteArray& bytes) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

TEST_F(LoadingSettings, Accepted) {
    struct Case {
        const char* name;
        std::function<void(PublishOptions&)> given;
        QString passwordVariable;
        std::function<void(const BrokerSettings&)> check;
    };
    const Case cases[] = {
        {"the defaults",
         [](PublishOptions&) {},
         {},
         [](const BrokerSettings& s) {
             EXPECT_EQ(s.meterId, QStringLiteral("board-7"));
             EXPECT_EQ(s.keepaliveSeconds, 30);
             EXPECT_EQ(s.queueLimit, 100'000);
             EXPECT_FALSE(s.discovery);
             EXPECT_EQ(s.discoveryPrefix, QStringLiteral("homeassistant"));
             EXPECT_TRUE(s.user.isEmpty());
             EXPECT_TRUE(s.password.isEmpty());
             EXPECT_TRUE(s.caCertificates.isEmpty());
         }},
        {"a name of its own",
         [](PublishOptions& o) { o.meterId = QStringLiteral("Line_3"); },
         {},
         [](const BrokerSettings& s) { EXPECT_EQ(s.meterId, QStringLiteral("Line_3")); }},
        {"the password from the environment",
         [](PublishOptions& o) { o.user = QStringLiteral("meter"); }, QStringLiteral("env pass"),
         [](const BrokerSettings& s) {
             EXPECT_EQ(s.user, QStringLiteral("meter"));
             EXPECT_EQ(s.password, QStringLiteral("env pass"));
         }},
        {"no user: the environment's password unused", [](PublishOptions&) {},
         QStringLiteral("env pass"),
         [](const BrokerSettings& s) { EXPECT_TRUE(s.password.isEmpty()); }},
        {"the password file before the environment",
         [this](PublishOptions& o) {
             o.user = QStringLiteral("meter");
             o.passwordFile = path(QStringLiteral("password"));
         },
         QStringLiteral("env pass"),
         [](const BrokerSettings& s) { EXPECT_EQ(s.password, QStringLiteral("pass word")); }},
        {"the first line of a password file with CR LF",
         [this](PublishOptions& o) {
             o.user = QStringLiteral("meter");
             o.passwordFile = path(QStringLiteral("password-crlf"));
         },
         {},
         [](const BrokerSettings& s) { EXPECT_EQ(s.password, QStringLiteral("from-windows")); }},
        {"a private CA",
         [this](PublishOptions& o) {
             o.url = QStringLiteral("mqtts://broker.example");
             o.caFile = path(QStringLiteral("ca.pem"));
         },
         {},
         [this](const BrokerSettings& s) {
             EXPECT_EQ(s.caCertificates, kCertificate);
             EXPECT_EQ(s.caFile, path(QStringLiteral("ca.pem")));
         }},
        {"the shortest keep-alive and the smallest queue",
         [](PublishOptions& o) {
             o.keepalive = QStringLiteral("5");
             o.queue = QStringLiteral("1");
         },
         {},
         [](const BrokerSettings& s) {
             EXPECT_EQ(s.keepaliveSeconds, 5);
             EXPECT_EQ(s.queueLimit, 1);
         }},
        {"the longest keep-alive",
         [](PublishOptions& o) { o.keepalive = QStringLiteral("65535"); },
         {},
         [](const BrokerSettings& s) { EXPECT_EQ(s.keepaliveSeconds, 65535); }},
        {"discovery under a prefix of its own",
         [](PublishOptions& o) {
             o.discovery = true;
             o.discoveryPrefix = QStringLiteral("ha/plant");
         },
         {},
         [](const BrokerSettings& s) {
             EXPECT_TRUE(s.discovery);
             EXPECT_EQ(s.discoveryPrefix, QStringLiteral("ha/plant"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PublishOptions options;
        options.url = QStringLiteral("mqtt://broker.example");
        c.given(options);
        const Result<BrokerSettings> settings =
            loadBrokerSettings(options, QStringLiteral("Board-7.local"), c.passwordVariable);
        ASSERT_TRUE(settings.ok()) << settings.error().toStdString();
        EXPECT_EQ(settings->broker.host, QStringLiteral("broker.example"));
        c.check(*settings);
    }
}

TEST_F(LoadingSettings, RefusedWithOneClearLine) {
    const QString missing = QDir::toNativeSeparators(path(QStringLiteral("missing")));
    struct Case {
        const char* name;
        std::function<void(PublishOptions&)> given;
        QString error;
    };
    const Case cases[] = {
        {"an option without a broker",
         [](PublishOptions& o) {
             o.url.clear();
             o.meterId = QStringLiteral("board7");
         },
         QStringLiteral("--mqtt-id needs --mqtt")},
        {"a name that cannot stand in a topic",
         [](PublishOptions& o) { o.meterId = QStringLiteral("board/7"); },
         QStringLiteral("--mqtt-id needs 1 to 64 letters, digits, _ or -, as it stands in the "
                        "topics: board/7")},
        {"an empty user", [](PublishOptions& o) { o.user = QString(); },
         QStringLiteral("--mqtt-user needs a user name")},
        {"a password file without a user",
         [this](PublishOptions& o) { o.passwordFile = path(QStringLiteral("password")); },
         QStringLiteral("--mqtt-password-file needs --mqtt-user")},
        {"a missing password file",
         [this](PublishOptions& o) {
             o.user = QStringLiteral("meter");
             o.passwordFile = path(QStringLiteral("missing"));
         },
         QStringLiteral("cannot read the MQTT password file %1: No such file or directory")
             .arg(missing)},
        {"a CA without TLS",
         [this](PublishOptions& o) { o.caFile = path(QStringLiteral("ca.pem")); },
         QStringLiteral("--mqtt-ca needs an mqtts:// broker")},
        {"a missing CA file",
         [this](PublishOptions& o) {
             o.url = QStringLiteral("mqtts://broker.example");
             o.caFile = path(QStringLiteral("missing"));
         },
         QStringLiteral("cannot read the MQTT CA file %1: No such file or directory").arg(missing)},
        {"a CA file without a certificate",
         [this](PublishOptions& o) {
             o.url = QStringLiteral("mqtts://broker.example");
             o.caFile = path(QStringLiteral("notes.txt"));
         },
         QStringLiteral("the MQTT CA file %1 holds no PEM certificate")
             .arg(QDir::toNativeSeparators(path(QStringLiteral("notes.txt"))))},
        {"a keep-alive below 5", [](PublishOptions& o) { o.keepalive = QStringLiteral("4"); },
         QStringLiteral("--mqtt-keepalive needs a whole number of seconds from 5 to 65535")},
        {"a keep-alive above 65535",
         [](PublishOptions& o) { o.keepalive = QStringLiteral("65536"); },
         QStringLiteral("--mqtt-keepalive needs a whole number of seconds from 5 to 65535")},
        {"a keep-alive that is no number",
         [](PublishOptions& o) { o.keepalive = QStringLiteral("30s"); },
         QStringLiteral("--mqtt-keepalive needs a whole number of seconds from 5 to 65535")},
        {"an empty queue", [](PublishOptions& o) { o.queue = QStringLiteral("0"); },
         QStringLiteral("--mqtt-queue needs a whole number of messages, 1 or more")},
        {"a negative queue", [](PublishOptions& o) { o.queue = QStringLiteral("-5"); },
         QStringLiteral("--mqtt-queue needs a whole number of messages, 1 or more")},
        {"a discovery prefix without discovery",
         [](PublishOptions& o) { o.discoveryPrefix = QStringLiteral("ha"); },
         QStringLiteral("--mqtt-discovery-prefix needs --mqtt-discovery")},
        {"a discovery prefix with a wildcard",
         [](PublishOptions& o) {
             o.discovery = true;
             o.discoveryPrefix = QStringLiteral("ha/#");
         },
         QStringLiteral("--mqtt-discovery-prefix needs a topic prefix (no empty level, no + or "
                        "#, no leading $): ha/#")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PublishOptions options;
        options.url = QStringLiteral("mqtt://broker.example");
        c.given(options);
        const Result<BrokerSettings> settings =
            loadBrokerSettings(options, QStringLiteral("board7"), QStringLiteral("pass"));
        EXPECT_FALSE(settings.ok());
        EXPECT_EQ(settings.error(), c.error);
    }
}

} // namespace
