#pragma once

#include "io/csv.h"
#include "log/log_rows.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTimeZone>

// A reading log made row by row with the log's own CSV formatting, for the viewer's tests.
// Each row comes `stepMs` after the one before unless the test moves the clock.
class SampleLog {
public:
    explicit SampleLog(bool withLimit = false,
                       QDateTime start = QDateTime(QDate(2026, 12, 13), QTime(14, 0),
                                                   QTimeZone(3600)),
                       int stepMs = 500)
        : withLimit_(withLimit), time_(start), runStart_(start), stepMs_(stepMs) {
        QString header = kReadingLogHeader.toString();
        if (withLimit)
            header += QStringLiteral(",limit_a,verdict");
        bytes_ = (header + kCsvLineEnd.toString()).toUtf8();
    }

    // A reading of `amperes` (plain decimal), shown in mA; with a limit, its limit and
    // verdict.
    SampleLog& reading(const QString& amperes, const QString& limit = {},
                       const QString& verdict = {}) {
        const double milliamperes = amperes.toDouble() * 1000;
        return row(QString::number(milliamperes, 'f', 2), QStringLiteral("mA"),
                   QStringLiteral("AC"), amperes, QStringLiteral("ok"), limit, verdict);
    }
    SampleLog& readings(int count, const QString& amperes) {
        for (int i = 0; i < count; ++i)
            reading(amperes);
        return *this;
    }
    SampleLog& overload(const QString& limit = {}, const QString& verdict = {}) {
        return row(QStringLiteral("OL"), QStringLiteral("mA"), QStringLiteral("AC"), {},
                   QStringLiteral("overload"), limit, verdict);
    }
    SampleLog& outOfRange() {
        return row({}, QStringLiteral("mA"), QStringLiteral("DC"), {},
                   QStringLiteral("out-of-range"), {}, {});
    }
    SampleLog& linkDown() { return status(QStringLiteral("link-down")); }
    SampleLog& linkUp() { return status(QStringLiteral("link-up")); }
    SampleLog& start() {
        runStart_ = time_;
        return status(QStringLiteral("start"));
    }
    SampleLog& stop() { return status(QStringLiteral("stop")); }
    // Moves the clock on before the next row.
    SampleLog& wait(qint64 ms) {
        time_ = time_.addMSecs(ms);
        return *this;
    }
    // Steps the wall clock by `ms` (back, when negative) before the next row, as an NTP
    // correction does; the run's elapsed time goes on as before.
    SampleLog& stepClock(qint64 ms) {
        time_ = time_.addMSecs(ms);
        runStart_ = runStart_.addMSecs(ms);
        return *this;
    }
    SampleLog& raw(const QByteArray& bytes) {
        bytes_ += bytes;
        return *this;
    }

    // The time the next row gets.
    QDateTime nextTime() const { return time_; }
    const QByteArray& bytes() const { return bytes_; }

    bool save(const QString& path) const {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes_) == bytes_.size();
    }

private:
    SampleLog& status(const QString& status) { return row({}, {}, {}, {}, status, {}, {}); }

    SampleLog& row(const QString& reading, const QString& unit, const QString& mode,
                   const QString& amperes, const QString& status, const QString& limit,
                   const QString& verdict) {
        QStringList fields = {
            isoTime(time_), elapsedText(runStart_.msecsTo(time_)), reading, unit, mode, amperes,
            status};
        if (withLimit_)
            fields << limit << verdict;
        bytes_ += csvRow(fields);
        time_ = time_.addMSecs(stepMs_);
        return *this;
    }

    bool withLimit_;
    QDateTime time_;
    QDateTime runStart_;
    int stepMs_;
    QByteArray bytes_;
};
