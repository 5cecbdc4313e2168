#include "ui/controls.h"
#include "ui/form1.h"

#include <QLabel>

namespace {

constexpr qint16 kPeriodTicks = 51; // lamp blink and periodic requests
constexpr qint16 kHoldPeriods = 2;  // a hold lapses once this many periods have passed
constexpr quint32 kLampGreen = 0x00FF00;
constexpr quint32 kLampBlack = 0x000000;

// The window's outer size, title bar and borders included, in twips.
constexpr int kOuterWidth = 12435;
constexpr int kOuterHeight = 9540;

} // namespace

void Form1::MainTimer1_Timer() {
    // A failure in any step ends this tick silently; the next tick runs normally.
    try {
        ++state.lampTick;
        if (state.lampTick >= kPeriodTicks) {
            state.lampTick = 0;
            BlinkLinkLamp();
            // The hold is read before this period can release it, so requests resume one
            // period after the release.
            if (!state.pollHold) {
                state.wantReading = true;
                state.wantLinkCheck = true;
            }
            if (state.pollHoldAge < std::numeric_limits<qint16>::max())
                ++state.pollHoldAge;
            if (state.pollHoldAge > kHoldPeriods) {
                state.pollHold = false;
                // Records stopped coming before their end marker.
                if (state.recordStreamOpen) {
                    state.recordStreamOpen = false;
                    Q_EMIT recordDownloadStopped(state.recordsRead);
                }
            }
        }
        TickWork();
        HoldWindowSize();
    } catch (...) {
    }
}

void Form1::TickWork() {
    ProbeNextPort();
    ServiceProtocol();
}

void Form1::BlinkLinkLamp() {
    // Link down: black and unlit in turn; link up: green and unlit.
    const quint32 lit = Label3->text() == QLatin1String("No") ? kLampBlack : kLampGreen;
    Shape1->setFillColor(Shape1->fillColor() == lit ? kButtonFace : lit);
}

void Form1::HoldWindowSize() {
    // The frame's extent is known only once the window manager has decorated the window.
    const QSize frameExtra = frameGeometry().size() - geometry().size();
    const QSize client =
        QSize(twipsToPixels(kOuterWidth), twipsToPixels(kOuterHeight)) - frameExtra;
    if (size() != client)
        resize(client);
}
