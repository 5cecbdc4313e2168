// The inspection report as a real PDF, read back with pdftotext and pdfinfo.

#include "register/plan_csv.h"
#include "ui/inspection_report.h"

#include "common/inspection_plan.h"
#include "common/pdf_text.h"
#include "common/printers.h"

#include <QFile>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
