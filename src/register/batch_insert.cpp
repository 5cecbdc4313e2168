/*
 * Collects row values flat in pending_. Each time rowsPerBatch rows have gathered, it binds them
 * to the full-batch query, which is prepared on first use. finish sends what is left through the
 * second query, whose row count varies. Each insert hands any returned rows to the callback and
 * points last_ at its query so that errors can be read.
 */
#include "register/batch_insert.h"

#include <QSqlDatabase>
#include <QStringList>

BatchInsert::BatchInsert(const QSqlDatabase& db, QString head, int columns, QString tail,
                         int rowsPerBatch, ReturnedRow returned)
    : head_(std::move(head)), columns_(columns), tail_(std::move(tail)),
      rowsPerBatch_(rowsPerBatch), returned_(std::move(returned)), full_(db), rest_(db) {
    pending_.reserve(qsizetype(columns_) * rowsPerBatch_);
    full_.setForwardOnly(true);
    rest_.setForwardOnly(true);
}

bool BatchInsert::add(const QVariantList& row) {
    pending_.append(row);
    // With 3 columns and 100 rows per batch, the 300th value sets off the insert.
    if (pending_.size() < qsizetype(columns_) * rowsPerBatch_)
        return true;
    return insert(full_, fullPrepared_, rowsPerBatch_);
}

bool BatchInsert::finish() {
    if (pending_.isEmpty())
        return true;
    // The last batch is as long as the rows left; a statement of its own, prepared afresh.
    restPrepared_ = false;
    return insert(rest_, restPrepared_, int(pending_.size() / columns_));
}

bool BatchInsert::insert(QSqlQuery& query, bool& prepared, int rows) {
    last_ = &query;
    if (!prepared) {
        if (!query.prepare(statement(rows)))
            return false;
        prepared = true;
    }
    for (qsizetype v = 0; v < pending_.size(); ++v)
        query.bindValue(int(v), pending_[v]);
    // Cleared before exec, so the values of a batch whose exec fails are gone, and the next add
    // starts a new batch.
    pending_.resize(0);
    if (!query.exec())
        return false;
    if (returned_) {
        while (query.next())
            returned_(query);
    }
    query.finish();
    return true;
}

// "head (?, ?), (?, ?) tail" for `rows` rows.
QString BatchInsert::statement(int rows) const {
    QStringList marks(columns_, QStringLiteral("?"));
    const QString row = u'(' + marks.join(QLatin1String(", ")) + u')';
    QStringList all(rows, row);
    return head_ + u' ' + all.join(QLatin1String(", ")) + u' ' + tail_;
}
