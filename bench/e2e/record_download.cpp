// Download of the meter's records: from the History click to Delete, Save and Print
// enabled, with the records streamed back to back at line rate and the window on the
// system's clock. Each run uses a fresh meter and window, links up, lets one reading
// through, and clicks History at a different phase of the link's slots.

#include "support.h"

#include "meter/meter_link.h"
#include "meter_sim.h"
#include "records/record_book.h"
#include "run/meter_session.h"
#include "ui/main_window.h"

#include <QPushButton>
#include <QTimer>

#include <memory>

namespace {

constexpr qint64 kGoalNs = 1'300'000'000;

// Records 1..count with a mix of ranges, signs and kinds of current.
QList<SimRecord> records(int count) {
    static const int flags[] = {0x22, 0x21, 0x62, 0x12, 0x19, 0x20, 0x51, 0x2A};
    QList<SimRecord> list;
    for (int n = 1; n <= count; ++n)
        list.append({n, (n * 797) % 32768, flags[n % 8]});
    return list;
}

struct Download {
    bool finished = false;
    qint64 totalNs = 0; // click -> Save enabled
    qint64 wireNs = 0;  // first record frame started -> end marker sent
    qint64 drainNs = 0; // end marker sent -> Save enabled
    int sent = 0;       // record frames the meter sent
    int read = 0;       // the records the link read
    int wrong = 0;      // records whose slot does not hold what the meter sent
    int maxQueued = 0;  // most frames waiting for a slot
};

std::optional<Download> downloadOnce(int count, int phaseMs) {
    const QList<SimRecord> stored = records(count);
    MeterSim meter;
    meter.setRecords(stored);
    meter.setReading(1234, 0x22);
    if (!meter.start().ok())
        return std::nullopt;
    BenchSession bench({meter.devicePath()}, false);
    MeterSession* session = bench.session.get();
    MeterLink& link = bench.link();
    MainWindow window(link, session->records(), session->log());
    int readings = 0;
    QObject::connect(&link, &MeterLink::readingReceived, &window, [&] { ++readings; });
    window.load();
    link.scanPorts();
    window.show();
    link.start();

    // Linked, and a reading has been through, so that nothing is in flight at the click.
    auto readingShown = [&] {
        return bench.linkUp && readings > 0 && meter.pendingBytes() == 0 &&
               bench.received.receivedFrames() >= meter.replies().size();
    };
    if (!runWakesUntil(*bench.clock, readingShown, 10000))
        return std::nullopt;

    Download d;
    // Frames taken in since the click, less those acted on: the records and the end marker.
    qint64 framesAtClick = 0;
    bool ended = false;
    QObject::connect(&link, &MeterLink::recordReceived, &window,
                     [&](const StoredRecord&, int read) { d.read = read; });
    QObject::connect(&link, &MeterLink::recordsDownloaded, &window, [&] { ended = true; });
    qint64 clickNs = 0;
    qint64 firstRecordNs = 0;
    qint64 endSentNs = 0;
    QObject::connect(&meter, &MeterSim::replySent, &window,
                     [&](const QByteArray& frame, qint64 timestampNs) {
                         if (quint8(frame[1]) != 0xF1)
                             return;
                         if ((quint8(frame[5]) & 0x37) == 0) {
                             endSentNs = timestampNs;
                             return;
                         }
                         if (d.sent++ == 0)
                             firstRecordNs = timestampNs - 10 * MeterSim::kByteTimeNs;
                     });
    EventLoopRun run;
    QPushButton* saveButton = window.button(MainWindow::Button::Save);
    bench.clock->after = [&] {
        if (clickNs == 0)
            return;
        const qint64 waiting =
            bench.received.receivedFrames() - framesAtClick - d.read - (ended ? 1 : 0);
        d.maxQueued = std::max(d.maxQueued, int(waiting));
        if (saveButton->isEnabled()) {
            d.totalNs = nowNs() - clickNs;
            run.quit();
        }
    };
    QTimer::singleShot(phaseMs, Qt::PreciseTimer, &window, [&] {
        clickNs = nowNs();
        framesAtClick = bench.received.receivedFrames();
        window.showHistory();
    });
    d.finished = run.exec(30000);
    bench.clock->after = nullptr;

    d.wireNs = endSentNs - firstRecordNs;
    d.drainNs = d.finished && endSentNs ? clickNs + d.totalNs - endSentNs : 0;
    const RecordSlots& slots = session->records().slots();
    for (const SimRecord& record : stored) {
        const auto slot = std::size_t(record.recordNo);
        if (slots.readings[slot] != Reading::fromMeter(record.value, record.flags, {}))
            ++d.wrong;
    }
    return d;
}

} // namespace

int runRecordDownload(const Options& options) {
    const std::optional<int> runs = options.integer(QStringLiteral("--runs"), 5);
    const std::optional<int> count = options.integer(QStringLiteral("--records"), 200);
    if (!runs || *runs < 1 || !count || *count < 1 || *count > 200) {
        say(QStringLiteral("download: --runs takes a positive number, --records 1..200"));
        return 2;
    }
    say(QStringLiteral("== Download of %1 records at line rate: History click -> Save enabled "
                       "(%2 runs) ==")
            .arg(*count)
            .arg(*runs));

    Durations totals;
    int lostAll = 0;
    bool complete = true;
    for (int i = 0; i < *runs; ++i) {
        const int phaseMs = 50 + (3 * i) % 10;
        const std::optional<Download> d = downloadOnce(*count, phaseMs);
        if (!d || !d->finished) {
            say(QStringLiteral("run %1: %2")
                    .arg(i + 1)
                    .arg(d ? QStringLiteral("Save was never enabled (records read %1)").arg(d->read)
                           : QStringLiteral("the link did not come up")));
            complete = false;
            continue;
        }
        const int lost = std::max(*count - d->read, d->wrong);
        lostAll += lost;
        totals.add(d->totalNs);
        say(QStringLiteral("run %1: %2 ms   (wire %3 ms, end marker -> Save %4 ms)   sent %5 "
                           "read %6 wrong %7 lost %8   most queued %9")
                .arg(i + 1)
                .arg(ms(d->totalNs), ms(d->wireNs), ms(d->drainNs))
                .arg(d->sent)
                .arg(d->read)
                .arg(d->wrong)
                .arg(lost)
                .arg(d->maxQueued));
    }
    if (totals.empty())
        return 3;
    say(QStringLiteral("median %1 ms   longest %2 ms   lost %3")
            .arg(ms(totals.median()), ms(totals.max()))
            .arg(lostAll));
    say(QStringLiteral("goal <= 1300 ms, none lost   %1%2")
            .arg(goal(totals.max(), kGoalNs),
                 lostAll ? QStringLiteral(", %1 LOST").arg(lostAll) : QString()));
    if (!complete)
        return 3;
    return totals.max() <= kGoalNs && lostAll == 0 ? 0 : 1;
}
