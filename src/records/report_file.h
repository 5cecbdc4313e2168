#pragma once

#include "io/file_save.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The saved report: a plain text file holding the report text and one more line end, in
// code page 936 (GBK) without a byte-order mark. Every line ends in CR LF.

// The bytes of the report file for this report text, or nothing when code page 936 is not
// available or cannot represent a character of the text. Line ends of any form (CR LF, LF
// or CR alone, as a plain-text box hands its lines back) are written as CR LF.
std::optional<QByteArray> reportFileBytes(const QString& reportText);

// Writes the report file at path through writeWholeFile: a file of that name is replaced,
// and a failure leaves no partial file and an existing file as it was; a pipe or a device
// is written into.
Result<> saveReport(const QString& path, const QString& reportText);
