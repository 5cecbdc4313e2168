/*
 * Simulates a meter for demos: a stream of live readings and a set of stored records, both drawn
 * from seeded Mersenne Twister generators, so one seed always gives the same demo. DemoReadings
 * moves through episodes (leakage, direct, coarse, amperes, overload), each lasting a drawn number
 * of readings, while a leakage level drifts underneath. demoRecords draws 60 to 120 records of
 * mixed kinds, then makes sure five kinds appear. configureDemoMeter gives the meter a shared
 * DemoReadings as its reading source and the records from the same seed.
 */
#include "demo_meter.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr int kAcMilliamperes2 = 0x22; // mA, two decimals, AC
constexpr int kAcMilliamperes1 = 0x21; // mA, one decimal, AC
constexpr int kAcAmperes2 = 0x12;      // A, two decimals, AC
// Flag bits ORed onto a unit code, as in the kinds list of demoRecords.
constexpr int kDc = 0x40;
constexpr int kNegative = 0x08;

// Uniform numbers from the generator's raw output: the standard distributions differ
// between libraries, and the demo must look the same everywhere.
double unit(std::mt19937& random) { return double(random()) / 4294967296.0; }

int between(std::mt19937& random, int low, int high) {
    // unit is in [0, 1), so both ends are included: between(30, 60) truncates unit*31 to 0..30 and
    // gives 30..60.
    return low + int(unit(random) * (high - low + 1));
}

} // namespace

// The first episode runs for 30 to 60 readings before beginEpisode picks the next.
DemoReadings::DemoReadings(quint32 seed) : random_(seed) { remaining_ = between(random_, 30, 60); }

double DemoReadings::uniform(double low, double high) { return low + unit(random_) * (high - low); }

double DemoReadings::noise(double spread) {
    // The mean of four uniforms: bell-shaped, bounded.
    double sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += uniform(-spread, spread);
    // Always within [-spread, spread], and values near zero are likelier than values near the
    // edges.
    return sum / 4;
}

// Every non-leakage episode returns to leakage, except that half the time amperes leads into a
// 3-to-6-reading overload first; from leakage the next episode is direct 40%, coarse 25% or
// amperes 35%.
void DemoReadings::beginEpisode() {
    if (episode_ == Episode::Amperes && unit(random_) < 0.5) {
        episode_ = Episode::Overload;
        remaining_ = between(random_, 3, 6);
        return;
    }
    if (episode_ != Episode::Leakage) {
        episode_ = Episode::Leakage;
        remaining_ = between(random_, 40, 90);
        return;
    }
    const double pick = unit(random_);
    if (pick < 0.4) {
        episode_ = Episode::Direct;
        remaining_ = between(random_, 15, 30);
        episodeLevel_ = uniform(1.2, 3.0);
        negative_ = unit(random_) < 0.3;
    } else if (pick < 0.65) {
        episode_ = Episode::Coarse;
        remaining_ = between(random_, 10, 20);
        episodeLevel_ = uniform(12.0, 40.0);
    } else {
        episode_ = Episode::Amperes;
        remaining_ = between(random_, 10, 20);
        episodeLevel_ = uniform(0.15, 0.9);
    }
}

SimReading DemoReadings::next() {
    // The new episode begins when remaining_ reaches zero, so an episode given n lasts n+1
    // readings, the one that called beginEpisode included.
    if (remaining_-- <= 0)
        beginEpisode();

    // The leakage level drifts slowly towards a target that itself moves now and then.
    if (unit(random_) < 0.02)
        target_ = uniform(3.5, 8.0);
    // Each reading closes 3% of the gap to the target: level 5, target 8 gives 5.09 before noise,
    // kept within 3 to 9 mA.
    level_ = std::clamp(level_ + 0.03 * (target_ - level_) + noise(0.05), 3.0, 9.0);

    switch (episode_) {
    case Episode::Leakage:
        // Two decimals are sent as hundredths: 5.123 mA becomes 512.
        return {int(std::lround((level_ + noise(0.08)) * 100)), kAcMilliamperes2};
    case Episode::Direct: {
        const double milliamperes = std::max(episodeLevel_ + noise(0.04), 0.0);
        return {int(std::lround(milliamperes * 100)),
                kAcMilliamperes2 | kDc | (negative_ ? kNegative : 0)};
    }
    case Episode::Coarse:
        // Coarse readings wander but never below 10 mA; one decimal, so 12.34 becomes 123.
        episodeLevel_ = std::max(episodeLevel_ + noise(0.6), 10.0);
        return {int(std::lround(episodeLevel_ * 10)), kAcMilliamperes1};
    case Episode::Amperes:
        // Kept within 0.1 to 0.99 A, so the value sent is 10 to 99.
        episodeLevel_ = std::clamp(episodeLevel_ + noise(0.03), 0.1, 0.99);
        return {int(std::lround(episodeLevel_ * 100)), kAcAmperes2};
    case Episode::Overload:
        return {MeterSim::kOverload, kAcAmperes2};
    }
    return {};
}

QList<SimRecord> demoRecords(quint32 seed) {
    // A second generator with a mixed seed, so the records do not repeat the readings' draw.
    std::mt19937 random(seed ^ 0x5EC04D5u);
    const int count = between(random, 60, 120);
    QList<SimRecord> records;
    records.reserve(count);
    for (int number = 1; number <= count; ++number) {
        const double pick = unit(random);
        SimRecord record{number, 0, 0};
        if (pick < 0.55) {
            record.value = between(random, 150, 950);
            record.flags = kAcMilliamperes2;
        } else if (pick < 0.70) {
            record.value = between(random, 100, 600);
            record.flags = kAcMilliamperes1;
        } else if (pick < 0.85) {
            record.value = between(random, 40, 400);
            record.flags = kAcMilliamperes2 | kDc | (unit(random) < 0.3 ? kNegative : 0);
        } else if (pick < 0.95) {
            record.value = between(random, 10, 250);
            record.flags = kAcAmperes2;
        } else {
            record.value = between(random, 1000, 32767);
            record.flags = kAcMilliamperes1 | (unit(random) < 0.5 ? kDc : 0);
        }
        records.append(record);
    }

    // Whatever the draw, the set shows each kind at least once: a missing kind takes the
    // place of a record whose own kind occurs more than once.
    const int kinds[] = {kAcMilliamperes2, kAcMilliamperes1, kAcMilliamperes2 | kDc,
                         kAcMilliamperes2 | kDc | kNegative, kAcAmperes2};
    auto countOf = [&records](int flags) {
        return std::count_if(records.cbegin(), records.cend(),
                             [flags](const SimRecord& record) { return record.flags == flags; });
    };
    for (int kind : kinds) {
        if (countOf(kind) > 0)
            continue;
        // With at least 60 records and at most six distinct flag values, a donor always exists,
        // and since its kind occurs more than once, taking it never removes a kind.
        for (qsizetype i = records.size() - 1; i >= 0; --i) {
            if (countOf(records[i].flags) > 1) {
                records[i].flags = kind;
                records[i].value = between(random, 40, 400);
                break;
            }
        }
    }
    return records;
}

void configureDemoMeter(MeterSim& meter, quint32 seed) {
    auto readings = std::make_shared<DemoReadings>(seed);
    // The lambda holds a share of the generator, so its episode and level carry over from one call
    // to the next.
    meter.setReadingSource([readings] { return readings->next(); });
    meter.setRecords(demoRecords(seed));
}
