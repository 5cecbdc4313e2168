#include "records/record_text.h"
#include "ui/controls.h"
#include "ui/form1.h"

#include <QGroupBox>

namespace {

constexpr qint16 kPageSize = 2 * kPageRows; // records per page

void emptyRecordSlots(MeterState& state) {
    state.recValue.fill(0);
    state.recFlags.fill(0);
}

} // namespace

void Form1::Command3_Click() {
    HidePanels();
    Frame6->show();
    placeTwips(Frame6, 120, 240, 9375, 8295);
    placeTwips(RichTextBox1, 120, 240, 9135, 7335);
    emptyRecordSlots(state);
    state.requestIndex = 0;
    // A link check or reading request still pending from the last period would reopen the
    // port in the middle of the record stream and lose the records waiting in the buffers.
    state.wantLinkCheck = false;
    state.wantReading = false;
    SendRecordRequest();
    // No periodic requests while records arrive; each record renews the hold and the end
    // of the stream releases it.
    state.pollHold = true;
    state.pollHoldAge = 0;
    state.recordsRead = 0;
    state.recordStreamOpen = true;
    ListRecordPage(1);
}

void Form1::Command10_Click() {
    // The page that starts at 171 already reaches past the last slot, 200.
    if (state.pageStart + kPageSize > kLastRecordNo)
        return;
    state.pageStart += kPageSize;
    ListRecordPage(state.pageStart);
}

void Form1::Command11_Click() {
    state.pageStart = state.pageStart >= kPageSize ? qint16(state.pageStart - kPageSize) : 1;
    ListRecordPage(state.pageStart);
}

void Form1::Command4_Click() {
    // Deletes the downloaded copy only; the meter keeps its records.
    emptyRecordSlots(state);
    downloadedRecords_ = {};
    ListRecordPage(1);
    RichTextBox2->setText(kReportHeaderLine.toString());
}

void Form1::ListRecordPage(qint16 first) {
    state.pageStart = first;
    RichTextBox1->setText(pageText(recordSlots(state), first));
}

void Form1::BuildRecordReport() { RichTextBox2->setText(reportText(recordSlots(state))); }
