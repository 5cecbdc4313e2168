// The inspection report as a real PDF, read back with pdftotext and pdfinfo.

#include "inspections/inspection_report.h"
#include "register/plan_csv.h"

#include "common/inspection_plan.h"
#include "common/pdf_text.h"
#include "common/printers.h"

#include <QFile>
#include <QPrinter>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class InspectionReport : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Writes the report as PDF and returns the file.
    QString writePdf(const Inspection& inspection, const QString& name = "report.pdf") {
        const std::optional<QByteArray> pdf = inspectionReportPdf(inspection);
        EXPECT_TRUE(pdf.has_value());
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pdf.value_or(QByteArray()));
        return path;
    }

    QTemporaryDir dir;
};

// The whole words of a text, in order.
QStringList words(const QString& text) {
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

TEST_F(InspectionReport, HoldsEveryPointInOrderWithItsVerdictAndTheSummary) {
    Inspection inspection = sixPointInspection();
    inspection.id = 12;
    inspection.plan.append(QStringLiteral("DB2-C1"));
    inspection.points.append({QStringLiteral("DB2-C1"),
                              QStringLiteral("Spare board"),
                              QStringLiteral("Cellar"),
                              {},
                              12});
    inspection.points[0].location = QStringLiteral("配电箱");
    const QString pdf = writePdf(inspection);
    EXPECT_EQ(pdfTitle(pdf), "Inspection 12, Plant North, 2026-12-13");
    const QString text = pdfText(pdf);

    // Each row, in order, is one line that starts with its point and ends with its verdict;
    // PASS and FAIL are nowhere else.
    EXPECT_EQ(pdfVerdictRows(pdf), kSixPointVerdictRows);
    EXPECT_EQ(text.count(QRegularExpression(QStringLiteral("PASS|FAIL"))), 6);
    for (const char* expected :
         {"Plant North", "1 Mill Lane, Northtown", "North Ltd", "J. Smith", "GLV-0042",
          "2027-06-30", "2026-12-13", "record 4", "9.01 mA AC", "配电箱", "OL mA AC",
          "9 mA (rcd30)", "3.5 mA", "6 tested, 3 passed, 3 failed, 0 without verdict",
          "Points not tested (1):", "DB2-C1, Spare board, Cellar", "Page 1 of 1",
          "Made with Galvora " GALVORA_VERSION}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    }
    EXPECT_EQ(text.count(QLatin1String("Signature")), 2);
}

TEST_F(InspectionReport, TwoHundredResultsRunOverPagesEachNumberedAndHeaded) {
    Inspection inspection = sixPointInspection();
    inspection.results.clear();
    for (int i = 0; i < 200; ++i) {
        InspectionResult result;
        result.recordNumber = i + 1;
        result.reading = Reading::fromMeter(800 + i % 3 * 100, 0x22, {});
        result.limit = QStringLiteral("rcd30");
        inspection.results.append(result);
    }
    const QStringList pages = pdfPages(writePdf(inspection));
    ASSERT_GE(pages.size(), 3);
    int verdicts = 0;
    for (qsizetype p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(
            pages[p].contains(QStringLiteral("Page %1 of %2").arg(p + 1).arg(pages.size())));
        EXPECT_TRUE(pages[p].contains(QLatin1String("Plant North")));
        verdicts += int(pages[p].count(QRegularExpression(QStringLiteral("\\b(PASS|FAIL)\\b"))));
    }
    EXPECT_EQ(verdicts, 200);
    EXPECT_TRUE(pages.last().contains(QLatin1String("200 tested, 134 passed, 66 failed")));
    // Every record is there once.
    for (int number : {1, 77, 200})
        EXPECT_EQ(pages.join(u'\n').count(QStringLiteral("record %1\n").arg(number)) +
                      pages.join(u'\n').count(QStringLiteral("record %1 ").arg(number)),
                  1)
            << number;
}

TEST_F(InspectionReport, LongTextsWrapAndAreNeverCut) {
    Inspection inspection = sixPointInspection();
    QString description;
    for (int i = 1; i <= 60; ++i)
        description += QStringLiteral("word%1 ").arg(i);
    inspection.points[1].description = description.trimmed();
    inspection.results[2].note = QStringLiteral("x").repeated(150);
    const QString text = pdfText(writePdf(inspection));
    const QStringList all = words(text);
    for (int i = 1; i <= 60; ++i)
        EXPECT_TRUE(all.contains(QStringLiteral("word%1").arg(i))) << i;
    // An unbroken note is broken anywhere, and all of it is there.
    EXPECT_EQ(QString(text).remove(QRegularExpression(QStringLiteral("[^x]"))).size(), 150);

    // A description longer than a page runs on over the next.
    QString endless;
    for (int i = 1; i <= 1500; ++i)
        endless += QStringLiteral("w%1 ").arg(i);
    inspection.points[3].description = endless;
    const QStringList pages = pdfPages(writePdf(inspection, QStringLiteral("endless.pdf")));
    EXPECT_GE(pages.size(), 2);
    const QStringList endlessWords = words(pages.join(u' '));
    for (int i = 1; i <= 1500; ++i)
        ASSERT_TRUE(endlessWords.contains(QStringLiteral("w%1").arg(i))) << i;
}

// What comes first under the header of a page, the table's column header on the first page
// and whatever the page continues with on the next, sits the same gap under it. Inspections
// of a growing number of results push the points not tested, the signatures and the last line
// onto a page of their own in turn.
TEST_F(InspectionReport, EveryPageLeavesTheSameGapUnderItsHeader) {
    // The gap on a page between the header's last row, the instrument's, and the first word
    // below it; and that word.
    const auto gapUnderHeader = [](const PdfPage& page) -> std::pair<double, QString> {
        const auto instrument =
            std::find_if(page.words.begin(), page.words.end(), [](const PdfWord& word) {
                return word.text == QLatin1String("Instrument");
            });
        if (instrument == page.words.end())
            return {-1, {}};
        const PdfWord* first = nullptr;
        for (const PdfWord& word : page.words) {
            // (A box holds its font's whole height: a line right under another touches it.)
            if (word.top > instrument->bottom - 0.2 && (!first || word.top < first->top))
                first = &word;
        }
        if (!first)
            return {-1, {}};
        return {first->top - instrument->bottom, first->text};
    };
    QSet<QString> continuations; // the first words of the pages after the first
    for (int results = 40; results <= 60; ++results) {
        SCOPED_TRACE(results);
        Inspection inspection = sixPointInspection();
        inspection.results.clear();
        inspection.points.clear();
        inspection.plan.clear();
        for (int i = 0; i <= results; ++i) {
            const QString id = QStringLiteral("P-%1").arg(i + 1);
            inspection.points.append(
                {id, QStringLiteral("Socket"), {}, QStringLiteral("rcd30"), 12});
            inspection.plan.append(id);
        }
        QList<RecordValue> records;
        for (int i = 1; i <= results; ++i)
            records.append({i, 200, 0x22});
        inspection.results = resultsFromRecords(recordSlots(records), inspection.points, {});
        const std::vector<PdfPage> pages =
            pdfWordBoxes(writePdf(inspection, QStringLiteral("gap.pdf")));
        ASSERT_GE(pages.size(), 1U);
        const auto [firstGap, firstWord] = gapUnderHeader(pages[0]);
        EXPECT_EQ(firstWord, "Point");
        EXPECT_GT(firstGap, 2.0); // millimetres
        for (std::size_t p = 1; p < pages.size(); ++p) {
            SCOPED_TRACE(p);
            const auto [gap, word] = gapUnderHeader(pages[p]);
            EXPECT_NEAR(gap, firstGap, 0.3) << word.toStdString();
            continuations.insert(word);
        }
    }
    for (const char* word : {"Point", "Points", "Inspector:", "Client:", "Made"})
        EXPECT_TRUE(continuations.contains(QLatin1String(word))) << word;
}

// A row taller than what is left of a page runs on over the next, and names its point again
// there, at the top of the table.
TEST_F(InspectionReport, ARowThatRunsOverAPageNamesItsPointAgain) {
    Inspection inspection = sixPointInspection();
    QString endless;
    for (int i = 1; i <= 1500; ++i)
        endless += QStringLiteral("w%1 ").arg(i);
    inspection.points[3].description = endless;
    const QStringList pages = pdfPages(writePdf(inspection), true);
    ASSERT_GE(pages.size(), 3);
    int continued = 0;
    for (qsizetype p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(p);
        const QStringList lines = pages[p].split(u'\n');
        const auto header = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
            return line.contains(QLatin1String("Description")) &&
                   line.contains(QLatin1String("Verdict"));
        });
        ASSERT_NE(header, lines.end());
        const auto firstRow = std::find_if(
            header + 1, lines.end(), [](const QString& line) { return !line.trimmed().isEmpty(); });
        ASSERT_NE(firstRow, lines.end());
        const QString first = firstRow->trimmed();
        if (p == 0) {
            EXPECT_TRUE(first.startsWith(QLatin1String("DB1-C1 "))) << first.toStdString();
            continue;
        }
        // Each page the row runs over begins with its point.
        if (pages[p - 1].contains(QLatin1String("w1500 ")) ||
            pages[p - 1].contains(QLatin1String("w1500\n")))
            break;
        EXPECT_TRUE(first.startsWith(QLatin1String("PAT-001 "))) << first.toStdString();
        ++continued;
    }
    EXPECT_GE(continued, 2);
}

// A calibration due before the day of the inspection is printed as it was given, marked as
// overdue.
TEST_F(InspectionReport, ACalibrationDueBeforeTheInspectionIsMarkedOverdue) {
    struct Case {
        QDate due;
        const char* shown; // beside "Calibration due"
        bool overdue;
    };
    // The inspection is of 2026-12-13.
    const Case cases[] = {
        {QDate(1900, 1, 1), "1900-01-01 (calibration overdue)", true},
        {QDate(2026, 12, 12), "2026-12-12 (calibration overdue)", true},
        {QDate(2026, 12, 13), "2026-12-13", false},
        {QDate(2027, 6, 30), "2027-06-30", false},
        {QDate(), "—", false},
    };
    static const QRegularExpression calibration(QStringLiteral("Calibration due +(.*\\S)"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Inspection inspection = sixPointInspection();
        inspection.calibrationDue = c.due;
        const QString text = pdfText(writePdf(inspection), true);
        EXPECT_EQ(calibration.match(text).captured(1), QString::fromUtf8(c.shown));
        EXPECT_EQ(text.count(QLatin1String("overdue")), c.overdue ? 1 : 0);
    }
}

TEST_F(InspectionReport, PrintingGivesTheSamePages) {
    Inspection inspection = sixPointInspection();
    inspection.id = 12;
    const QString printed = dir.filePath(QStringLiteral("printed.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    ASSERT_TRUE(prepareInspectionReport(printer).ok());
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(printed);
    ASSERT_TRUE(printInspectionReport(printer, inspection).ok());
    QStringList printedWords = words(pdfText(printed));
    QStringList writtenWords = words(pdfText(writePdf(inspection)));
    printedWords.sort();
    writtenWords.sort();
    EXPECT_EQ(printedWords, writtenWords);
    EXPECT_EQ(pdfPages(printed).size(), 1);
    EXPECT_EQ(pdfTitle(printed), "Inspection 12, Plant North, 2026-12-13");
}

} // namespace
