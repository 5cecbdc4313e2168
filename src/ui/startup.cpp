#include "ui/controls.h"
#include "ui/form1.h"

#include <QGroupBox>
#include <QLabel>

namespace {

constexpr qint16 kStartFlags = 0x22; // mA, two decimals, AC, positive: 0.00 mA AC

} // namespace

void Form1::Form_Load() {
    state.portCursor = 1;
    state.linkUp = false;
    state.frameReady = false;
    Label1->setText(QString());
    Label6->setText(QString());
    state.requestIndex = 0;
    placeTwips(Frame2, 2640, 120, 9615, 8775);

    // Setting up the curve once configures the chart before it is first seen; the
    // Current view then hides it again, and the window opens on the Current view.
    Command2_Click();
    Command1_Click();

    state.readingFlags = kStartFlags;
    state.startReading = 0;
    ShowReading(state.startReading);
    // The Current view held polling; at start it must run.
    state.pollHold = false;

    RichTextBox1->setFillColor(kButtonFace);
    placeTwips(Frame3, 120, 7680, 2415, 1215);
    placeTwips(Frame1, 120, 120, 2415, 7455);
    Label7->setText(QString());
    for (int i = 0; i <= 49; ++i)
        state.portList[i] = 0;
    ScanPorts();
}
