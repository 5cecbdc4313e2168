// The pure parts of an inspection: records mapped onto a plan, verdicts, the texts of a
// result, the counts, the plan CSV and the results CSV.

#include "register/due_list.h"
#include "register/inspection.h"
#include "register/plan_csv.h"
#include "register/results_csv.h"

#include "common/inspection_plan.h"
#include "common/printers.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Maps each result to its verdict text so that a whole table of verdicts can be compared in one
// assertion; a result with no verdict gives the empty text that the cases below expect.
QStringList verdicts(const QList<InspectionResult>& results) {
    QStringList texts;
    for (const InspectionResult& result : results)
        texts.append(verdictText(resultVerdict(result)));
    return texts;
}

TEST(Inspection, RecordsFillThePlanInNumberOrderAndAreJudgedByTheirPointsLimits) {
    // In the shared fixture, the three board circuits are judged against rcd30 and the three
    // appliances against 3.5mA. The results CSV shows that rcd30 compares at 0.009 A.
    const Inspection inspection = sixPointInspection();
    ASSERT_EQ(inspection.results.size(), 6);
    QStringList points;
    QStringList limits;
    QStringList readings;
    for (const InspectionResult& result : inspection.results) {
        points.append(result.pointId);
        limits.append(result.limit);
        readings.append(resultReadingText(result));
    }
    EXPECT_EQ(points, (QStringList{"DB1-C1", "DB1-C2", "DB1-C3", "PAT-001", "PAT-002", "PAT-003"}));
    // The heater names no limit of its own and takes the default.
    EXPECT_EQ(limits, (QStringList{"rcd30", "rcd30", "rcd30", "3.5mA", "3.5mA", "3.5mA"}));
    // A stored record reads as the live display shows it: 2.00, not 2; 10000 is OL.
    EXPECT_EQ(readings, (QStringList{"2.00 mA AC", "9.00 mA AC", "9.01 mA AC", "OL mA AC",
                                     "3.40 mA AC", "3.60 mA AC"}));
    // Traced: 9.00 mA against rcd30 passes and 9.01 fails, so a reading equal to the limit passes.
    // OL fails PAT-001, 3.40 is under 3.5mA and passes, and 3.60 fails.
    EXPECT_EQ(verdicts(inspection.results),
              (QStringList{"pass", "pass", "fail", "fail", "pass", "fail"}));
    // The fourth result, at index 3, names its source as record 4.
    EXPECT_EQ(resultSourceText(inspection.results[3]), "record 4");
    // The three fails are DB1-C3, PAT-001 and PAT-003, and every reading here has a verdict, so
    // none is counted without one.
    EXPECT_EQ(countsDetailText(countResults(inspection)),
              "6 tested, 3 passed, 3 failed, 0 without verdict");
}

TEST(Inspection, RecordsLeftOverHaveNoPointAndPointsLeftOverAreNotTested) {
    // Every case maps its records onto the same six points read from the fixture's plan CSV.
    const QList<TestPoint> plan = readPlan(kSixPointPlan).points;
    struct Case {
        const char* name;
        QList<RecordValue> records;
        QStringList points;
        QStringList notTested;
        const char* counts;
    };
    // In the first case, eight records meet six points: the first six take the points in order and
    // records 7 and 9 get an empty point id. With no point they have no limit, which accounts for
    // two of the three readings without a verdict.
    const Case cases[] = {
        {"more records than points",
         {{1, 100, 0x22},
          {2, 100, 0x22},
          {3, 100, 0x22},
          {4, 100, 0x22},
          {5, 100, 0x22},
          {6, 100, 0x22},
          {7, 100, 0x22},
          {9, 100, 0x22}},
         {"DB1-C1", "DB1-C2", "DB1-C3", "PAT-001", "PAT-002", "PAT-003", "", ""},
         {},
         "8 tested, 5 passed, 0 failed, 3 without verdict; 2 without a point"},
        {"fewer records than points, with gaps in their numbers",
         {{0, 100, 0x22}, {5, 100, 0x22}, {17, 100, 0x22}, {200, 10001, 0x22}},
         {"DB1-C1", "DB1-C2", "DB1-C3", "PAT-001"},
         {"PAT-002", "PAT-003"},
         "4 tested, 3 passed, 0 failed, 1 without verdict; 2 points not tested"},
        {"no records",
         {},
         {},
         {"DB1-C1", "DB1-C2", "DB1-C3", "PAT-001", "PAT-002", "PAT-003"},
         "0 tested, 0 passed, 0 failed, 0 without verdict; 6 points not tested"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inspection inspection;
        // The inspection is given both the full points and their ids in plan order, because
        // pointsNotTested and countResults read them from the inspection and not from the results.
        inspection.points = plan;
        for (const TestPoint& point : plan)
            inspection.plan.append(point.id);
        inspection.results = resultsFromRecords(recordSlots(c.records), plan, QString());
        QStringList points;
        for (const InspectionResult& result : inspection.results)
            points.append(result.pointId);
        // In the second case, records numbered 0, 5, 17 and 200 take the first four points despite
        // the gaps. Record 200's value 10001 reads as above range, so PAT-001 gets a result
        // without a verdict.
        EXPECT_EQ(points, c.points);
        // Points no record reached are listed in plan order; with no records at all, every point
        // is listed.
        EXPECT_EQ(pointsNotTested(inspection), c.notTested);
        EXPECT_EQ(countsDetailText(countResults(inspection)), c.counts);
    }
}

TEST(Inspection, AReadingWithoutAUnitOrAboveTheRangeOrWithoutALimitHasNoVerdict) {
    struct Case {
        int value;
        int flags;
        const char* limit;
        const char* reading;
        const char* verdict;
    };
    // Traced: 900 and 901 against 9mA give pass and fail. Value 5 with flags 0x11 reads 0.5 A,
    // which is under 1.2A. A negative -9.01 still fails, so its size is what is judged. OL fails,
    // but 10001 reads as above range and gets no verdict, as does a reading shown without a unit
    // or a result with an empty limit.
    const Case cases[] = {
        {900, 0x22, "9mA", "9.00 mA AC", "pass"}, {901, 0x22, "9mA", "9.01 mA AC", "fail"},
        {5, 0x11, "1.2A", "0.5 A AC", "pass"},    {901, 0x2a, "9mA", "-9.01 mA AC", "fail"},
        {10000, 0x22, "9mA", "OL mA AC", "fail"}, {10001, 0x22, "9mA", "above range", ""},
        {900, 0x32, "9mA", "9.00 AC", ""},        {900, 0x22, "", "9.00 mA AC", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reading);
        InspectionResult result;
        // fromMeter takes the raw value and flags as the meter reports them; the reading text and
        // the verdict are both derived from that one Reading.
        result.reading = Reading::fromMeter(c.value, c.flags);
        result.limit = QString::fromLatin1(c.limit);
        EXPECT_EQ(resultReadingText(result), c.reading);
        EXPECT_EQ(verdictText(resultVerdict(result)), c.verdict);
    }
}

TEST(Inspection, ThePlanReadsTheWaySpreadsheetsWriteIt) {
    // A byte-order mark, CR LF, the columns in another order, quoted fields, a blank row.
    const QByteArray bytes = "\xEF\xBB\xBF"
                             "Location,point,retest_months,limit,description\r\n"
                             "\"Board 1, left\",DB1-C3,24,rcd30,\"Lighting, \"\"east\"\"\"\r\n"
                             ",,,,\r\n"
                             "Kitchen,PAT-00123,,3.5mA,Kettle\r\n";
    // The byte-order mark is dropped and the header matches although it starts with a capital
    // letter. The row of empty fields is skipped, and the columns are matched by name, not
    // position.
    const PlanRead plan = readPlan(bytes);
    ASSERT_EQ(plan.problems, QStringList());
    ASSERT_EQ(plan.points.size(), 2);
    // The quoted location keeps its comma, and the doubled quotes in the description come back as
    // single ones. TestPoint's fields run id, description, location, limit, months.
    EXPECT_EQ(plan.points[0],
              (TestPoint{"DB1-C3", "Lighting, \"east\"", "Board 1, left", "rcd30", 24}));
    // An empty retest_months gives 12, and an id like PAT-00123 keeps its leading zeros because
    // ids are read as text.
    EXPECT_EQ(plan.points[1], (TestPoint{"PAT-00123", "Kettle", "Kitchen", "3.5mA", 12}));
}

TEST(Inspection, APlanWithoutAColumnKeepsWhatTheSitesPointsHaveInIt) {
    // The site knows A (in the plant room, every 6 months) and C; the plan lists A and B.
    const QList<TestPoint> known = {{"A", "Old", "Plant room", "rcd30", 6},
                                    {"C", "Other", "Yard", "", 24}};
    struct Case {
        const char* name;
        QByteArray plan;
        // For each case, the site's known point A as stored: Plant room, rcd30, every 6 months.
        TestPoint a; // A as it goes into the inspection; B keeps the plan's own fields
    };
    // When the header lacks location or retest_months, A takes that value from the known point.
    // When the column is present, the plan's value wins even if empty: an empty location stays
    // empty and an empty interval becomes 12. B, unknown to the site, always gets no location and
    // 12, and C, which the plan does not list, is left out.
    const Case cases[] = {
        {"neither column: both kept",
         "point,description,limit\r\nA,New,9mA\r\nB,b,\r\n",
         {"A", "New", "Plant room", "9mA", 6}},
        {"a location only: the interval kept",
         "point,description,limit,location\r\nA,New,9mA,Hall\r\nB,b,,\r\n",
         {"A", "New", "Hall", "9mA", 6}},
        {"an interval only: the location kept",
         "point,description,limit,retest_months\r\nA,New,9mA,3\r\nB,b,,\r\n",
         {"A", "New", "Plant room", "9mA", 3}},
        {"both columns, an empty interval: the plan's default",
         "point,description,limit,location,retest_months\r\nA,New,9mA,,\r\nB,b,,,\r\n",
         {"A", "New", "", "9mA", 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlanRead plan = readPlan(c.plan);
        ASSERT_EQ(plan.problems, QStringList());
        // plan.columns records which columns the header had; that is how a present but empty field
        // is told apart from an absent column.
        EXPECT_EQ(planOnKnownPoints(plan.points, plan.columns, known),
                  (QList<TestPoint>{c.a, TestPoint{"B", "b", "", "", 12}}));
    }
}

TEST(Inspection, ABadPlanIsOneMessageNamingItsLineAndNothingIsRead) {
    struct Case {
        QByteArray bytes;
        const char* error;
    };
    const Case cases[] = {
        {"point,description\r\nA,a\r\n",
         "line 1: the column limit is missing; the header is point,description,limit and "
         "optionally location,retest_months"},
        {"point,description,limit,colour\r\n",
         "line 1: the column \"colour\" is not one a plan has (point, description, limit, "
         "location, retest_months)"},
        {"point,description,limit\r\nA,a,rcd30\r\nB,b,9\r\n",
         "line 3: the limit \"9\" is not one --limit reads: a current with its unit (9mA, 3.5mA, "
         "1.2A), rcdN, or empty for the default"},
        {"point,description,limit\r\nA,a,rcd30\r\n\r\nB,b,\r\nA,again,\r\n",
         "line 5: the point A is already on line 2"},
        {"point,description,limit\r\nA,a\r\n", "line 2: 2 fields where the header has 3"},
        {"point,description,limit\r\n,a,rcd30\r\n", "line 2: the point id is empty"},
        {"point,description,limit,retest_months\r\nA,a,,0\r\n",
         "line 2: the retest interval \"0\" is not a whole number of months from 1 to 600"},
        {"point,description,limit\r\n", "line 1: the plan lists no points"},
        {"", "line 1: the plan is empty; its first line is the header point,description,limit"},
        {"point,description,limit\r\nA,\"a,rcd30\r\n",
         "line 2: a quoted field that is never closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const PlanRead plan = readPlan(c.bytes);
        EXPECT_EQ(plan.problems, QStringList{c.error});
        // One bad line is enough to discard every point, including those on good lines.
        EXPECT_TRUE(plan.points.isEmpty());
    }
}

// An id is taken without the blanks a scanner or a spreadsheet may put around it; what a
// person typed into a description or a location is kept, line ends and all.
TEST(Inspection, ThePlanTrimsIdsLimitsAndIntervalsAndKeepsTextsAsTyped) {
    // The id, limit and interval lose the spaces and the tab around them. The description and the
    // location keep theirs, a quoted line break stays inside the description, and a location of a
    // single space stays a space.
    const QByteArray bytes = "point,description,location,limit,retest_months\r\n"
                             " DB1-C3\t,  Lighting east  , Hall ,  rcd30 , 6 \r\n"
                             "B,\"two\r\nlines \",\" \",,\r\n";
    const PlanRead plan = readPlan(bytes);
    ASSERT_EQ(plan.problems, QStringList());
    EXPECT_EQ(plan.points, (QList<TestPoint>{{"DB1-C3", "  Lighting east  ", " Hall ", "rcd30", 6},
                                             {"B", "two\r\nlines ", " ", "", 12}}));
}

// A plan written for a spreadsheet and read back gives every point as it was, whatever a
// spreadsheet would have taken for a formula.
TEST(Inspection, APlanRoundTripsFieldsASpreadsheetWouldRun) {
    const QList<TestPoint> points = {
        {"=HYPERLINK(\"http://example.invalid\",\"C1\")", "=cmd|' /C calc'!A1", "@SUM(1)", "rcd30",
         12},
        {"-C9", "+1", "-0.5", "", 6},
        {"'quoted", "''twice", "\tindented", "9mA", 24},
        {"C10", "two\r\nlines", "\r\nfirst a line end", "", 12},
    };
    // planCsv writes the header and one row per point; the checks below look for whole rows inside
    // its output.
    const QByteArray csv = planCsv(points);
    // A field that needs quoting is quoted as a whole, with the added apostrophe inside the quotes
    // and each inner quote doubled.
    EXPECT_TRUE(csv.contains("\"'=HYPERLINK(\"\"http://example.invalid\"\",\"\"C1\"\")\","
                             "'=cmd|' /C calc'!A1,'@SUM(1),rcd30,12\r\n"))
        << csv.toStdString();
    // -C9 is prefixed, but +1 and -0.5, which read as numbers, are written bare.
    EXPECT_TRUE(csv.contains("\r\n'-C9,+1,-0.5,,6\r\n")) << csv.toStdString();
    // A leading apostrophe is itself doubled, so that reading back strips exactly one; a field
    // starting with a tab is prefixed as well.
    EXPECT_TRUE(csv.contains("\r\n''quoted,'''twice,'\tindented,9mA,24\r\n")) << csv.toStdString();
    const PlanRead plan = readPlan(csv);
    ASSERT_EQ(plan.problems, QStringList());
    // Reading the CSV back removes each added apostrophe and restores line ends inside quoted
    // fields, giving the points unchanged.
    EXPECT_EQ(plan.points, points);
}

TEST(Inspection, APlanRefusesControlCharactersNamingTheFieldOfEachLine) {
    const QByteArray bytes = "point,description,limit,location\r\n"
                             "A\tB,a,,\r\n"
                             "C,Tab\there\x1b[2J,,\r\n"
                             "D,d,,\xc2\x9b"
                             "2J\r\n"
                             "E,\"tab\tand\r\nline\",,\r\n"
                             "F\x7f,f,,\r\n";
    const PlanRead plan = readPlan(bytes);
    EXPECT_EQ(plan.problems,
              (QStringList{"line 2: the point id holds the control character U+0009, and may "
                           "hold none",
                           "line 3: the description holds the control character U+001B, and may "
                           "hold none but tab, CR and LF",
                           "line 4: the location holds the control character U+009B, and may hold "
                           "none but tab, CR and LF",
                           "line 7: the point id holds the control character U+007F, and may "
                           "hold none"}));
    EXPECT_TRUE(plan.points.isEmpty());
}

// Every bad line is a message of its own; at most twenty are told, then how many more.
TEST(Inspection, EveryBadLineIsFoundAndTwentyAreTold) {
    const QString limitProblem =
        QStringLiteral("the limit \"nine\" is not one --limit reads: a current with its unit "
                       "(9mA, 3.5mA, 1.2A), rcdN, or empty for the default");
    struct Case {
        int badLines;
        QString last; // the last line told
    };
    const Case cases[] = {
        {1, "line 2: " + limitProblem},
        {20, "line 40: " + limitProblem},
        {21, "and 1 more bad line"},
        {25, "and 5 more bad lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.badLines);
        QByteArray bytes = "point,description,limit\r\n";
        for (int line = 0; line < c.badLines; ++line)
            bytes += "P" + QByteArray::number(line) + ",x,nine\r\nok" + QByteArray::number(line) +
                     ",y,9mA\r\n";
        const PlanRead plan = readPlan(bytes);
        // problems holds every bad line; only problemsTold caps what is shown.
        EXPECT_EQ(plan.problems.size(), c.badLines);
        EXPECT_TRUE(plan.points.isEmpty());
        const QStringList told = problemsTold(plan.problems);
        // Twenty messages, plus the one line that counts the rest when there are more.
        EXPECT_EQ(told.size(), std::min(c.badLines, 21));
        EXPECT_EQ(told.constLast(), c.last);
    }
}

// A message quotes at most eighty characters of what it is about.
TEST(Inspection, APlanMessageQuotesAnExcerpt) {
    // The expected excerpt: eighty characters, then an ellipsis to mark the cut.
    const QString cut = QString(80, u'x') + u'…';
    struct Case {
        QByteArray bytes;
        QString problem;
    };
    const Case cases[] = {
        {"point,description,limit," + QByteArray(60000, 'x') + "\r\n",
         "line 1: the column \"" + cut +
             "\" is not one a plan has (point, description, limit, location, retest_months)"},
        {"point,description,limit\r\nA,a," + QByteArray(60000, 'x') + "\r\n",
         "line 2: the limit \"" + cut +
             "\" is not one --limit reads: a current with its unit (9mA, 3.5mA, 1.2A), rcdN, "
             "or empty for the default"},
        {"point,description,limit\r\n" + QByteArray(60000, 'x') + ",a,\r\n" +
             QByteArray(60000, 'x') + ",b,\r\n",
         "line 3: the point " + cut + " is already on line 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem.left(30).toStdString());
        EXPECT_EQ(readPlan(c.bytes).problems, QStringList{c.problem});
    }
}

TEST(Inspection, TheResultsCsvHoldsOneRowPerResultInTableOrder) {
    Inspection inspection = sixPointInspection();
    InspectionResult capture;
    capture.source = ResultSource::Capture;
    // The one-hour offset appears as +01:00 in the CSV, and the 250 milliseconds are kept in the
    // timestamp.
    capture.capturedAt = QDateTime(QDate(2026, 12, 13), QTime(10, 42, 13, 250), QTimeZone(3600));
    capture.reading = Reading::fromMeter(123, 0x62);
    capture.limit = QStringLiteral("rcd30");
    capture.note = QStringLiteral("spare, \"unlabelled\"");
    inspection.results.append(capture);
    // A capture names its source by its time of day alone.
    EXPECT_EQ(resultSourceText(capture), "capture 10:42:13");

    // The capture has no point, so the id, description and location fields are empty, and so is
    // the record number. Its reading is split into 1.23, mA and DC, then given in amps as 0.00123.
    // The note is quoted because it holds a comma and quotes.
    EXPECT_EQ(resultsCsv(inspection),
              kSixPointResultsCsv +
                  ",,,capture,,2026-12-13T10:42:13.250+01:00,1.23,mA,DC,0.00123,0.009,pass,"
                  "\"spare, \"\"unlabelled\"\"\"\r\n");
}

// Results, what is due and a point's history are CSV meant for a spreadsheet: a field it would
// run as a formula gets a leading ', a negative reading stays a number.
TEST(Inspection, ResultsDueAndHistoryEscapeWhatASpreadsheetWouldRun) {
    // The argument reaches the due list's first column as the site name, so it too must be
    // escaped.
    Inspection inspection = sixPointInspection(QStringLiteral("=1+1"));
    inspection.points[0].id = QStringLiteral("@SUM(1)");
    inspection.points[0].description = QStringLiteral("+desc");
    inspection.results[0].pointId = QStringLiteral("@SUM(1)");
    // This gives a negative reading, -0.50 mA AC, as the expected rows show.
    inspection.results[0].reading = Reading::fromMeter(50, 0x2a);
    inspection.results[0].note = QStringLiteral("=HYPERLINK(\"http://example.invalid\")");
    inspection.inspector = QStringLiteral("-J. Smith");
    // value(1) is the first data row; splitting on LF leaves its CR at the end. The bare -0.50 and
    // -0.0005 stay numbers, while the id, the description and the note each get a leading
    // apostrophe.
    EXPECT_EQ(resultsCsv(inspection).split('\n').value(1),
              "'@SUM(1),'+desc,Ground floor,record,1,,-0.50,mA,AC,-0.0005,0.009,pass,"
              "\"'=HYPERLINK(\"\"http://example.invalid\"\")\"\r");

    const PointStanding standing{inspection.site.name, inspection.points[0], inspection.date,
                                 inspection.results[0]};
    // The due list writes the reading together with its unit as one text, so there the minus sign
    // is prefixed: '-0.50 mA AC.
    EXPECT_EQ(
        dueCsv({DueEntry{standing, QDate(2027, 12, 13), DueStatus::Due}}).split('\n').value(1),
        "'=1+1,'@SUM(1),'+desc,Ground floor,2026-12-13,'-0.50 mA AC,pass,2027-12-13,due\r");
    // A history row has no site or point columns, but the inspector's leading minus is prefixed
    // like any other text field.
    EXPECT_EQ(
        historyCsv({HistoryEntry{inspection.date, 1, inspection.inspector, inspection.results[0]}})
            .split('\n')
            .value(1),
        "2026-12-13,1,'-J. Smith,record,1,-0.50,mA,AC,-0.0005,0.009,pass,"
        "\"'=HYPERLINK(\"\"http://example.invalid\"\")\"\r");
}

TEST(Inspection, AnInspectionThatCannotBeSavedSaysWhy) {
    struct Case {
        const char* name;
        std::function<void(Inspection&)> change;
        const char* problem;
    };
    // A site name of blanks counts as no site. Only the first control character found is reported:
    // the tab, not the escape after it.
    const Case cases[] = {
        {"as it is", [](Inspection&) {}, ""},
        {"no site", [](Inspection& i) { i.site.name = "  "; }, "The inspection names no site."},
        {"no date", [](Inspection& i) { i.date = QDate(); }, "The inspection has no date."},
        {"a point twice", [](Inspection& i) { i.points.append(i.points[0]); },
         "The point DB1-C1 is named twice."},
        {"a result's point unknown", [](Inspection& i) { i.results[0].pointId = "X"; },
         "A result names the point X, which is not among the points."},
        {"a limit that is none", [](Inspection& i) { i.results[1].limit = "nine"; },
         "The limit nine is no limit."},
        {"an escape in the site name", [](Inspection& i) { i.site.name = "Tab\there\x1b[2J"; },
         "The site name holds the control character U+0009, and may hold none."},
        {"a tab in the inspector", [](Inspection& i) { i.inspector = "J.\tSmith"; },
         "The inspector holds the control character U+0009, and may hold none."},
        {"a C1 code in the instrument",
         [](Inspection& i) { i.instrument = QStringLiteral("GLV") + QChar(0x85); },
         "The instrument holds the control character U+0085, and may hold none."},
        {"a NUL in a point id",
         [](Inspection& i) {
             // The id is changed in the points, the plan and the matching result alike, so the
             // only problem left is the NUL and not an unknown point.
             i.points[2].id = QStringLiteral("DB1-C3") + QChar(0);
             i.plan[2] = i.results[2].pointId = i.points[2].id;
         },
         "A point id holds the control character U+0000, and may hold none."},
        {"line ends and tabs in texts",
         [](Inspection& i) {
             // Descriptions, locations and notes may hold tab, CR and LF, so this case must still
             // pass; ids, names, the inspector and the instrument may hold none.
             i.note = "two\r\nlines";
             i.points[0].description = "a\tb";
             i.points[0].location = "c\nd";
             i.results[0].note = "e\rf";
         },
         ""},
        {"an escape in a description", [](Inspection& i) { i.points[1].description = "\x1b[2J"; },
         "The description of DB1-C2 holds the control character U+001B, and may hold none but "
         "tab, CR and LF."},
        {"DEL in a location", [](Inspection& i) { i.points[3].location = "\x7f"; },
         "The location of PAT-001 holds the control character U+007F, and may hold none but "
         "tab, CR and LF."},
        {"a bell in a result's note", [](Inspection& i) { i.results[4].note = "\a"; },
         "The note of result 5 holds the control character U+0007, and may hold none but tab, "
         "CR and LF."},
        {"a bell in the inspection's note", [](Inspection& i) { i.note = "\a"; },
         "The inspection's note holds the control character U+0007, and may hold none but tab, "
         "CR and LF."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inspection inspection = sixPointInspection();
        c.change(inspection);
        const Result<> checked = checkInspection(inspection);
        // ok() holds exactly when no problem is expected, and error() is compared even then, so a
        // successful check must report the empty text.
        EXPECT_EQ(checked.ok(), *c.problem == '\0');
        EXPECT_EQ(checked.error(), c.problem);
    }
}

} // namespace
