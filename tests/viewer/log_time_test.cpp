#include "viewer/log_time.h"

#include "viewer/log_columns.h"

#include "io/csv.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// The hand-made reader must agree with QDateTime on every time it takes, and refuse what
// QDateTime refuses.
TEST(LogTime, ReadsWhatQDateTimeReads) {
    const char* const texts[] = {
        "2026-12-13T14:03:05.250+01:00",
        "2026-12-13T14:03:05.250+00:00",
        "2026-12-13T14:03:05.250-00:00",
        "2026-06-30T23:59:59.999+05:30",
        "2026-01-01T00:00:00.000-03:30",
        "2026-12-31T23:59:59.999+14:00",
        "2026-12-31T23:59:59.999-12:00",
        "2026-12-31T23:59:59.999+23:59",
        "2024-02-29T12:00:00.000+01:00", // a leap day
        "2000-02-29T12:00:00.000+01:00",
        "1969-12-31T23:59:59.999+00:00", // before the epoch
        // Either side of the spring change in central Europe: 02:00 CET becomes 03:00 CEST.
        "2026-03-29T01:59:59.999+01:00",
        "2026-03-29T03:00:00.000+02:00",
        // The autumn change: 02:00 to 03:00 CEST and again CET, an hour apart.
        "2026-10-25T02:30:00.000+02:00",
        "2026-10-25T02:30:00.000+01:00",
        // Other ISO 8601 forms go through QDateTime.
        "2026-12-13T14:03:05+01:00",
        "2026-12-13T14:03:05.250Z",
        "2026-12-13T24:00:00.000+01:00", // the end of the day
        "2026-12-13T14:03:05Z",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const QDateTime expected = QDateTime::fromString(QLatin1String(text), Qt::ISODateWithMs);
        ASSERT_TRUE(expected.isValid());
        const std::optional<LogTime> time = parseLogTime(text);
        ASSERT_TRUE(time);
        EXPECT_EQ(time->msSinceEpoch, expected.toMSecsSinceEpoch());
        EXPECT_EQ(time->offsetSeconds, expected.offsetFromUtc());
    }
}

TEST(LogTime, RefusesWhatIsNotATimeWithAnOffset) {
    const char* const texts[] = {
        "",
        "2026-12-13T14:03:05.250",       // no offset: no instant
        "2026-13-13T14:03:05.250+01:00", // month 13
        "2026-02-29T14:03:05.250+01:00", // not a leap year
        "2026-04-31T14:03:05.250+01:00",
        "2026-12-00T14:03:05.250+01:00",
        "2026-12-13T24:03:05.250+01:00",
        "2026-12-13T14:60:05.250+01:00",
        "2026-12-13T14:03:60.250+01:00",
        "2026-12-13T14:03:05.250+01:60",
        "2026-12-13T14:03:05.250+24:00",
        "2026-12-13 14:03:05.250+01:00x",
        "2026-12-13T14:03:05.2x0+01:00",
        "2026-12-13T14:03:05.250*01:00",
        "20261213T140305.250+0100x",
        "yesterday",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseLogTime(text));
    }
}

// The log's writer across a daylight-saving change, read back to the same instants.
TEST(LogTime, ReadsBackTheWritersTimesAcrossADaylightSavingChange) {
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    for (const QDateTime& around : {QDateTime(QDate(2026, 3, 29), QTime(1, 0), berlin),
                                    QDateTime(QDate(2026, 10, 25), QTime(1, 0), berlin)}) {
        for (qint64 ms = 0; ms <= 3 * 3'600'000; ms += 250'250) {
            const QDateTime time = around.addMSecs(ms);
            SCOPED_TRACE(isoTime(time).toStdString());
            const std::optional<LogTime> read = parseLogTime(isoTime(time).toLatin1());
            ASSERT_TRUE(read);
            EXPECT_EQ(read->msSinceEpoch, time.toMSecsSinceEpoch());
            EXPECT_EQ(read->offsetSeconds, time.offsetFromUtc());
        }
    }
}

// The machine's zone shows a log written in it, otherwise the log's own first offset.
TEST(LogTime, ShowsTimesInTheZoneTheLogWasWrittenIn) {
    const QTimeZone system = QTimeZone::systemTimeZone();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const int systemOffset = system.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(now));
    const int otherOffset = systemOffset + 5 * 3600 + 1800;

    LogColumns local;
    local.timeMs = {now, now + 1000};
    local.offsets = {{0, systemOffset}};
    EXPECT_EQ(logTimeZone(local), system);

    LogColumns elsewhere;
    elsewhere.timeMs = {now, now + 1000};
    elsewhere.offsets = {{0, otherOffset}};
    EXPECT_EQ(logTimeZone(elsewhere).offsetFromUtc(QDateTime::fromMSecsSinceEpoch(now)),
              otherOffset);

    // Partly written elsewhere: the first offset, for every row.
    LogColumns mixed;
    mixed.timeMs = {now, now + 1000, now + 2000};
    mixed.offsets = {{0, otherOffset}, {2, systemOffset}};
    EXPECT_EQ(logTimeZone(mixed).offsetFromUtc(QDateTime::fromMSecsSinceEpoch(now)), otherOffset);
}

} // namespace
