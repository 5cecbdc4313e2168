#include "support.h"

#include "display/segment_display.h"
#include "meter_sim.h"
#include "ui/controls.h"
#include "ui/form1.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

qint64 nowNs() { return MeterSim::clockNs(); }

qint64 Durations::quantile(double q) const {
    if (values.empty())
        return 0;
    std::vector<qint64> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const auto rank = std::size_t(std::ceil(q * double(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

qint64 Durations::mean() const {
    if (values.empty())
        return 0;
    qint64 sum = 0;
    for (qint64 value : values)
        sum += value;
    return sum / qint64(values.size());
}

QString ms(qint64 ns) { return QString::number(double(ns) / 1e6, 'f', 3); }

void say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QString goal(qint64 ns, qint64 limitNs) {
    if (ns <= limitNs)
        return QStringLiteral("met");
    return QStringLiteral("MISSED by %1 ms").arg(ms(ns - limitNs));
}

TickHooks::TickHooks(Form1& form) : form_(form) {
    QObject::disconnect(form_.MainTimer1, &QTimer::timeout, &form_, &Form1::runDueTick);
    connect(form_.MainTimer1, &QTimer::timeout, this, [this] {
        if (before)
            before();
    });
    connect(form_.MainTimer1, &QTimer::timeout, &form_, &Form1::runDueTick);
    connect(form_.MainTimer1, &QTimer::timeout, this, [this] {
        if (after)
            after();
    });
}

bool runTicksUntil(Form1& form, const std::function<bool()>& condition, int timeoutMs) {
    if (condition())
        return true;
    EventLoopRun run;
    QObject context;
    QObject::connect(form.MainTimer1, &QTimer::timeout, &context, [&] {
        if (condition())
            run.quit();
    });
    return run.exec(timeoutMs);
}

bool EventLoopRun::exec(int timeoutMs) {
    QEventLoop loop;
    quitCalled_ = false;
    quit_ = [&] {
        quitCalled_ = true;
        loop.quit();
    };
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    loop.exec();
    quit_ = nullptr;
    return quitCalled_;
}

void EventLoopRun::quit() {
    if (quit_)
        quit_();
}

std::optional<int> shownNumber(const Form1& form) {
    int number = 0;
    for (std::size_t p = 0; p < kDigitPositions; ++p) {
        const std::pair<PictureBox*, quint8> segments[] = {
            {form.lcd_a[p], kSegmentA}, {form.lcd_b[p], kSegmentB}, {form.lcd_c[p], kSegmentC},
            {form.lcd_d[p], kSegmentD}, {form.lcd_e[p], kSegmentE}, {form.lcd_f[p], kSegmentF},
            {form.lcd_g[p], kSegmentG},
        };
        quint8 pattern = 0;
        for (const auto& [box, bit] : segments) {
            if (box->fillColor() == kWindowFrame)
                pattern |= bit;
        }
        if (pattern == SegmentPatterns[kSymbolBlank])
            continue;
        const auto digit =
            std::find(SegmentPatterns.begin(), SegmentPatterns.begin() + 10, pattern);
        if (digit == SegmentPatterns.begin() + 10)
            return std::nullopt;
        number = number * 10 + int(digit - SegmentPatterns.begin());
    }
    return number;
}

std::optional<int> Options::integer(const QString& name, int fallback) const {
    const qsizetype at = arguments.indexOf(name);
    if (at < 0)
        return fallback;
    if (at + 1 >= arguments.size())
        return std::nullopt;
    bool ok = false;
    const int value = arguments[at + 1].toInt(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}
