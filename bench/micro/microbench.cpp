// galvora-microbench: time per call of the record text, the window's record procedures,
// the frame receiver and the digit layout of a reading.

#include "display/segment_display.h"
#include "link/frame_receiver.h"
#include "link/port_map.h"
#include "records/record_text.h"
#include "ui/form1.h"

#include <QApplication>
#include <QByteArray>
#include <QGroupBox>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace {

// Every slot 0..200 holds a record, with a mix of ranges, signs, units and kinds of
// current, so that every entry takes its longest path somewhere.
void fillAllSlots(MeterState& state) {
    static constexpr std::array<qint16, 8> kFlags = {0x22, 0x21, 0x62, 0x12,
                                                     0x19, 0x20, 0x51, 0x2A};
    for (int n = 0; n <= kLastRecordNo; ++n) {
        state.recValue[n] = qint16((n * 797) % 32768);
        state.recFlags[n] = kFlags[std::size_t(n % 8)];
    }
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
    MeterState state;
    fillAllSlots(state);
    const RecordSlots slots = recordSlots(state);
    for (auto _ : st)
        benchmark::DoNotOptimize(reportText(slots));
}
BENCHMARK(ReportText)->Name("reportText/full_slots")->Unit(benchmark::kMicrosecond);

void PageText(benchmark::State& st) {
    MeterState state;
    fillAllSlots(state);
    const RecordSlots slots = recordSlots(state);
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
    struct Reading {
        double value;
        int flags;
    };
    static constexpr std::array<Reading, 8> kReadings = {{{0, 0x22},
                                                          {57, 0x19},
                                                          {1234, 0x62},
                                                          {10000, 0x22},
                                                          {9999, 0x23},
                                                          {5, 0x20},
                                                          {305, 0x51},
                                                          {12000, 0x12}}};
    std::size_t i = 0;
    for (auto _ : st) {
        const Reading& r = kReadings[i];
        benchmark::DoNotOptimize(readingLayout(r.value, r.flags));
        i = (i + 1) % kReadings.size();
    }
}
BENCHMARK(ReadingLayoutOf)->Name("readingLayout/mixed_readings")->Unit(benchmark::kMicrosecond);

// A window on no ports, loaded as at start-up, with every record slot full. A second one
// is shown on the History view, so that its listing is laid out and painted as on screen.
struct Windows {
    PortMap noPorts{QStringList(), false};
    std::unique_ptr<Form1> loaded;
    std::unique_ptr<Form1> history;

    Windows() {
        loaded = std::make_unique<Form1>(&noPorts);
        loaded->Form_Load();
        fillAllSlots(loaded->state);

        history = std::make_unique<Form1>(&noPorts);
        history->Form_Load();
        history->show();
        history->Command3_Click(); // the link is down: no request goes out
        fillAllSlots(history->state);
        QCoreApplication::processEvents();
    }
};

void registerWindowBenchmarks(Windows& w) {
    benchmark::RegisterBenchmark("Form1::BuildRecordReport/full_slots", [&w](benchmark::State& st) {
        for (auto _ : st)
            w.loaded->BuildRecordReport();
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Form1::ListRecordPage/full_slots",
                                 [&w](benchmark::State& st) {
                                     const qint16 first = qint16(st.range(0));
                                     for (auto _ : st)
                                         w.loaded->ListRecordPage(first);
                                 })
        ->ArgName("first")
        ->Arg(1)
        ->Arg(171)
        ->Unit(benchmark::kMicrosecond);
    // The page alternates, so that every call changes the text on screen.
    benchmark::RegisterBenchmark("Form1::ListRecordPage/full_slots/history_shown+painted",
                                 [&w](benchmark::State& st) {
                                     qint16 first = 1;
                                     for (auto _ : st) {
                                         w.history->ListRecordPage(first);
                                         QCoreApplication::processEvents();
                                         first = first == 1 ? 35 : 1;
                                     }
                                     if (!w.history->Frame6->isVisible())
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
