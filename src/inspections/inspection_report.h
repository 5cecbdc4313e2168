#pragma once

#include "register/inspection.h"
#include "ui/report_print.h"

#include <QByteArray>
#include <QString>

class QPagedPaintDevice;
class QPrinter;

// The report of an inspection that a client signs: A4 pages laid out once for the device
// they go to, a PDF file or a printer. On every page the header (site, address, client,
// inspector, instrument and its calibration, the date and the inspection's number), the
// table of results (point, description, location, source, reading, limit, verdict, note; a
// failed row in bold with FAIL, the others PASS or — without a verdict) and "Page N of M" at
// the foot. After the table: the counts, the points not tested, signature and date lines for
// the inspector and the client, and a line naming Galvora and its version. Long texts wrap;
// nothing is cut. The text is real text, which a PDF reader can copy.

// The document's title: "Inspection 12, Plant North, 2026-12-13".
QString inspectionReportTitle(const Inspection& inspection);

// Sets the device up for the report: A4 portrait with margins of 15 mm.
Result<> prepareInspectionReport(QPagedPaintDevice& device);

// Paints the report onto a device that prepareInspectionReport() set up (and a print dialog
// may have changed since), one page after the other.
Result<> paintInspectionReport(QPagedPaintDevice& device, const Inspection& inspection);

// The report as the bytes of a PDF file, with its title set; nothing when it cannot be made.
std::optional<QByteArray> inspectionReportPdf(const Inspection& inspection);

// Prints the report on a printer that prepareInspectionReport() set up.
Result<> printInspectionReport(QPrinter& printer, const Inspection& inspection);
