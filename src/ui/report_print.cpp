#include "ui/report_print.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QStringList>

namespace {

// The report's lines. The line end after the last line starts no line of its own, and blank
// lines at the end are not printed, so they never open a page that stays empty.
QStringList reportLines(const QString& reportText) {
    QString text = reportText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The printable area in the painter's device coordinates. With the usual margins the
// painter's origin is the top-left corner of the area inside them; on a full-page printer
// it is the corner of the sheet, and the area is where the page rectangle lies on it.
QRectF printableArea(const QPrinter& printer) {
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    return printer.fullPage() ? page : QRectF(QPointF(0, 0), page.size());
}

// Maps report units onto device pixels as the page set-up says.
class ReportScale {
public:
    ReportScale(const QRectF& area, const ReportPageSetup& setup)
        : area_(area), setup_(setup), sx_(area.width() / setup.scaleWidth),
          sy_(area.height() / setup.scaleHeight) {}

    QPointF toDevice(double x, double y) const {
        return {area_.left() + (x - setup_.scaleLeft) * sx_,
                area_.top() + (y - setup_.scaleTop) * sy_};
    }
    double verticalPixels(double units) const { return units * sy_; }

private:
    QRectF area_;
    ReportPageSetup setup_;
    double sx_;
    double sy_;
};

// The report face at its size in report units. A pixel size is set rather than a point
// size: the painter draws in device pixels, and a point size would be scaled by the
// printer's resolution.
QFont reportFont(const ReportScale& scale) {
    QFont font(kReportFontFamily.toString());
    font.setStyleHint(QFont::Monospace);
    font.setKerning(false);
    font.setPixelSize(qMax(1, qRound(scale.verticalPixels(kReportFontSize))));
    return font;
}

} // namespace

Result<> prepareReportPrinter(QPrinter& printer) {
    const ReportPageSetup& setup = kReportPageSetup;
    if (!printer.setPageSize(QPageSize(setup.paperSize)))
        return Failure{QStringLiteral("The printer does not take A4 paper.")};
    if (!printer.setPageOrientation(QPageLayout::Portrait))
        return Failure{QStringLiteral("The printer does not print in portrait orientation.")};
    printer.setFullPage(false);
    const QPageLayout layout = printer.pageLayout();
    if (!printer.setPageMargins(layout.minimumMargins(), layout.units()))
        return Failure{QStringLiteral("The printer does not accept its own minimum margins.")};
    return {};
}

Result<> printReport(QPrinter& printer, const QString& reportText) {
    const ReportPageSetup& setup = kReportPageSetup;
    const QStringList lines = reportLines(reportText);

    QPainter painter;
    if (!painter.begin(&printer))
        return Failure{QStringLiteral("The printer could not start the print document.")};

    const ReportScale scale(printableArea(printer), setup);
    const QFont font = reportFont(scale);
    painter.setFont(font);
    // The print position is the top of a line; text is drawn on its baseline, one ascent
    // lower.
    const double ascent = QFontMetricsF(font, &printer).ascent();
    const double bottom = setup.scaleTop + setup.scaleHeight - kReportBottomMargin;

    double x = setup.currentX;
    double y = setup.currentY;
    int linesOnPage = 0;
    for (const QString& line : lines) {
        if (linesOnPage > 0 && y + kReportLineSpacing > bottom) {
            if (!printer.newPage()) {
                painter.end();
                return Failure{QStringLiteral("The printer could not start a new page.")};
            }
            x = 0.0;
            y = 0.0;
            linesOnPage = 0;
        }
        if (!line.isEmpty())
            painter.drawText(scale.toDevice(x, y) + QPointF(0.0, ascent), line);
        x = 0.0;
        y += kReportLineSpacing;
        ++linesOnPage;
    }

    if (!painter.end() || printer.printerState() == QPrinter::Error)
        return Failure{QStringLiteral("The printer could not finish the print document.")};
    return {};
}
