#pragma once

#include "sample_log.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// 100,000 readings of 1.00 mA with a single reading of 25.00 mA in the middle, written once
// for all the tests of a suite.
class SpikeLogTest : public testing::Test {
protected:
    static constexpr int kReadings = 100'000;
    static constexpr int kSpikeIndex = kReadings / 2;

    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        SampleLog log;
        log.start().linkUp();
        log.readings(kSpikeIndex, QStringLiteral("0.001"));
        spikeMs_ = log.nextTime().toMSecsSinceEpoch();
        log.reading(QStringLiteral("0.025"));
        log.readings(kReadings - kSpikeIndex - 1, QStringLiteral("0.001"));
        log.stop();
        ASSERT_TRUE(log.save(path()));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    static QString path() { return dir_->filePath(QStringLiteral("spike.csv")); }
    static qint64 spikeMs() { return spikeMs_; }

private:
    static inline QTemporaryDir* dir_ = nullptr;
    static inline qint64 spikeMs_ = 0;
};
