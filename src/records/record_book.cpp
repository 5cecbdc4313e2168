#include "records/record_book.h"

#include "records/records_csv.h"

RecordBook::RecordBook(QObject* parent)
    : QObject(parent), reportText_(kReportHeaderLine.toString()) {}

QByteArray RecordBook::recordsCsv() const { return ::recordsCsv(downloaded_, limit_); }

void RecordBook::startDownload() {
    slots_ = {};
    showPage(1);
}

void RecordBook::store(const StoredRecord& record) {
    if (record.number < 0 || record.number > kLastRecordNo)
        return;
    slots_.readings[std::size_t(record.number)] = record.reading;
}

void RecordBook::finishDownload() {
    showPage(1);
    reportText_ = ::reportText(slots_);
    downloaded_ = slots_;
    Q_EMIT downloadFinished();
}

void RecordBook::deleteRecords() {
    slots_ = {};
    downloaded_ = {};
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
    showPage(pageStart_ >= kPageSize ? pageStart_ - kPageSize : 1);
}

void RecordBook::showPage(int first) {
    pageStart_ = first;
    pageText_ = ::pageText(slots_, first);
    Q_EMIT pageChanged(pageText_);
}
