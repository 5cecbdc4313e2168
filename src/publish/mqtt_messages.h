#pragma once

#include "log/event_tracker.h"
#include "publish/published_reading.h"

#include <QByteArray>
#include <QString>

// The topics of one meter and what is published on them.
//
//   PREFIX/ID/status   "online" while connected, "offline" (retained; also the last will)
//   PREFIX/ID/link     "up" or "down" (retained), as the meter's link changes; "down" at a
//                      clean end
//   PREFIX/ID/reading  one JSON object per live reading
//   PREFIX/ID/alarm    "on" while a leakage event is under way, "off" otherwise (retained);
//                      "off" at a clean end
//   PREFIX/ID/event    one JSON object per leakage event, when it ends
//
// plus, when asked for, retained discovery configs that make the meter a current sensor and
// a leakage alarm in Home Assistant.

struct MeterTopics {
    QString status;
    QString link;
    QString reading;
    QString alarm;
    QString event;
};

MeterTopics meterTopics(const QString& prefix, const QString& meterId);

// The meter under its prefix as one name of letters, digits, '_' and '-', different for every
// (prefix, id): the levels joined by '_', any character other than a letter, a digit or '-'
// written as "__" and the hex digits of its UTF-8 bytes ("plant/site-3" and "board7" give
// "plant_site-3_board7", "plant" and "north_board7" give "plant_north__5Fboard7"). It names
// the meter to the broker and in discovery, so it never changes between runs.
QString meterNodeId(const QString& prefix, const QString& meterId);
// The client id the broker knows this meter by: "galvora-" and the node id. A second
// Galvora with the same prefix and name takes the connection over, as the broker decides.
QString mqttClientId(const QString& prefix, const QString& meterId);

inline constexpr QByteArrayView kOnline = "online";
inline constexpr QByteArrayView kOffline = "offline";
QByteArray linkPayload(bool up);
QByteArray alarmPayload(bool on);

// The reading as one line of JSON, its fields in the log's order with seq after the time:
// {"time":"...","seq":7,"reading":"12.34","unit":"mA","mode":"AC","amperes":0.01234,
//  "status":"ok"} and, with a limit, "limit_a" and "verdict" after them. amperes and limit_a
// are numbers written from the log's text, or null when it is empty.
QByteArray readingPayload(const PublishedReading& reading, qint64 seq);

// The event as one line of JSON with the fields of its row in the events CSV, in the same
// order and under the same names: {"start":"...","end":"...","duration_s":12.5,"readings":3,
// "peak_reading":"12.00","peak_unit":"mA","peak_mode":"AC","peak_amperes":0.012,
// "peak_time":"...","ended_by":"pass","limit_a":0.009}. The numbers are written from the
// CSV's texts; peak_amperes is null for an overload.
QByteArray eventPayload(const LeakageEvent& event);

// The text as a JSON string, quotes included.
QByteArray jsonString(const QString& text);
// The text as a JSON number when it is one, else null.
QByteArray jsonNumberOrNull(const QString& text);

// The discovery config's topic and its JSON: a current sensor in mA fed by the reading
// topic, available while the status is online and the link is up, on a device naming Galvora
// and the meter.
QString discoveryTopic(const QString& discoveryPrefix, const QString& prefix,
                       const QString& meterId);
QByteArray discoveryConfig(const QString& prefix, const QString& meterId, const QString& version);
// The discovery config of the leakage alarm: a binary sensor of the problem class on the
// alarm topic, available as the current sensor is, on the same device.
QString alarmDiscoveryTopic(const QString& discoveryPrefix, const QString& prefix,
                            const QString& meterId);
QByteArray alarmDiscoveryConfig(const QString& prefix, const QString& meterId,
                                const QString& version);
