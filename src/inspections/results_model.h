#pragma once

#include "register/inspection.h"
#include "register/plan_csv.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

// Why the text cannot be a row's limit, as one sentence; empty when it can: a limit that
// --limit reads, or nothing for none.
QString limitRefusal(const QString& text);

// The results of the inspection on view, as a table: one row per result, with the columns
// No. (the record number or the capture time), point, description, location, limit,
// reading, verdict and note. The point, its description and location, the limit and the note
// can be edited; a limit edited judges its row again at once. A point id typed that the
// site already knows brings its description, location and limit; a new one becomes a new
// point of the site when the inspection is saved.
class ResultsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        NumberColumn,
        PointColumn,
        DescriptionColumn,
        LocationColumn,
        LimitColumn,
        ReadingColumn,
        VerdictColumn,
        NoteColumn,
        ColumnCount
    };
    // The role a proxy sorts by: numbers as numbers, readings by their current.
    static constexpr int kSortRole = Qt::UserRole + 1;

    explicit ResultsModel(QObject* parent = nullptr);

    // What the table shows, with the points the results and the plan name.
    void setInspection(const Inspection& inspection);
    // The inspection as shown: the points that neither the plan nor a result names are left
    // out.
    Inspection inspection() const;

    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return readOnly_; }

    // The points the register knows of the site: a point id typed brings what they say, and
    // so do the plan's points for what the plan file has no column for.
    void setSitePoints(const QList<TestPoint>& points);
    // Sets the retest interval of the point of this id among the inspection's points and the
    // site's, also while read-only, so that a copy made for editing keeps it; false when
    // neither has the point. No column shows the interval.
    bool setRetestMonths(const QString& pointId, int months);
    // The limit of points that name none, for rows taken or captured from now on.
    void setDefaultLimit(const QString& limit);

    // Replaces the rows of records with these records of a download, in record-number
    // order, each on the plan's point of its place; the captures stay.
    void takeRecords(const RecordSlots& records);
    // Adds a live capture, on the first point of the plan that has no result yet.
    void addCapture(const Reading& reading, const QDateTime& time);
    // The points of a plan, in the order they will be measured: the rows of records are put
    // on them again. What the plan has no column for (a location, an interval) stays as the
    // site's point of the same id has it.
    void setPlan(const PlanRead& plan);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

Q_SIGNALS:
    // What the model holds changed: a row was added, edited or taken away.
    void contentsChanged();
    // An edit was not taken, and why.
    void editRefused(const QString& reason);

private:
    // The point of this id among the inspection's points, made from the site's points or
    // new when the inspection does not have it yet.
    TestPoint& pointFor(const QString& id);
    TestPoint* findPointOf(const QString& id);
    void putRecordsOnPlan();
    // Gives the plan's points what the plan file has no column for from the site's point of
    // the same id; points the site does not have keep what they have.
    void fillFromSitePoints();
    // Every row shows again: a point's fields show on each row of that point.
    void allRowsChanged();

    Inspection inspection_;
    QList<TestPoint> sitePoints_;
    // The columns of the plan loaded; an inspection without a plan file has them all.
    PlanColumns planColumns_{true, true};
    bool readOnly_ = false;
};
