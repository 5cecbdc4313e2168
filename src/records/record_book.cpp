/*
 * Keeps two sets of slots. slots_ is filled while a download runs and is shown page by page.
 * downloaded_ takes a copy of it only in finishDownload, so a download that never ends leaves the
 * last report and CSV as they were.
 */
#include "records/record_book.h"

#include "records/records_csv.h"

RecordBook::RecordBook(QObject* parent)
    : QObject(parent), reportText_(kReportHeaderLine.toString()) {}

QByteArray RecordBook::recordsCsv() const { return ::recordsCsv(downloaded_, limit_); }

// Exactly 1 takes the singular; any other count, 0 included, takes the plural: 3 gives "The meter
// sent 3 records that the 201 slots cannot take; they were dropped."
QString droppedRecordsText(int dropped) {
    if (dropped == 1)
        return QStringLiteral("The meter sent 1 record that the %1 slots cannot take; it was "
                              "dropped.")
            .arg(kRecordSlotCount);
    return QStringLiteral("The meter sent %1 records that the %2 slots cannot take; they were "
                          "dropped.")
        .arg(dropped)
        .arg(kRecordSlotCount);
}

void RecordBook::startDownload() {
    slots_ = {};
    dropped_ = 0;
    showPage(1);
}

void RecordBook::store(const StoredRecord& record) {
    // A number outside 0..kLastRecordNo is ignored, not counted as dropped.
    if (record.number < 0 || record.number > kLastRecordNo)
        return;
    slots_.readings[std::size_t(record.number)] = record.reading;
}

void RecordBook::countDropped() { ++dropped_; }

void RecordBook::finishDownload() {
    showPage(1);
    reportText_ = ::reportText(slots_);
    downloaded_ = slots_;
    downloadedDropped_ = dropped_;
    Q_EMIT downloadFinished();
}

void RecordBook::deleteRecords() {
    slots_ = {};
    downloaded_ = {};
    dropped_ = 0;
    downloadedDropped_ = 0;
    showPage(1);
    reportText_ = kReportHeaderLine.toString();
}

void RecordBook::showNextPage() {
    // The page that starts at 171 already reaches past the last slot, 200.
    if (pageStart_ + kPageSize > kLastRecordNo)
        return;
    showPage(pageStart_ + kPageSize);
}

void RecordBook::showPreviousPage() {
    // With 34 per page, 69 goes back to 35 and 35 to 1, while a page that starts below 34 goes to
    // 1.
    showPage(pageStart_ >= kPageSize ? pageStart_ - kPageSize : 1);
}

void RecordBook::showPage(int first) {
    pageStart_ = first;
    pageText_ = ::pageText(slots_, first);
    Q_EMIT pageChanged(pageText_);
}
