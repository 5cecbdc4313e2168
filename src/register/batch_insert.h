#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <functional>

class QSqlDatabase;

// Rows inserted many at a time: one INSERT of up to rowsPerBatch rows per round trip to the
// database, its statement prepared once for a full batch and once for the last, shorter one.
// A save of twenty thousand points then costs a hundred round trips, not sixty thousand.
// Values go in only as bound values.
class BatchInsert {
public:
    // What each row that the statement returns (its RETURNING clause) is handed to.
    using ReturnedRow = std::function<void(const QSqlQuery&)>;

    // `head` is the statement up to its rows ("INSERT INTO t (a, b) VALUES"), `columns` the
    // number of values of a row, `tail` what follows the rows (ON CONFLICT ..., RETURNING ...).
    BatchInsert(const QSqlDatabase& db, QString head, int columns, QString tail, int rowsPerBatch,
                ReturnedRow returned = {});

    // Adds a row of `columns` values; inserts the batch once it is full. False when that
    // failed: query() holds the error.
    bool add(const QVariantList& row);
    // Inserts the rows still waiting. False when that failed.
    bool finish();

    // The statement that ran last, with its error.
    const QSqlQuery& query() const { return *last_; }

private:
    bool insert(QSqlQuery& query, bool& prepared, int rows);
    QString statement(int rows) const;

    QString head_;
    int columns_;
    QString tail_;
    int rowsPerBatch_;
    ReturnedRow returned_;
    QSqlQuery full_;
    QSqlQuery rest_;
    bool fullPrepared_ = false;
    bool restPrepared_ = false;
    QSqlQuery* last_ = &full_;
    QVariantList pending_;
};
