#include "publish/mqtt_messages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

QString meterNodeId(const QString& prefix, const QString& meterId) {
    // The topic levels of the meter, prefix and id, joined by '_' as the topics join them by
    // '/'. Letters, digits and '-' stand as they are; every other byte of the UTF-8 text
    // ('_' included) becomes "__" and its two hex digits. A run of underscores then tells
    // what it holds: one ends a level, two begin a byte, three do both (no level is empty).
    // So two meters never share a node id, and a name of letters, digits, '-' and '/' keeps
    // the form it has always had.
    const QByteArray levels = (prefix + u'/' + meterId).toUtf8();
    QString node;
    node.reserve(levels.size());
    for (const char c : levels) {
        const bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (plain)
            node += QLatin1Char(c);
        else if (c == '/')
            node += u'_';
        else
            node += QStringLiteral("__%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0')).toUpper();
    }
    return node;
}

QString mqttClientId(const QString& prefix, const QString& meterId) {
    return QStringLiteral("galvora-") + meterNodeId(prefix, meterId);
}

MeterTopics meterTopics(const QString& prefix, const QString& meterId) {
    const QString base = prefix + u'/' + meterId + u'/';
    return {base + QStringLiteral("status"), base + QStringLiteral("link"),
            base + QStringLiteral("reading"), base + QStringLiteral("alarm"),
            base + QStringLiteral("event")};
}

QByteArray linkPayload(bool up) { return up ? QByteArrayLiteral("up") : QByteArrayLiteral("down"); }

QByteArray alarmPayload(bool on) { return on ? QByteArrayLiteral("on") : QByteArrayLiteral("off"); }

QByteArray jsonString(const QString& text) {
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += u'"';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            escaped += QStringLiteral("\\\"");
            break;
        case u'\\':
            escaped += QStringLiteral("\\\\");
            break;
        case u'\n':
            escaped += QStringLiteral("\\n");
            break;
        case u'\r':
            escaped += QStringLiteral("\\r");
            break;
        case u'\t':
            escaped += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                escaped += c;
        }
    }
    escaped += u'"';
    return escaped.toUtf8();
}

QByteArray jsonNumberOrNull(const QString& text) {
    static const QRegularExpression number(
        QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?$"));
    return number.match(text).hasMatch() ? text.toLatin1() : QByteArrayLiteral("null");
}

QByteArray readingPayload(const PublishedReading& reading, qint64 seq) {
    QByteArray json;
    json.reserve(160);
    json += "{\"time\":" + jsonString(reading.time);
    json += ",\"seq\":" + QByteArray::number(seq);
    json += ",\"reading\":" + jsonString(reading.reading);
    json += ",\"unit\":" + jsonString(reading.unit);
    json += ",\"mode\":" + jsonString(reading.mode);
    json += ",\"amperes\":" + jsonNumberOrNull(reading.amperes);
    json += ",\"status\":" + jsonString(reading.status);
    if (!reading.limitA.isEmpty()) {
        json += ",\"limit_a\":" + jsonNumberOrNull(reading.limitA);
        json += ",\"verdict\":" + jsonString(reading.verdict);
    }
    json += '}';
    return json;
}

QByteArray eventPayload(const LeakageEvent& event) {
    const QStringList fields = kEventsCsvHeader.toString().split(u',');
    // The row's own texts, so that the message and the events file never differ.
    const QStringList values = eventsCsvFields(event);
    static const QStringList numbers = {QStringLiteral("duration_s"), QStringLiteral("readings"),
                                        QStringLiteral("peak_amperes"), QStringLiteral("limit_a")};
    QByteArray json;
    json.reserve(320);
    for (qsizetype i = 0; i < fields.size(); ++i) {
        json += (i == 0 ? "{" : ",") + jsonString(fields[i]) + ':';
        json += numbers.contains(fields[i]) ? jsonNumberOrNull(values[i]) : jsonString(values[i]);
    }
    json += '}';
    return json;
}

QString discoveryTopic(const QString& discoveryPrefix, const QString& prefix,
                       const QString& meterId) {
    return discoveryPrefix + QStringLiteral("/sensor/") + meterNodeId(prefix, meterId) +
           QStringLiteral("/current/config");
}

namespace {

QJsonObject availability(const QString& topic, QByteArrayView available,
                         QByteArrayView notAvailable) {
    return {{QStringLiteral("topic"), topic},
            {QStringLiteral("payload_available"), QString::fromLatin1(available)},
            {QStringLiteral("payload_not_available"), QString::fromLatin1(notAvailable)}};
}

QJsonObject discoveryDevice(const QString& meterId, const QString& node, const QString& version) {
    return {
        {QStringLiteral("identifiers"), QJsonArray{node}},
        {QStringLiteral("name"), QStringLiteral("Galvora %1").arg(meterId)},
        {QStringLiteral("manufacturer"), QStringLiteral("Galvora")},
        {QStringLiteral("model"), QStringLiteral("Leakage-current clamp meter")},
        {QStringLiteral("sw_version"), version},
    };
}

// Available only while Galvora is connected and the meter's link is up: a meter that went
// silent shows no stale state as current.
QJsonArray meterAvailability(const MeterTopics& topics) {
    return {availability(topics.status, kOnline, kOffline),
            availability(topics.link, linkPayload(true), linkPayload(false))};
}

} // namespace

QByteArray discoveryConfig(const QString& prefix, const QString& meterId, const QString& version) {
    const MeterTopics topics = meterTopics(prefix, meterId);
    const QString node = meterNodeId(prefix, meterId);
    const QJsonObject config{
        {QStringLiteral("name"), QStringLiteral("Leakage current")},
        {QStringLiteral("unique_id"), node + QStringLiteral("_current")},
        {QStringLiteral("device_class"), QStringLiteral("current")},
        {QStringLiteral("unit_of_measurement"), QStringLiteral("mA")},
        {QStringLiteral("state_class"), QStringLiteral("measurement")},
        {QStringLiteral("state_topic"), topics.reading},
        // The reading's amperes in mA; None (the sensor's unknown state) for a reading
        // without a current: an overload, or no valid reading.
        {QStringLiteral("value_template"),
         QStringLiteral("{{ (value_json.amperes * 1000) | round(6) "
                        "if value_json.amperes is not none else None }}")},
        // Every field of the reading (status, limit_a, verdict) as attributes, for alarms.
        {QStringLiteral("json_attributes_topic"), topics.reading},
        {QStringLiteral("availability"), meterAvailability(topics)},
        {QStringLiteral("availability_mode"), QStringLiteral("all")},
        {QStringLiteral("device"), discoveryDevice(meterId, node, version)},
    };
    return QJsonDocument(config).toJson(QJsonDocument::Compact);
}

QString alarmDiscoveryTopic(const QString& discoveryPrefix, const QString& prefix,
                            const QString& meterId) {
    return discoveryPrefix + QStringLiteral("/binary_sensor/") + meterNodeId(prefix, meterId) +
           QStringLiteral("/alarm/config");
}

QByteArray alarmDiscoveryConfig(const QString& prefix, const QString& meterId,
                                const QString& version) {
    const MeterTopics topics = meterTopics(prefix, meterId);
    const QString node = meterNodeId(prefix, meterId);
    const QJsonObject config{
        {QStringLiteral("name"), QStringLiteral("Leakage alarm")},
        {QStringLiteral("unique_id"), node + QStringLiteral("_alarm")},
        {QStringLiteral("device_class"), QStringLiteral("problem")},
        {QStringLiteral("state_topic"), topics.alarm},
        {QStringLiteral("payload_on"), QString::fromLatin1(alarmPayload(true))},
        {QStringLiteral("payload_off"), QString::fromLatin1(alarmPayload(false))},
        {QStringLiteral("availability"), meterAvailability(topics)},
        {QStringLiteral("availability_mode"), QStringLiteral("all")},
        {QStringLiteral("device"), discoveryDevice(meterId, node, version)},
    };
    return QJsonDocument(config).toJson(QJsonDocument::Compact);
}
