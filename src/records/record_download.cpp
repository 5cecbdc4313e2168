/*
 * Handles one record reply from the meter. An end-of-records flag ends the download: it shows the
 * first page and the report, enables the buttons and emits the stored records. Any other reply has
 * its record number and value checked, stored in the slots, and counted in the progress labels.
 */
#include "link/device_frame.h"
#include "ui/form1.h"

#include <QLabel>
#include <QPushButton>

void Form1::ServiceRecordReply() {
    const int flags = state.rxFrame[5];
    if (isEndOfRecords(flags)) {
        state.pollHold = false;
        Label6->setText(QString());
        Label7->setText(QString());
        ListRecordPage(1);
        BuildRecordReport();
        Command4->setEnabled(true);
        Command5->setEnabled(true);
        Command6->setEnabled(true);
        state.recordStreamOpen = false;
        downloadedRecords_ = storedRecords(state);
        Q_EMIT recordsDownloaded(downloadedRecords_);
        return;
    }

    // A record that does not fit its slot is dropped whole: every check comes before
    // anything of it is stored, and the failure ends the tick.
    const std::optional<qint16> recordNo = signed16(state.rxFrame[6], state.rxFrame[7]);
    const std::optional<qint16> value = signed16(state.rxFrame[3], state.rxFrame[4]);
    if (!recordNo || !value)
        throw ProgramError(ProgramError::kOverflow, QStringLiteral("record does not fit 16 bits"));
    if (*recordNo > state.recValue.kLast)
        throw ProgramError(ProgramError::kSubscriptOutOfRange,
                           QStringLiteral("no slot for record %1").arg(*recordNo));
    // The count is checked before anything is stored, so a record that would push it past the
    // 16-bit maximum is rejected whole.
    if (state.recordsRead == std::numeric_limits<qint16>::max())
        throw ProgramError(ProgramError::kOverflow, QStringLiteral("too many records"));

    // The flags byte is kept with the value in the slot of the same number.
    state.recValue[*recordNo] = *value;
    state.recFlags[*recordNo] = qint16(flags);
    state.pollHoldAge = 0;
    Label6->setText(QStringLiteral("Read...."));
    ++state.recordsRead;
    Label7->setText(QStringLiteral("Read:%1Number").arg(state.recordsRead));
}
