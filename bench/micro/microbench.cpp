// galvora-microbench: time per call of the record text, the record book's report and pages
// as the window shows them, the frame receiver and the digit layout of a reading.

#include "log/reading_log.h"
#include "meter/frame_receiver.h"
#include "meter/meter_link.h"
#include "records/record_book.h"
#include "records/record_text.h"
#include "run/meter_session.h"
#include "ui/main_window.h"
#include "ui/segment_layout.h"

#include <QApplication>
#include <QByteArray>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace {

// The flags of the records, a mix of ranges, signs, units and kinds of current, so that
// every entry takes its longest path somewhere.
constexpr std::array<int, 8> kRecordFlags = {0x22, 0x21, 0x62, 0x12, 0x19, 0x20, 0x51, 0x2A};

// Every slot 0..200 holding a record.
StoredRecord recordInSlot(int n) {
    return {n, Reading::fromMeter((n * 797) % 32768, kRecordFlags[std::size_t(n % 8)], {})};
}

RecordSlots fullSlots() {
    RecordSlots slots;
    for (int n = 0; n <= kLastRecordNo; ++n) {
        slots.readings[std::size_t(n)] = recordInSlot(n).reading;
    }
    return slots;
}

void fillAllSlots(RecordBook& records) {
    for (int n = 0; n <= kLastRecordNo; ++n)
        records.store(recordInSlot(n));
}

QByteArray readingFrame(int value, int flags) {
    const char bytes[] = {
        char(0xAA), char(0xF3), 0x05, char(value >> 8), char(value & 0xFF), char(flags), 0x00,
        0x00,       0x00,       0x0D};
    return QByteArray(bytes, sizeof bytes);
}

QByteArray readingBurst(int frames) {
    QByteArray burst;
    for (int value = 1; value <= frames; ++value)
        burst += readingFrame(value, 0x22);
    return burst;
}

void ReportText(benchmark::State& st) {
    const RecordSlots slots = fullSlots();
    for (auto _ : st)
        benchmark::DoNotOptimize(reportText(slots));
}
BENCHMARK(ReportText)->Name("reportText/full_slots")->Unit(benchmark::kMicrosecond);

void PageText(benchmark::State& st) {
    const RecordSlots slots = fullSlots();
    const int first = int(st.range(0));
    for (auto _ : st)
        benchmark::DoNotOptimize(pageText(slots, first));
}
BENCHMARK(PageText)
    ->Name("pageText/full_slots")
    ->ArgName("first")
    ->Arg(1)
    ->Arg(171)
    ->Unit(benchmark::kMicrosecond);

void TakeBytes(benchmark::State& st) {
    const QByteArray burst = readingBurst(200);
    const int chunk = int(st.range(0));
    FrameReceiver receiver;
    for (auto _ : st) {
        int frames = 0;
        for (qsizetype at = 0; at < burst.size(); at += chunk)
            frames += receiver.takeBytes(
                QByteArrayView(burst).sliced(at, std::min<qsizetype>(chunk, burst.size() - at)));
        if (frames != 200)
            st.SkipWithError("the burst did not give 200 frames");
        receiver.clearFrames();
    }
    st.SetItemsProcessed(st.iterations() * 200);
    st.SetBytesProcessed(st.iterations() * burst.size());
}
// The whole burst in one chunk, then as a port at line rate hands it over: a frame, a few
// bytes or one byte at a time.
BENCHMARK(TakeBytes)
    ->Name("FrameReceiver::takeBytes/200_frame_burst")
    ->ArgName("chunk_bytes")
    ->Arg(2000)
    ->Arg(10)
    ->Arg(3)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

void ReadingLayoutOf(benchmark::State& st) {
    struct Raw {
        int value;
        int flags;
    };
    static constexpr std::array<Raw, 8> kRaw = {{{0, 0x22},
                                                 {57, 0x19},
                                                 {1234, 0x62},
                                                 {10000, 0x22},
                                                 {9999, 0x23},
                                                 {5, 0x20},
                                                 {305, 0x51},
                                                 {12000, 0x12}}};
    std::vector<Reading> readings;
    for (const Raw& raw : kRaw)
        readings.push_back(Reading::fromMeter(raw.value, raw.flags, {}));
    std::size_t i = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(readingLayout(readings[i]));
        i = (i + 1) % readings.size();
    }
}
BENCHMARK(ReadingLayoutOf)->Name("readingLayout/mixed_readings")->Unit(benchmark::kMicrosecond);

// A run with a window on no ports, as the program wires it: the link, the record book and
// the log, and the main window on them.
struct WindowRun {
    std::unique_ptr<MeterSession> session = MeterSession::withPorts({}, false);
    MainWindow window{session->link(), session->records(), session->log()};

    RecordBook& records() { return session->records(); }
};

// One window loaded as at start-up, on the Current view, and one shown on the History view,
// so that its listing is laid out and painted as on screen; every record slot of both full.
struct Windows {
    WindowRun loaded;
    WindowRun history;

    Windows() {
        loaded.window.load();
        fillAllSlots(loaded.records());

        history.window.load();
        history.window.show();
        history.window.showHistory(); // the link is down: no request goes out
        fillAllSlots(history.records());
        QCoreApplication::processEvents();
    }
};

void registerWindowBenchmarks(Windows& w) {
    // The end of a download: the report made, the first page listed into the window's
    // (hidden) records panel, and the window told that the records are there.
    benchmark::RegisterBenchmark("RecordBook::finishDownload/full_slots/window_loaded",
                                 [&w](benchmark::State& st) {
                                     for (auto _ : st)
                                         w.loaded.records().finishDownload();
                                 })
        ->Unit(benchmark::kMicrosecond);
    // A page listed and handed to the window's records panel, on the Current view.
    benchmark::RegisterBenchmark("RecordBook::showPage/full_slots/window_loaded",
                                 [&w](benchmark::State& st) {
                                     const int first = int(st.range(0));
                                     for (auto _ : st)
                                         w.loaded.records().showPage(first);
                                 })
        ->ArgName("first")
        ->Arg(1)
        ->Arg(171)
        ->Unit(benchmark::kMicrosecond);
    // The same on the History view of a shown window, with the events it sets off (layout
    // and painting) processed. The page alternates, so that every call changes the text on
    // screen.
    benchmark::RegisterBenchmark("RecordBook::showPage/full_slots/history_shown+painted",
                                 [&w](benchmark::State& st) {
                                     int first = 1;
                                     for (auto _ : st) {
                                         w.history.records().showPage(first);
                                         QCoreApplication::processEvents();
                                         first = first == 1 ? 35 : 1;
                                     }
                                     if (w.history.window.view() != MainWindow::View::History ||
                                         !w.history.window.isVisible())
                                         st.SkipWithError("the History view is not shown");
                                 })
        ->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Windows windows;
    registerWindowBenchmarks(windows);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
