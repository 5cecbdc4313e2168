#pragma once

#include "meter/device_frame.h"
#include "meter/reading_limit.h"
#include "records/record_text.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// The records downloaded from the meter: the 201 slots a download fills, the page of them
// on view, and what the last download that reached its end leaves for Save, Print and
// Export: its report and its records CSV. It is fed by MeterLink's record signals and read
// by the window and the run.
class RecordBook : public QObject {
    Q_OBJECT

public:
    static constexpr int kPageSize = 2 * kPageRows; // records per page

    explicit RecordBook(QObject* parent = nullptr);

    // The slots as the download under way, or the last one, filled them.
    const RecordSlots& slots() const { return slots_; }
    // The records of the last download that reached its end (none after Delete).
    const RecordSlots& downloadedRecords() const { return downloaded_; }
    int downloadedCount() const { return recordCount(downloaded_); }
    // The records the meter sent in the last download that reached its end that the slots
    // could not take.
    int droppedCount() const { return downloadedDropped_; }

    // The first record number of the page on view, and its text.
    int pageStart() const { return pageStart_; }
    QString pageText() const { return pageText_; }

    // The report of the last download that reached its end: the header alone before the
    // first and after Delete.
    QString reportText() const { return reportText_; }
    // The downloaded records as CSV; with a limit, with their verdicts.
    QByteArray recordsCsv() const;
    void setLimit(std::optional<ReadingLimit> limit) { limit_ = limit; }

public Q_SLOTS:
    // A download begins: the slots are emptied and the empty first page is shown.
    void startDownload();
    // A record arrived; it goes into the slot of its number, whatever was there.
    void store(const StoredRecord& record);
    // A record arrived that no slot can take: it is counted, and dropped.
    void countDropped();
    // The download reached its end: its records become the downloaded ones, its report is
    // made and its first page shown.
    void finishDownload();
    // Deletes the downloaded copy (the meter keeps its records): the slots, the downloaded
    // records and the report are emptied, and the empty first page is shown.
    void deleteRecords();
    // The page after the one on view; nothing when that one already reaches the last slot.
    void showNextPage();
    // The page before the one on view, or the first.
    void showPreviousPage();
    // The page that starts at `first`.
    void showPage(int first);

Q_SIGNALS:
    // The page on view changed, or its text did.
    void pageChanged(const QString& text);
    // A download reached its end; its records are the downloaded ones now.
    void downloadFinished();

private:
    RecordSlots slots_;
    RecordSlots downloaded_;
    int dropped_ = 0; // by the download under way, or the last one
    int downloadedDropped_ = 0;
    int pageStart_ = 0;
    QString pageText_;
    QString reportText_;
    std::optional<ReadingLimit> limit_;
};

// What a download says of the records it dropped: "The meter sent 100 records that the 201
// slots cannot take; they were dropped."
QString droppedRecordsText(int dropped);
