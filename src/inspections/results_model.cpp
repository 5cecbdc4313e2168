/*
 * The model's whole state is one Inspection and the site's known points: rows are
 * inspection_.results, while a row's description and location are looked up by its point id in
 * inspection_.points, so they show on every row of that point. Records of a download are put on
 * the plan's points by putRecordsOnPlan, which runs after takeRecords and setPlan; captures go
 * onto the first plan point with no result yet. pointFor creates a point on its first mention,
 * copied from the site's point of that id, and inspection() drops the points nothing names any
 * more. Edits pass through setData, which refuses control characters and bad limits with
 * editRefused and reports each change with contentsChanged.
 */
#include "inspections/results_model.h"

#include "io/control_characters.h"

#include <QBrush>
#include <QColor>
#include <QSet>

#include <array>
#include <limits>
#include <utility>

namespace {

// headerData indexes this by section, so the titles must follow the order of the Column enum.
constexpr std::array<const char*, ResultsModel::ColumnCount> kTitles = {
    "No.", "Point", "Description", "Location", "Limit", "Reading", "Verdict", "Note"};

// The cells typed into whose text is kept, with the control characters each may hold.
struct TypedColumn {
    int column;
    const char* name;
    FieldKind kind;
};
// Only these columns are checked for control characters in setData; the limit column is checked by
// limitRefusal instead.
constexpr TypedColumn kTypedColumns[] = {
    {ResultsModel::PointColumn, "The point id", FieldKind::Name},
    {ResultsModel::DescriptionColumn, "The description", FieldKind::Text},
    {ResultsModel::LocationColumn, "The location", FieldKind::Text},
    {ResultsModel::NoteColumn, "The note", FieldKind::Text},
};

// Foregrounds of the Verdict column, chosen in data().
const QColor kPassColour(0x1b, 0x7f, 0x2a);
const QColor kFailColour(0xc0, 0x1c, 0x1c);
const QColor kNoVerdictColour(0x80, 0x80, 0x80);

// Records sort by their number, before the captures, which sort by their time.
double numberKey(const InspectionResult& result) {
    if (result.source == ResultSource::Record)
        return result.recordNumber;
    // Captures are put a million above the records, so they sort after them as long as record
    // numbers stay below that: record 42 gives 42, a capture gives 1e6 plus its seconds since the
    // epoch.
    return 1e6 + double(result.capturedAt.toMSecsSinceEpoch()) / 1000.0;
}

// Readings sort by the size of their current; OL above every current, no current below.
double readingKey(const InspectionResult& result) {
    // An empty magnitude becomes -1.
    return result.reading.magnitude().value_or(-1.0);
}

} // namespace

// The text is trimmed first, so "  " counts as no limit; "abc" gives "abc is no limit: a limit
// needs …".
QString limitRefusal(const QString& text) {
    const QString limit = text.trimmed();
    if (limit.isEmpty() || parseReadingLimit(limit))
        return {};
    return QStringLiteral("%1 is no limit: a limit needs %2, or nothing for none.")
        .arg(limit, limitFormText());
}

ResultsModel::ResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

// A stored inspection has no plan file behind it, so every plan column counts as present again.
void ResultsModel::setInspection(const Inspection& inspection) {
    beginResetModel();
    inspection_ = inspection;
    planColumns_ = {true, true};
    endResetModel();
    Q_EMIT contentsChanged();
}

// pointFor leaves a point behind when a row's id is typed and then changed; such points are
// dropped here. With plan {A}, results on A and B and points {A, B, C}, only C goes.
Inspection ResultsModel::inspection() const {
    Inspection inspection = inspection_;
    QSet<QString> named(inspection.plan.begin(), inspection.plan.end());
    for (const InspectionResult& result : inspection.results)
        named.insert(result.pointId);
    inspection.points.removeIf([&](const TestPoint& point) { return !named.contains(point.id); });
    return inspection;
}

// The flags of every cell change with the mode, so all rows are announced changed.
void ResultsModel::setReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    allRowsChanged();
}

// With no rows index(-1, …) would be invalid, so nothing is emitted.
void ResultsModel::allRowsChanged() {
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

void ResultsModel::setSitePoints(const QList<TestPoint>& points) {
    sitePoints_ = points;
    fillFromSitePoints();
    allRowsChanged();
}

// Copies of the plan's points that the inspection holds are given to planOnKnownPoints with the
// loaded plan's columns, and each point it returns is written back over the inspection's point of
// that id.
void ResultsModel::fillFromSitePoints() {
    QList<TestPoint> held;
    for (const QString& id : std::as_const(inspection_.plan)) {
        if (const TestPoint* point = findPointOf(id))
            held.append(*point);
    }
    for (const TestPoint& filled : planOnKnownPoints(held, planColumns_, sitePoints_))
        *findPointOf(filled.id) = filled;
}

// Both lists are changed, whatever readOnly_ says, and no dataChanged is sent since no column
// shows the interval; every point of the id is set, not only the first.
bool ResultsModel::setRetestMonths(const QString& pointId, int months) {
    bool held = false;
    for (QList<TestPoint>* points : {&inspection_.points, &sitePoints_}) {
        for (TestPoint& point : *points) {
            if (point.id == pointId) {
                point.retestMonths = months;
                held = true;
            }
        }
    }
    return held;
}

void ResultsModel::setDefaultLimit(const QString& limit) { inspection_.defaultLimit = limit; }

TestPoint* ResultsModel::findPointOf(const QString& id) {
    for (TestPoint& point : inspection_.points) {
        if (point.id == id)
            return &point;
    }
    return nullptr;
}

// The reference stays good only until inspection_.points next grows. When the site lists the id
// more than once, the last match is copied.
TestPoint& ResultsModel::pointFor(const QString& id) {
    if (TestPoint* point = findPointOf(id))
        return *point;
    TestPoint point;
    point.id = id;
    for (const TestPoint& known : sitePoints_) {
        if (known.id == id)
            point = known;
    }
    inspection_.points.append(point);
    return inspection_.points.last();
}

// Captures keep their points. With plan {P1, P2} and records 5, 3, 7: record 3 goes on P1, 5 on
// P2, and 7 gets no point and the default limit.
void ResultsModel::putRecordsOnPlan() {
    // The records, in number order, go onto the plan's points in order.
    QList<qsizetype> records;
    for (qsizetype r = 0; r < inspection_.results.size(); ++r) {
        if (inspection_.results[r].source == ResultSource::Record)
            records.append(r);
    }
    std::sort(records.begin(), records.end(), [&](qsizetype a, qsizetype b) {
        return inspection_.results[a].recordNumber < inspection_.results[b].recordNumber;
    });
    for (qsizetype k = 0; k < records.size(); ++k) {
        InspectionResult& result = inspection_.results[records[k]];
        if (k < inspection_.plan.size()) {
            result.pointId = inspection_.plan[k];
            // pointFor may append a point but never a result, so the reference to the result stays
            // good.
            result.limit = pointLimit(pointFor(result.pointId), inspection_.defaultLimit);
        } else {
            result.pointId.clear();
            result.limit = inspection_.defaultLimit;
        }
    }
}

// Rows are replaced wholesale, hence a reset rather than row signals; the new records go in front
// of the captures.
void ResultsModel::takeRecords(const RecordSlots& records) {
    beginResetModel();
    inspection_.results.removeIf(
        [](const InspectionResult& result) { return result.source == ResultSource::Record; });
    QList<InspectionResult> taken = resultsFromRecords(records, {}, inspection_.defaultLimit);
    inspection_.results = taken + inspection_.results;
    putRecordsOnPlan();
    endResetModel();
    Q_EMIT contentsChanged();
}

void ResultsModel::addCapture(const Reading& reading, const QDateTime& time) {
    InspectionResult result;
    result.source = ResultSource::Capture;
    result.capturedAt = time;
    result.reading = reading;
    // When every plan point has a result, value(0) gives an empty id and the capture goes on no
    // point, with the default limit.
    const QStringList untested = pointsNotTested(inspection_);
    result.pointId = untested.value(0);
    result.limit = result.pointId.isEmpty()
                       ? inspection_.defaultLimit
                       : pointLimit(pointFor(result.pointId), inspection_.defaultLimit);
    const int row = rowCount();
    beginInsertRows({}, row, row);
    inspection_.results.append(result);
    endInsertRows();
    Q_EMIT contentsChanged();
}

// Each point of the plan overwrites the inspection's point of that id, or creates it; then what
// the plan file had no column for is filled from the site, and the records are placed again.
void ResultsModel::setPlan(const PlanRead& plan) {
    beginResetModel();
    inspection_.plan.clear();
    for (const TestPoint& point : plan.points) {
        inspection_.plan.append(point.id);
        pointFor(point.id) = point;
    }
    planColumns_ = plan.columns;
    fillFromSitePoints();
    putRecordsOnPlan();
    endResetModel();
    Q_EMIT contentsChanged();
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(inspection_.results.size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const InspectionResult& result = inspection_.results[index.row()];
    const TestPoint* point = findPoint(inspection_, result.pointId);
    const std::optional<Verdict> verdict = resultVerdict(result);
    // The sort role gives numbers for the No. and Reading columns, so 10 sorts after 9; every
    // other column sorts by its shown text.
    if (role == kSortRole) {
        if (index.column() == NumberColumn)
            return numberKey(result);
        if (index.column() == ReadingColumn)
            return readingKey(result);
        return data(index, Qt::DisplayRole);
    }
    if (role == Qt::ForegroundRole && index.column() == VerdictColumn) {
        const QColor colour = !verdict                    ? kNoVerdictColour
                              : *verdict == Verdict::Pass ? kPassColour
                                                          : kFailColour;
        return QBrush(colour);
    }
    if (role == Qt::ToolTipRole && index.column() == LimitColumn) {
        const std::optional<ReadingLimit> limit = resultLimit(result);
        return limit ? limitText(*limit) : QStringLiteral("No limit: the row has no verdict");
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (index.column()) {
    case NumberColumn:
        return result.source == ResultSource::Record
                   ? QString::number(result.recordNumber)
                   : result.capturedAt.toString(QStringLiteral("HH:mm:ss"));
    case PointColumn:
        return result.pointId;
    case DescriptionColumn:
        return point ? point->description : QString();
    case LocationColumn:
        return point ? point->location : QString();
    case LimitColumn:
        return result.limit;
    case ReadingColumn:
        return resultReadingText(result);
    case VerdictColumn:
        // A row with no verdict shows a dash, in the grey colour above.
        return verdict ? verdictText(verdict) : QStringLiteral("—");
    case NoteColumn:
        return result.note;
    default:
        return {};
    }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromLatin1(kTitles[std::size_t(section)]);
}

// The No., reading and verdict columns are never editable; in read-only mode nothing is.
Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (!index.isValid() || readOnly_)
        return flags;
    const bool hasPoint = !inspection_.results[index.row()].pointId.isEmpty();
    switch (index.column()) {
    case PointColumn:
    case LimitColumn:
    case NoteColumn:
        return flags | Qt::ItemIsEditable;
    case DescriptionColumn:
    case LocationColumn:
        // A description or location is stored on the row's point, so a row without a point id has
        // nowhere to keep it.
        return hasPoint ? flags | Qt::ItemIsEditable : flags;
    default:
        return flags;
    }
}

bool ResultsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // The flags check also refuses every edit while read-only.
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    InspectionResult& result = inspection_.results[index.row()];
    const QString text = value.toString();
    for (const TypedColumn& typed : kTypedColumns) {
        if (typed.column != index.column())
            continue;
        // An id is taken without the blanks around it, a tab a scanner adds included.
        const QString kept = typed.column == PointColumn ? text.trimmed() : text;
        if (const Result<> checked = checkFieldText(QLatin1String(typed.name), kept, typed.kind);
            !checked.ok()) {
            Q_EMIT editRefused(checked.error() + u'.');
            return false;
        }
    }
    switch (index.column()) {
    case PointColumn: {
        const QString id = text.trimmed();
        // Retyping the same id keeps the row's limit, which may have been edited, instead of
        // taking the point's again.
        if (id == result.pointId)
            return true;
        result.pointId = id;
        result.limit = id.isEmpty() ? inspection_.defaultLimit
                                    : pointLimit(pointFor(id), inspection_.defaultLimit);
        break;
    }
    case DescriptionColumn:
        pointFor(result.pointId).description = text;
        break;
    case LocationColumn:
        pointFor(result.pointId).location = text;
        break;
    case LimitColumn: {
        const QString limit = text.trimmed();
        if (const QString refusal = limitRefusal(limit); !refusal.isEmpty()) {
            Q_EMIT editRefused(refusal);
            return false;
        }
        result.limit = limit;
        // A point new to the site takes the limit it was first judged against.
        if (!result.pointId.isEmpty()) {
            TestPoint& point = pointFor(result.pointId);
            const bool known = std::any_of(sitePoints_.begin(), sitePoints_.end(),
                                           [&](const TestPoint& p) { return p.id == point.id; });
            if (!known && !inspection_.plan.contains(point.id))
                point.limit = limit;
        }
        break;
    }
    case NoteColumn:
        result.note = text;
        break;
    default:
        return false;
    }
    // A point's description or location shows on every row of that point.
    allRowsChanged();
    Q_EMIT contentsChanged();
    return true;
}
