#pragma once

#include "meter_sim.h"

#include <QList>
#include <QtGlobal>

#include <random>

// The content of the demonstration meter that `galvora --demo` and `galvora-meter-sim
// --demo` talk to. Everything follows from a seed, so that two runs (and two screenshots)
// show the same readings and records.
inline constexpr quint32 kDemoSeed = 20240611;

// Readings that move like the leakage current of a working installation: a few
// milliamperes AC (0x22: mA, two decimals) with noise and a slow drift, and now and then
// an episode of something else for a while: a DC current (0x40 set, sometimes negative),
// a larger current on the one-decimal mA range (0x21), the ampere range (0x12), which
// sometimes runs into overload ("OL", value 10000).
class DemoReadings {
public:
    explicit DemoReadings(quint32 seed = kDemoSeed);

    // The reading of the next request.
    SimReading next();

private:
    enum class Episode { Leakage, Direct, Coarse, Amperes, Overload };

    double uniform(double low, double high);
    double noise(double spread); // roughly normal, within +-spread
    void beginEpisode();

    std::mt19937 random_;
    Episode episode_ = Episode::Leakage;
    int remaining_ = 0;
    double level_ = 5.6;  // mA, the drifting leakage current
    double target_ = 5.6; // mA, where the drift is heading
    double episodeLevel_ = 0;
    bool negative_ = false;
};

// 60 to 120 stored records numbered from 1 without gaps: mostly mA AC, with some larger
// currents on the one-decimal range, some on the ampere range, and DC records, at least
// one of them negative. Values lie within 0..32767.
QList<SimRecord> demoRecords(quint32 seed = kDemoSeed);

// Gives the meter the demonstration readings and records.
void configureDemoMeter(MeterSim& meter, quint32 seed = kDemoSeed);
