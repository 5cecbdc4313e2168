/*
 * Lays out an inspection's report once for a given paged device, then paints it one page after
 * another. ReportLayout builds header bands (the title and four label-and-value rows) that repeat
 * on every page, and body bands (the column header, one row per result, the closing lines), each
 * made of Paragraph cells wrapped to their widths. paginate turns the body bands into Placed line
 * ranges per page, and paintPage draws the header, those ranges and the footer. The layout reads
 * the device's size and resolution when it is built, so the device is set to A4 portrait with 15
 * mm margins first; the public functions then paint to a PDF held in memory or to a printer.
 */
#include "inspections/inspection_report.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTextLayout>

#include <array>
#include <memory>
#include <vector>

namespace {

constexpr double kMarginMm = 15.0;
// A plain sans face; Chinese text in names and addresses falls back to the CJK face. (The
// proportional Noto Sans CJK loses its digits' text in a PDF: a reader copies them as
// nothing.)
const QString kReportFace = QStringLiteral("DejaVu Sans");
constexpr double kBodyPoints = 8.0;
constexpr double kTitlePoints = 14.0;
constexpr double kCellPaddingMm = 1.0;
constexpr double kGapMm = 4.0;
// Becomes the PDF writer's resolution; mm() converts through the device's logical DPI, so lengths
// given in millimetres come out the same whatever this value is.
constexpr double kPdfResolution = 300;

// Shown in any cell or field that has no value: a missing verdict, limit, date, inspector and so
// on.
const QString kNone = QStringLiteral("—");

// The table's columns and their shares of the page's width.
struct Column {
    const char* title;
    double share;
};
// The shares add up to 1.00 (0.11 + 0.19 + 0.11 + 0.11 + 0.14 + 0.13 + 0.08 + 0.13), so the eight
// columns span exactly the page's width; raising one share means lowering another, or the table
// runs past the right edge.
constexpr std::array<Column, 8> kColumns = {{
    {"Point", 0.11},
    {"Description", 0.19},
    {"Location", 0.11},
    {"Source", 0.11},
    {"Reading", 0.14},
    {"Limit", 0.13},
    {"Verdict", 0.08},
    {"Note", 0.13},
}};

// No verdict gives the dash; any verdict other than Pass prints FAIL.
QString verdictWord(std::optional<Verdict> verdict) {
    if (!verdict)
        return kNone;
    return *verdict == Verdict::Pass ? QStringLiteral("PASS") : QStringLiteral("FAIL");
}

// The limit for people: "9 mA", or "9 mA (rcd30)" for a limit given by its RCD.
QString limitCellText(const InspectionResult& result) {
    const std::optional<ReadingLimit> limit = resultLimit(result);
    // A result from which resultLimit derives no limit shows the dash, whatever text it was given.
    if (!limit)
        return kNone;
    const QString text = limitText(*limit);
    const QString given = result.limit.trimmed();
    // The test runs on the trimmed text and ignores case, so " RCD30" counts as well and is shown
    // trimmed; a limit given as a plain amount shows only the limitText form.
    return given.startsWith(QLatin1String("rcd"), Qt::CaseInsensitive)
               ? QStringLiteral("%1 (%2)").arg(text, given)
               : text;
}

// Text of nothing but spaces counts as empty, but a non-empty text is returned untrimmed.
QString orNone(const QString& text) { return text.trimmed().isEmpty() ? kNone : text; }

// An invalid date, including a default-constructed QDate, gives the dash; any valid date prints in
// ISO form, year-month-day.
QString dateText(const QDate& date) { return date.isValid() ? date.toString(Qt::ISODate) : kNone; }

// The calibration due date, and whether it had passed on the day of the inspection.
QString calibrationText(const Inspection& inspection) {
    const QString date = dateText(inspection.calibrationDue);
    // The suffix depends on calibrationOverdue alone and is added to whatever dateText returned.
    return calibrationOverdue(inspection) ? QStringLiteral("%1 (calibration overdue)").arg(date)
                                          : date;
}

// A piece of text laid out in a width, line by line.
class Paragraph {
public:
    // QTextLayout breaks a line at QChar::LineSeparator but not at '\n', so the newlines are
    // swapped for it; this is how the signature blocks get their blank line.
    Paragraph(const QString& text, const QFont& font, QPaintDevice* device, double width)
        : layout_(std::make_unique<QTextLayout>(QString(text).replace(u'\n', QChar::LineSeparator),
                                                font, device)) {
        QTextOption option;
        // Breaking anywhere when no word boundary is left lets a word wider than the cell, such as
        // a long id, wrap inside the cell instead of spilling into the next one.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout_->setTextOption(option);
        layout_->beginLayout();
        // Every line gets the full width; createLine returns an invalid line once the text is used
        // up, which ends the loop.
        for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine())
            line.setLineWidth(width);
        layout_->endLayout();
    }

    int lineCount() const { return layout_->lineCount(); }

    // Draws lines [first, first + count) with the top of the first at `top`, each
    // `lineHeight` below the one before.
    void draw(QPainter& painter, double left, double top, int first, int count,
              double lineHeight) const {
        // The bound on lineCount lets callers ask for more lines than a cell has: in a tall row a
        // short cell draws only its own lines, and a first past its end draws nothing.
        for (int i = first; i < first + count && i < lineCount(); ++i) {
            const QTextLine line = layout_->lineAt(i);
            // Subtracting line.y() moves each line from its laid-out place to its slot, so the
            // part of a paragraph after a page break starts at `top`, not at its offset in the
            // whole paragraph.
            line.draw(&painter, QPointF(left, top + (i - first) * lineHeight - line.y()));
        }
    }

private:
    std::unique_ptr<QTextLayout> layout_;
};

// left already includes the cell padding. text is a shared_ptr because Paragraph owns a unique_ptr
// and cannot be copied, while Bands are copied into header_, columnHeader_ and bodyBands_.
struct Cell {
    double left = 0;
    std::shared_ptr<Paragraph> text;
};

// A horizontal band of the page: one or more cells side by side, as many lines high as its
// tallest cell. A band that is not kept together may be split between pages at a line.
struct Band {
    std::vector<Cell> cells;
    int lines = 0;
    double lineHeight = 0;
    // keepTogether moves the band whole to the next page rather than splitting it; tableRow brings
    // the repeated column header and the repeated point id; ruleBelow draws a gray line under the
    // band's last line.
    bool keepTogether = false;
    bool tableRow = false;
    bool ruleBelow = false;
    double spaceAbove = 0;

    // For example, a spaceAbove of 2 mm and three lines of 4 mm give 14 mm.
    double height(int lineCount) const { return spaceAbove + lineCount * lineHeight; }
};

// Where a part of a band lies on a page.
struct Placed {
    // Index into bodyBands_; index 0 is always the column header, which paginate places again at
    // the top of every page that continues the table.
    std::size_t band;
    int firstLine;
    int lineCount;
    double top;
};

class ReportLayout {
public:
    // Everything is laid out here, once, so the device's size and resolution must already reflect
    // the page setup; device_ is held by reference, so the layout must not outlive the device.
    ReportLayout(QPagedPaintDevice& device, const Inspection& inspection)
        : device_(device), mm_(device.logicalDpiY() / 25.4), width_(device.width()),
          height_(device.height()) {
        body_ = QFont(kReportFace);
        body_.setPointSizeF(kBodyPoints);
        bold_ = body_;
        bold_.setBold(true);
        QFont title = body_;
        title.setPointSizeF(kTitlePoints);
        title.setBold(true);
        // A single line height serves both weights, so a bold failed row keeps the same spacing as
        // the rows around it; only the title band uses the larger spacing of its own font.
        lineHeight_ = std::max(QFontMetricsF(body_, &device_).lineSpacing(),
                               QFontMetricsF(bold_, &device_).lineSpacing());

        header_.push_back(textBand(QStringLiteral("Leakage current inspection"), title,
                                   QFontMetricsF(title, &device_).lineSpacing()));
        addHeaderFields(inspection);
        addTable(inspection);
        addClosing(inspection);
        paginate();
    }

    int pageCount() const { return int(pages_.size()); }

    // The header bands are drawn from the top of each page with no offset per page; page must lie
    // in [0, pageCount()).
    void paintPage(QPainter& painter, int page) const {
        double top = 0;
        for (const Band& band : header_) {
            top += band.spaceAbove;
            paintBand(painter, band, 0, band.lines, top);
            top += band.lines * band.lineHeight;
        }
        for (const Placed& placed : pages_[std::size_t(page)])
            paintBand(painter, bodyBands_[placed.band], placed.firstLine, placed.lineCount,
                      placed.top);
        painter.setFont(body_);
        const QString foot = QStringLiteral("Page %1 of %2").arg(page + 1).arg(pageCount());
        // The footer takes the page's last line; paginate keeps every body band above it through
        // bodyBottom.
        painter.drawText(QRectF(0, height_ - lineHeight_, width_, lineHeight_),
                         Qt::AlignHCenter | Qt::AlignBottom, foot);
    }

private:
    // mm_ is device units per millimetre: on a 300 dpi device one millimetre is 300 / 25.4, about
    // 11.8 units, so the 4 mm gap is about 47.
    double mm(double millimetres) const { return millimetres * mm_; }

    std::shared_ptr<Paragraph> paragraph(const QString& text, const QFont& font,
                                         double width) const {
        return std::make_shared<Paragraph>(text, font, &device_, width);
    }

    Band textBand(const QString& text, const QFont& font, double lineHeight) const {
        Band band;
        band.cells.push_back({0, paragraph(text, font, width_)});
        // An empty text still takes one line, so a blank band keeps its height.
        band.lines = std::max(1, band.cells.back().text->lineCount());
        band.lineHeight = lineHeight;
        return band;
    }

    // Cells side by side at the given lefts and widths.
    Band rowBand(const QStringList& texts, const std::vector<double>& lefts,
                 const std::vector<double>& widths, const QFont& font) const {
        Band band;
        band.lineHeight = lineHeight_;
        band.lines = 1;
        for (qsizetype c = 0; c < texts.size(); ++c) {
            // Padding is taken on both sides: a 28 mm column with 1 mm of padding wraps its text
            // at 26 mm, starting 1 mm in.
            const double padding = mm(kCellPaddingMm);
            Cell cell{lefts[std::size_t(c)] + padding,
                      paragraph(texts[c], font, widths[std::size_t(c)] - 2 * padding)};
            // The row is as many lines high as its tallest cell.
            band.lines = std::max(band.lines, cell.text->lineCount());
            band.cells.push_back(cell);
        }
        return band;
    }

    void addHeaderFields(const Inspection& inspection) {
        // Two columns of label and value.
        const double half = width_ / 2;
        const double label = mm(28);
        const std::vector<double> lefts = {0, label, half, half + label};
        const std::vector<double> widths = {label, half - label, label, half - label};
        // An id of zero or less means the inspection has not been saved yet.
        const QString number = inspection.id > 0 ? QString::number(inspection.id)
                                                 : QStringLiteral("not saved in the register");
        const std::array<QStringList, 4> rows = {{
            {QStringLiteral("Site"), inspection.site.name, QStringLiteral("Inspection"), number},
            {QStringLiteral("Address"), orNone(inspection.site.address), QStringLiteral("Date"),
             dateText(inspection.date)},
            {QStringLiteral("Client"), orNone(inspection.site.client), QStringLiteral("Inspector"),
             orNone(inspection.inspector)},
            {QStringLiteral("Instrument"), orNone(inspection.instrument),
             QStringLiteral("Calibration due"), calibrationText(inspection)},
        }};
        // rowBand lays out all four cells in the body font; the two label cells are then laid out
        // again in bold over the column's full width, while keeping the left position that rowBand
        // gave them.
        for (const QStringList& row : rows) {
            Band band = rowBand(row, lefts, widths, body_);
            band.cells[0].text = paragraph(row[0], bold_, widths[0]);
            band.cells[2].text = paragraph(row[2], bold_, widths[2]);
            header_.push_back(band);
        }
        // header_[0] is the title, so this space falls between the title and the first row of
        // fields.
        header_[1].spaceAbove = mm(2);
    }

    void addTable(const Inspection& inspection) {
        std::vector<double> lefts;
        std::vector<double> widths;
        double left = 0;
        QStringList titles;
        // Each column starts at the running sum of the widths before it: Point at 0, Description
        // at 0.11 of the width, Location at 0.30 of the width.
        for (const Column& column : kColumns) {
            lefts.push_back(left);
            widths.push_back(column.share * width_);
            left += column.share * width_;
            titles.append(QString::fromLatin1(column.title));
        }
        columnHeader_ = rowBand(titles, lefts, widths, bold_);
        columnHeader_.ruleBelow = true;
        columnHeader_.keepTogether = true;
        columnHeader_.spaceAbove = mm(kGapMm);
        // The column header must stay bodyBands_[0], because paginate repeats it by that index; it
        // is also kept in columnHeader_ so that its height can be measured.
        bodyBands_.push_back(columnHeader_);

        for (const InspectionResult& result : inspection.results) {
            const TestPoint* point = findPoint(inspection, result.pointId);
            const std::optional<Verdict> verdict = resultVerdict(result);
            // A point id that matches no test point leaves the description and location empty, not
            // the dash.
            const QStringList texts = {
                orNone(result.pointId),
                point ? point->description : QString(),
                point ? point->location : QString(),
                resultSourceText(result),
                resultReadingText(result),
                limitCellText(result),
                verdictWord(verdict),
                result.note,
            };
            // A failed row stands out.
            Band row = rowBand(texts, lefts, widths, verdict == Verdict::Fail ? bold_ : body_);
            row.tableRow = true;
            row.ruleBelow = true;
            row.spaceAbove = mm(0.8);
            bodyBands_.push_back(row);
        }
    }

    void addClosing(const Inspection& inspection) {
        // keep defaults to false, so only the signature blocks and the last line are moved whole.
        const auto add = [&](const QString& text, const QFont& font, double spaceAbove,
                             bool keep = false) {
            Band band = textBand(text, font, lineHeight_);
            band.spaceAbove = spaceAbove;
            band.keepTogether = keep;
            bodyBands_.push_back(band);
        };
        const InspectionCounts counts = countResults(inspection);
        add(countsText(counts), bold_, mm(kGapMm));
        // Shown only when some result has no test point.
        if (counts.withoutPoint > 0)
            add(QStringLiteral("%1 of the results were given no test point.")
                    .arg(counts.withoutPoint),
                body_, 0);
        if (!inspection.note.trimmed().isEmpty())
            add(QStringLiteral("Note: ") + inspection.note, body_, mm(2));

        const QStringList missing = pointsNotTested(inspection);
        // The section appears only when there is a plan; with a plan and nothing missing, it says
        // "none".
        if (!inspection.plan.isEmpty()) {
            add(missing.isEmpty() ? QStringLiteral("Points not tested: none")
                                  : QStringLiteral("Points not tested (%1):").arg(missing.size()),
                bold_, mm(kGapMm));
            for (const QString& id : missing) {
                const TestPoint* point = findPoint(inspection, id);
                QStringList parts = {id};
                if (point && !point->description.isEmpty())
                    parts.append(point->description);
                if (point && !point->location.isEmpty())
                    parts.append(point->location);
                add(parts.join(QStringLiteral(", ")), body_, 0);
            }
        }

        // Signature and date lines, each kept on one page.
        const QString rule = QStringLiteral("Signature ______________________________    "
                                            "Date ____________________");
        // The "\n\n" gives an empty line, so each signature block is at least three lines high
        // and, being kept together, moves whole to the next page when it does not fit.
        add(QStringLiteral("Inspector: %1\n\n%2").arg(orNone(inspection.inspector), rule), body_,
            mm(3 * kGapMm), true);
        add(QStringLiteral("Client: %1\n\n%2").arg(orNone(inspection.site.client), rule), body_,
            mm(3 * kGapMm), true);
        add(QStringLiteral("Made with Galvora %1").arg(QStringLiteral(GALVORA_VERSION)), body_,
            mm(3 * kGapMm), true);
    }

    // Places the bands on pages, in order. A band goes whole onto the page where it fits,
    // else onto the next; only a band taller than a whole page, and not kept together, is
    // split at a line. A page that continues the table starts with its column header, and
    // the first band of every page sits one gap under the page's header.
    void paginate() {
        // Every page's body starts below the full header, spaceAbove included, because the header
        // repeats on each page.
        double bodyTop = 0;
        for (const Band& band : header_)
            bodyTop += band.height(band.lines);
        // The bottom of the body leaves room for the footer line and one gap above it.
        const double bodyBottom = height_ - lineHeight_ - mm(kGapMm);
        double top = bodyTop;
        bool onlyDecoration = true; // nothing but the header so far on this page
        const auto newPage = [&] {
            pages_.emplace_back();
            top = bodyTop;
            onlyDecoration = true;
        };
        newPage();
        for (std::size_t b = 0; b < bodyBands_.size(); ++b) {
            const Band& band = bodyBands_[b];
            int first = 0;
            while (first < band.lines) {
                // A table row that opens a page gets the column header first, placed by its index
                // 0; top then moves past it, so the row itself uses its own spaceAbove rather than
                // the opening gap.
                if (pages_.back().empty() && band.tableRow) {
                    pages_.back().push_back(
                        {0, 0, columnHeader_.lines, top + columnHeader_.spaceAbove});
                    top += columnHeader_.height(columnHeader_.lines);
                }
                // What comes first on a page sits the same gap under the header as the
                // table does on the first.
                const double space = pages_.back().empty() ? mm(kGapMm) : band.spaceAbove;
                // fits may be zero or negative on a nearly full page; the int cast rounds toward
                // zero.
                const int fits = int((bodyBottom - top - space) / band.lineHeight);
                const int remaining = band.lines - first;
                // The room that an empty page offers this band: below the repeated column header
                // for a table row, else below the opening gap.
                const double pageRoom =
                    bodyBottom - bodyTop -
                    (band.tableRow ? columnHeader_.height(columnHeader_.lines) : mm(kGapMm));
                const bool tallerThanPage = remaining * band.lineHeight > pageRoom;
                // The band moves to a new page when its rest does not fit, unless the page holds
                // only the header; it moves if it is kept together, would fit on an empty page, or
                // has no line of room here. For example, a 5-line row with 3 lines of room that
                // fits an empty page moves whole, while a note longer than a page is split.
                if (remaining > fits && !onlyDecoration &&
                    (band.keepTogether || !tallerThanPage || fits < 1)) {
                    newPage();
                    continue;
                }
                // At least one line is placed, so first always advances and the loop ends; on a
                // page holding only the header, this places a line even when none fits.
                const int count = std::max(1, std::min(fits, remaining));
                pages_.back().push_back({b, first, count, top + space});
                top += space + count * band.lineHeight;
                onlyDecoration = false;
                first += count;
                // A band that was split goes on from the top of a fresh page.
                if (first < band.lines)
                    newPage();
            }
        }
    }

    void paintBand(QPainter& painter, const Band& band, int first, int count, double top) const {
        for (std::size_t c = 0; c < band.cells.size(); ++c) {
            // A row that runs on over a page names its point again at the top of the next.
            const int from = band.tableRow && c == 0 ? 0 : first;
            band.cells[c].text->draw(painter, band.cells[c].left, top, from, count,
                                     band.lineHeight);
        }
        // The rule goes only under the part that holds the band's last line.
        if (band.ruleBelow && first + count >= band.lines) {
            painter.save();
            painter.setPen(QPen(Qt::gray, mm(0.15)));
            const double y = top + count * band.lineHeight;
            painter.drawLine(QPointF(0, y), QPointF(width_, y));
            painter.restore();
        }
    }

    QPagedPaintDevice& device_;
    double mm_;
    double width_;
    double height_;
    QFont body_;
    QFont bold_;
    double lineHeight_ = 0;
    std::vector<Band> header_;
    Band columnHeader_;
    std::vector<Band> bodyBands_;
    std::vector<std::vector<Placed>> pages_;
};

} // namespace

QString inspectionReportTitle(const Inspection& inspection) {
    const QString number = inspection.id > 0 ? QStringLiteral("Inspection %1").arg(inspection.id)
                                             : QStringLiteral("Inspection");
    return QStringLiteral("%1, %2, %3")
        .arg(number, inspection.site.name, dateText(inspection.date));
}

Result<> prepareInspectionReport(QPagedPaintDevice& device) {
    // The first setting that the device refuses stops the setup with a message naming it, and the
    // settings after it are not tried.
    if (!device.setPageSize(QPageSize(QPageSize::A4)))
        return Failure{QStringLiteral("The printer does not take A4 paper.")};
    if (!device.setPageOrientation(QPageLayout::Portrait))
        return Failure{QStringLiteral("The printer does not print in portrait orientation.")};
    if (!device.setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                               QPageLayout::Millimeter))
        return Failure{QStringLiteral("The printer does not take margins of 15 mm.")};
    return {};
}

Result<> paintInspectionReport(QPagedPaintDevice& device, const Inspection& inspection) {
    QPainter painter;
    if (!painter.begin(&device))
        return Failure{QStringLiteral("The report could not be started.")};
    const ReportLayout layout(device, inspection);
    for (int page = 0; page < layout.pageCount(); ++page) {
        // The painter already stands on page one; newPage comes only between pages, and when it
        // fails the painter is ended before returning, so the device is not left mid-document.
        if (page > 0 && !device.newPage()) {
            painter.end();
            return Failure{QStringLiteral("A new page could not be started.")};
        }
        layout.paintPage(painter, page);
    }
    if (!painter.end())
        return Failure{QStringLiteral("The report could not be finished.")};
    return {};
}

std::optional<QByteArray> inspectionReportPdf(const Inspection& inspection) {
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(int(kPdfResolution));
        writer.setTitle(inspectionReportTitle(inspection));
        writer.setCreator(QStringLiteral("Galvora %1").arg(QStringLiteral(GALVORA_VERSION)));
        // A failure loses its message here; the caller gets only an empty result.
        if (!prepareInspectionReport(writer).ok() ||
            !paintInspectionReport(writer, inspection).ok())
            return std::nullopt;
    }
    return pdf;
}

Result<> printInspectionReport(QPrinter& printer, const Inspection& inspection) {
    printer.setDocName(inspectionReportTitle(inspection));
    const Result<> result = paintInspectionReport(printer, inspection);
    // A painter that ended without error does not show that the printer finished, so its Error
    // state is checked as well.
    if (result.ok() && printer.printerState() == QPrinter::Error)
        return Failure{QStringLiteral("The printer could not finish the print document.")};
    return result;
}
