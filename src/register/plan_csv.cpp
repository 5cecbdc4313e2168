/*
 * Turns the CSV of a test plan into test points and turns points back into such a CSV. readPlan
 * and readPlanFile hand the read table to planOf, which maps each header name to its field
 * position and reads every other row through pointOfLine. It collects a problem for every bad line
 * and returns either all the problems or all the points, never a mix. planOnKnownPoints fills in
 * the columns a plan file left out from the points already known, and problemsTold shortens a long
 * list of problems for the user.
 */
#include "register/plan_csv.h"

#include "io/control_characters.h"
#include "io/csv.h"
#include "io/csv_reader.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <tuple>

namespace {

enum class Column { Point, Description, Limit, Location, RetestMonths };

struct ColumnName {
    QLatin1StringView name;
    Column column;
    bool required;
};
// The names a header may use, matched after trimming and lowercasing: point, description and limit
// must appear, while location and retest_months may be left out.
constexpr std::array<ColumnName, 5> kColumns = {{
    {QLatin1StringView("point"), Column::Point, true},
    {QLatin1StringView("description"), Column::Description, true},
    {QLatin1StringView("limit"), Column::Limit, true},
    {QLatin1StringView("location"), Column::Location, false},
    {QLatin1StringView("retest_months"), Column::RetestMonths, false},
}};

// A read with no points and one problem, for a fault that stops the whole plan.
PlanRead failure(int line, const QString& reason) {
    return {{}, {QStringLiteral("line %1: %2").arg(line).arg(reason)}};
}

// True for a record whose fields are all empty or whitespace, and for one with no fields at all.
bool blank(const QStringList& fields) {
    for (const QString& field : fields) {
        if (!field.trimmed().isEmpty())
            return false;
    }
    return true;
}

// What a line gives a point, or why it cannot: a field is taken as a spreadsheet's CSV
// holds it, the blanks around an id, a limit or an interval left out.
QString pointOfLine(const QStringList& fields, const QHash<Column, int>& fieldOf,
                    TestPoint& point) {
    // A column the header lacks reads as an empty field, so an absent optional column acts like an
    // empty one.
    const auto field = [&](Column column) {
        return fieldOf.contains(column) ? textOfSpreadsheetField(fields[fieldOf.value(column)])
                                        : QString();
    };
    // The id and the limit are trimmed; the description and the location keep their blanks.
    point.id = field(Column::Point).trimmed();
    point.description = field(Column::Description);
    point.location = field(Column::Location);
    point.limit = field(Column::Limit).trimmed();
    if (point.id.isEmpty())
        return QStringLiteral("the point id is empty");
    // Returns the reason from the first check that fails, in this order: id, description,
    // location.
    for (const auto& [name, text, kind] :
         {std::tuple{QStringLiteral("the point id"), point.id, FieldKind::Name},
          std::tuple{QStringLiteral("the description"), point.description, FieldKind::Text},
          std::tuple{QStringLiteral("the location"), point.location, FieldKind::Text}}) {
        if (const Result<> checked = checkFieldText(name, text, kind); !checked.ok())
            return checked.error();
    }
    // An empty limit passes; any other limit must be one parseReadingLimit accepts.
    if (!point.limit.isEmpty() && !parseReadingLimit(point.limit))
        return QStringLiteral("the limit \"%1\" is not one --limit reads: a current with its "
                              "unit (9mA, 3.5mA, 1.2A), rcdN, or empty for the default")
            .arg(excerpt(point.limit));
    // An empty or absent interval leaves point.retestMonths at the value TestPoint starts with.
    const QString months = field(Column::RetestMonths).trimmed();
    if (months.isEmpty())
        return {};
    const std::optional<int> retestMonths = retestMonthsOf(months);
    if (!retestMonths)
        return QStringLiteral("the retest interval \"%1\" is not a whole number of months "
                              "from 1 to %2")
            .arg(excerpt(months))
            .arg(kLongestRetestMonths);
    point.retestMonths = *retestMonths;
    return {};
}

PlanRead planOf(const Result<QList<CsvRecord>>& table) {
    // When the CSV could not be read, its error becomes the only problem.
    if (!table.ok())
        return {{}, {table.error()}};
    if (table->isEmpty())
        return failure(1, QStringLiteral("the plan is empty; its first line is the header "
                                         "point,description,limit"));

    // Which field holds which column.
    const CsvRecord& header = table->constFirst();
    QHash<Column, int> fieldOf;
    // For example, the header " Point,LIMIT,description" maps Point to 0, Limit to 1 and
    // Description to 2. An unknown or repeated name fails the whole plan at the header line.
    for (int f = 0; f < header.fields.size(); ++f) {
        const QString name = header.fields[f].trimmed().toLower();
        const auto known = std::find_if(kColumns.begin(), kColumns.end(),
                                        [&](const ColumnName& c) { return c.name == name; });
        if (known == kColumns.end())
            return failure(header.line,
                           QStringLiteral("the column \"%1\" is not one a plan has (point, "
                                          "description, limit, location, retest_months)")
                               .arg(excerpt(header.fields[f])));
        if (fieldOf.contains(known->column))
            return failure(header.line,
                           QStringLiteral("the column %1 is named twice").arg(known->name));
        fieldOf.insert(known->column, f);
    }
    for (const ColumnName& column : kColumns) {
        if (column.required && !fieldOf.contains(column.column))
            return failure(header.line, QStringLiteral("the column %1 is missing; the header is "
                                                       "point,description,limit and optionally "
                                                       "location,retest_months")
                                            .arg(column.name));
    }

    PlanRead plan;
    // This records which optional columns the file has, so that planOnKnownPoints can leave the
    // register's values in place for the missing ones.
    plan.columns = {fieldOf.contains(Column::Location), fieldOf.contains(Column::RetestMonths)};
    // Holds the line where each accepted id first appears; a duplicate is reported against that
    // line.
    QHash<QString, int> lineOfPoint;
    for (qsizetype r = 1; r < table->size(); ++r) {
        const CsvRecord& record = (*table)[r];
        // A spreadsheet exports its empty rows as commas alone.
        if (blank(record.fields))
            continue;
        TestPoint point;
        const QString problem = [&]() -> QString {
            // The field count is checked first, so every index from fieldOf is in range when
            // pointOfLine uses it.
            if (record.fields.size() != header.fields.size())
                return QStringLiteral("%1 fields where the header has %2")
                    .arg(record.fields.size())
                    .arg(header.fields.size());
            if (const QString wrong = pointOfLine(record.fields, fieldOf, point); !wrong.isEmpty())
                return wrong;
            if (lineOfPoint.contains(point.id))
                return QStringLiteral("the point %1 is already on line %2")
                    .arg(excerpt(point.id))
                    .arg(lineOfPoint.value(point.id));
            // Only a line that reads well claims its id, so a bad line never makes a later good
            // one a duplicate.
            lineOfPoint.insert(point.id, record.line);
            return {};
        }();
        if (!problem.isEmpty())
            plan.problems.append(QStringLiteral("line %1: %2").arg(record.line).arg(problem));
        else
            plan.points.append(point);
    }
    // Every line has been checked by now; a single problem discards all the points.
    if (!plan.problems.isEmpty())
        return {{}, plan.problems};
    // A plan with only a header, or only blank rows, is refused.
    if (plan.points.isEmpty())
        return failure(header.line, QStringLiteral("the plan lists no points"));
    return plan;
}

} // namespace

PlanRead readPlan(const QByteArray& bytes) { return planOf(readCsv(bytes)); }

PlanRead readPlanFile(const QString& path) { return planOf(readCsvFile(path)); }

QStringList problemsTold(const QStringList& problems) {
    // With kProblemsTold + 2 problems, the first kProblemsTold are kept and "and 2 more bad lines"
    // is added.
    if (problems.size() <= kProblemsTold)
        return problems;
    QStringList told = problems.first(kProblemsTold);
    const qsizetype more = problems.size() - kProblemsTold;
    told.append(more == 1 ? QStringLiteral("and 1 more bad line")
                          : QStringLiteral("and %1 more bad lines").arg(more));
    return told;
}

QList<TestPoint> planOnKnownPoints(QList<TestPoint> points, PlanColumns columns,
                                   const QList<TestPoint>& known) {
    // A file with both optional columns says everything itself, so nothing is taken from the known
    // points.
    if (columns.location && columns.retestMonths)
        return points;
    QHash<QString, const TestPoint*> byId;
    byId.reserve(known.size());
    for (const TestPoint& point : known)
        byId.insert(point.id, &point);
    for (TestPoint& point : points) {
        // value() gives nullptr for an id that is not known, so a new point keeps what the plan
        // gave it.
        const TestPoint* held = byId.value(point.id);
        if (held == nullptr)
            continue;
        // A column the file lacks takes the register's value instead of the empty or default one
        // it read.
        if (!columns.location)
            point.location = held->location;
        if (!columns.retestMonths)
            point.retestMonths = held->retestMonths;
    }
    return points;
}

QByteArray planCsv(const QList<TestPoint>& points) {
    // Location comes before limit here; readPlan matches columns by name, so a file written here
    // reads back the same way.
    QByteArray csv = spreadsheetRow({QStringLiteral("point"), QStringLiteral("description"),
                                     QStringLiteral("location"), QStringLiteral("limit"),
                                     QStringLiteral("retest_months")});
    for (const TestPoint& point : points)
        csv += spreadsheetRow({point.id, point.description, point.location, point.limit,
                               QString::number(point.retestMonths)});
    return csv;
}
