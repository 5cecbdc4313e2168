#pragma once

#include "io/result.h"

#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <QStringView>

class QPrinter;

// The printed report: the report text on A4, one line of text per line of the report, with a
// left margin of 20 mm and a top margin of 25 mm on every page.

// The page set-up, in the order it is made. The printable area is mapped onto scaleWidth x
// scaleHeight report units whose top-left corner is (scaleLeft, scaleTop), so that the
// origin lies 20 units right of its left edge and 25 below its top edge; on a sheet whose
// printable area is the whole A4 page a unit is a millimetre. Printing starts at
// (currentX, currentY).
struct ReportPageSetup {
    QPageSize::PageSizeId paperSize = QPageSize::A4;
    QPageLayout::Unit scaleMode = QPageLayout::Millimeter; // unit of the sizes below
    double scaleLeft = -20.0;
    double scaleTop = -25.0;
    double scaleWidth = 210.0;
    double scaleHeight = 297.0;
    double currentX = 0.0;
    double currentY = 0.0;
};
inline constexpr ReportPageSetup kReportPageSetup{};

// The report is set in a face whose Latin letters are half-width and whose Chinese
// characters take exactly two columns, so its columns line up. Sizes are in report units:
// 3.5 is about 10 points on A4, and the lines lie 5 units apart (about 1.4 times the size,
// the face's own line height). A line that would reach past 25 units above the bottom of the
// printable area goes onto the next page, which starts again at the origin.
inline constexpr QStringView kReportFontFamily = u"Noto Sans Mono CJK SC";
inline constexpr double kReportFontSize = 3.5;
inline constexpr double kReportLineSpacing = 5.0;
inline constexpr double kReportBottomMargin = 25.0;

// Makes the page set-up on the printer: A4 portrait, and margins no wider than the printer
// needs, so that the painter reaches the whole printable area (on a PDF, the whole sheet).
// Called before the print dialog, which may still change them.
Result<> prepareReportPrinter(QPrinter& printer);

// Prints the report text as one print document: each line (lines end in CR LF, LF or CR)
// starts again at x = 0, one line below the previous one, and a report longer than a page
// continues on further pages.
Result<> printReport(QPrinter& printer, const QString& reportText);
