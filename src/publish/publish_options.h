#pragma once

#include <QString>

#include <QStringView>

#include <optional>

// The environment variable the broker's password is read from; never the command line.
inline constexpr QStringView kPasswordVariable = u"GALVORA_MQTT_PASSWORD";

// The options of publishing to a broker as the command line gives them, before they are read
// with the environment and checked (publish/broker_settings.h); an option not given is
// empty.
struct PublishOptions {
    QString url;
    std::optional<QString> meterId;
    std::optional<QString> user;
    std::optional<QString> passwordFile;
    std::optional<QString> caFile;
    std::optional<QString> keepalive;
    std::optional<QString> queue;
    bool discovery = false;
    std::optional<QString> discoveryPrefix;
};
