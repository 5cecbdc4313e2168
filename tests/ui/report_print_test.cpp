#include "records/record_text.h"
#include "ui/report_print.h"

#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "common/pdf_text.h"
#include "common/printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <ostream>
#include <vector>

namespace {

constexpr double kTolerance = 0.5; // millimetres

// The words of each non-blank line, page after page.
std::vector<QStringList> lineWords(const QString& text) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    std::vector<QStringList> lines;
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\f")))) {
        const QStringList words = line.split(space, Qt::SkipEmptyParts);
        if (!words.isEmpty())
            lines.push_back(words);
    }
    return lines;
}

const PdfWord* findWord(const PdfPage& page, const QString& text) {
    const auto it = std::find_if(page.words.begin(), page.words.end(),
                                 [&](const PdfWord& word) { return word.text == text; });
    return it == page.words.end() ? nullptr : &*it;
}

// The first printed line of a page, top-most and then left-most.
const PdfWord* firstWord(const PdfPage& page) {
    const auto it = std::min_element(
        page.words.begin(), page.words.end(), [](const PdfWord& a, const PdfWord& b) {
            return std::abs(a.top - b.top) > 0.1 ? a.top < b.top : a.left < b.left;
        });
    return it == page.words.end() ? nullptr : &*it;
}

// Slots 1..count filled with records of varied values and flags, slots 1 and 18 as in the
// worked example.
QString reportOf(int count, int firstSlot = 1) {
    RecordSlots slots;
    static constexpr int kFlags[] = {0x10, 0x21, 0x62, 0x3A, 0x5B, 0x20, 0x59, 0x12};
    for (int no = firstSlot; no < firstSlot + count; ++no) {
        slots.readings[std::size_t(no)] =
            Reading::fromMeter((no * 137) % 32768, kFlags[std::size_t(no) % std::size(kFlags)], {});
    }
    slots.readings[1] = Reading::fromMeter(1234, 0x62, {});
    slots.readings[18] = Reading::fromMeter(5, 0x19, {});
    return reportText(slots);
}

class ReportPrintTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QPrinter printer{QPrinter::HighResolution};

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        printer.setOutputFormat(QPrinter::PdfFormat);
    }

    // Prints the text to a PDF in the temporary folder and returns its path.
    QString print(const QString& name, const QString& text, bool prepare = true) {
        const QString pdf = dir.filePath(name);
        printer.setOutputFileName(pdf);
        if (prepare) {
            const Result<> prepared = prepareReportPrinter(printer);
            EXPECT_TRUE(prepared.ok()) << prepared.error().toStdString();
        }
        const Result<> printed = printReport(printer, text);
        EXPECT_TRUE(printed.ok()) << printed.error().toStdString();
        return pdf;
    }

    // The sheet is A4 and its first line stands at the margins: the top of the line is 25 mm
    // below the top edge, and the line starts 20 mm from the left edge, so its first word
    // starts `column` half-width columns further right (the report header is indented by
    // 23 spaces).
    //
    // pdftotext puts the top of a word at its baseline less the ascent of its font, as the
    // font describes it in the PDF. The printed line is drawn with its baseline one ascent
    // of that same font below the print position, so the word's top is where the line
    // starts; a line drawn with its baseline at the print position would come out a whole
    // ascent (about 4 mm) too high.
    static void expectMargins(const PdfPage& page, const QString& firstText, int column) {
        EXPECT_NEAR(page.width, 210.0, 0.5);
        EXPECT_NEAR(page.height, 297.0, 0.5);
        const PdfWord* first = firstWord(page);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->text, firstText);
        EXPECT_NEAR(first->top, 25.0, kTolerance);
        EXPECT_NEAR(first->left, 20.0 + column * kReportFontSize / 2, kTolerance);
    }
};

TEST_F(ReportPrintTest, PrintedLinesCarryTheReportWordsInOrder) {
    const QString report = reportOf(34);
    const QString pdf = print(QStringLiteral("report.pdf"), report);

    const std::vector<QStringList> printed = lineWords(pdfText(pdf, true));

    const std::vector<QStringList> expected = lineWords(report);
    ASSERT_EQ(expected.size(), 18u);
    EXPECT_EQ(expected.front(), QStringList{QStringLiteral("电流值")});
    EXPECT_EQ(printed, expected);
}

TEST_F(ReportPrintTest, LinesStartAtTheLeftMarginOneLineSpacingApart) {
    const QString pdf = print(QStringLiteral("report.pdf"), reportOf(34));

    const std::vector<PdfPage> pages = pdfWordBoxes(pdf);
    ASSERT_EQ(pages.size(), 1u);
    const PdfPage& page = pages.front();
    expectMargins(page, QStringLiteral("电流值"), 23);

    for (int row = 1; row <= 17; ++row) {
        SCOPED_TRACE(row);
        const QString label = QStringLiteral("NO.:%1").arg(row, 2, 10, QLatin1Char('0'));
        const PdfWord* left = findWord(page, label);
        ASSERT_NE(left, nullptr);
        EXPECT_NEAR(left->left, 20.0, kTolerance);
        EXPECT_NEAR(left->top, 25.0 + row * kReportLineSpacing, kTolerance);
    }
}

// The face gives every Latin character one column and every Chinese character two, so each
// word of a row starts as many columns from the left margin as characters precede it in the
// report's line, and the header's three characters take six columns.
TEST_F(ReportPrintTest, WordsStandAtTheirCharacterColumns) {
    const QString report = reportOf(34);
    const QString pdf = print(QStringLiteral("report.pdf"), report);
    const std::vector<PdfPage> pages = pdfWordBoxes(pdf);
    ASSERT_EQ(pages.size(), 1u);
    const PdfPage& page = pages.front();

    const PdfWord* header = findWord(page, QStringLiteral("电流值"));
    ASSERT_NE(header, nullptr);
    const double column = (header->left - 20.0) / 23.0;
    EXPECT_GT(column, 1.0);
    EXPECT_NEAR(header->right - header->left, 6 * column, 0.2);

    static const QRegularExpression word(QStringLiteral("\\S+"));
    const QStringList lines = report.split(QStringLiteral("\r\n"));
    for (int row = 1; row <= 17; ++row) {
        SCOPED_TRACE(lines[row].toStdString());
        const double top = 25.0 + row * kReportLineSpacing;
        std::vector<PdfWord> printed;
        std::copy_if(page.words.begin(), page.words.end(), std::back_inserter(printed),
                     [&](const PdfWord& w) { return std::abs(w.top - top) < kTolerance; });
        std::sort(printed.begin(), printed.end(),
                  [](const PdfWord& a, const PdfWord& b) { return a.left < b.left; });
        std::size_t i = 0;
        for (const QRegularExpressionMatch& m : word.globalMatch(lines[row])) {
            ASSERT_LT(i, printed.size());
            EXPECT_EQ(printed[i].text, m.captured());
            EXPECT_NEAR(printed[i].left, 20.0 + m.capturedStart() * column, 0.2);
            ++i;
        }
        EXPECT_EQ(i, printed.size());
    }
}

TEST_F(ReportPrintTest, LongReportContinuesOnFurtherPagesAtTheSameMargins) {
    const QString report = reportOf(201, 0); // every slot: 101 rows
    const QString pdf = print(QStringLiteral("long.pdf"), report);

    const std::vector<PdfPage> pages = pdfWordBoxes(pdf);
    ASSERT_GE(pages.size(), 2u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        const PdfPage& page = pages[i];
        ASSERT_FALSE(page.words.empty());
        const PdfWord* first = firstWord(page);
        ASSERT_NE(first, nullptr);
        expectMargins(page, i == 0 ? QStringLiteral("电流值") : first->text, i == 0 ? 23 : 0);
        if (i > 0) {
            EXPECT_TRUE(first->text.startsWith(QStringLiteral("NO.:")));
        }
        // Nothing reaches into the bottom margin.
        for (const PdfWord& word : page.words)
            EXPECT_LE(word.bottom, 297.0 - 25.0) << word.text.toStdString();
    }

    const std::vector<QStringList> printed = lineWords(pdfText(pdf, true));
    EXPECT_EQ(printed, lineWords(report));
}

// Each call is a document of its own, set up the same way whatever the printer held before.
TEST_F(ReportPrintTest, EveryPrintIsOneDocumentStandingAtTheMargins) {
    struct Case {
        const char* name;
        std::function<void(QPrinter&)> before;  // done to the printer before the set-up
        std::function<void(QPrinter&)> between; // done after the set-up, as a dialog might
        QString text;
        QString firstText;
        int firstColumn;
    };
    const Case cases[] = {
        {"report after a download", {}, {}, reportOf(3), QStringLiteral("电流值"), 23},
        {"header line alone", {}, {}, kReportHeaderLine.toString(), QStringLiteral("电流值"), 23},
        {"letter paper and wide margins before the set-up",
         [](QPrinter& p) {
             p.setPageSize(QPageSize(QPageSize::Letter));
             p.setPageMargins(QMarginsF(30, 30, 30, 30), QPageLayout::Millimeter);
             p.setPageOrientation(QPageLayout::Landscape);
         },
         {},
         reportOf(3),
         QStringLiteral("电流值"),
         23},
        {"full page chosen after the set-up",
         {},
         [](QPrinter& p) { p.setFullPage(true); },
         reportOf(3),
         QStringLiteral("电流值"),
         23},
        {"text without a header",
         {},
         {},
         QStringLiteral("NO.:07 x\r\n"),
         QStringLiteral("NO.:07"),
         0},
    };
    int document = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before)
            c.before(printer);
        ASSERT_TRUE(prepareReportPrinter(printer).ok());
        if (c.between)
            c.between(printer);
        const QString pdf = print(QStringLiteral("document%1.pdf").arg(++document), c.text, false);

        const std::vector<PdfPage> pages = pdfWordBoxes(pdf);
        ASSERT_EQ(pages.size(), 1u);
        expectMargins(pages.front(), c.firstText, c.firstColumn);
        EXPECT_EQ(lineWords(pdfText(pdf, true)), lineWords(c.text));
    }
}

TEST_F(ReportPrintTest, PrinterThatCannotStartReportsWhy) {
    printer.setOutputFileName(dir.filePath(QStringLiteral("missing/report.pdf")));
    ASSERT_TRUE(prepareReportPrinter(printer).ok());

    const Result<> result = printReport(printer, reportOf(3));

    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.error().isEmpty());
}

} // namespace
