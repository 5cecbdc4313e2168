/*
 * Turns report text into GBK bytes with CR LF line ends and writes them with writeWholeFile. An
 * encoding failure becomes a Failure before any file is touched.
 */
#include "records/report_file.h"

#include "records/record_text.h"

#include <QStringEncoder>

namespace {

// The text with every line end as CR LF, then one more CR LF, so the file ends with an empty
// line.
QString withCrLfLineEnds(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 16 + 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A CR followed by an LF counts as one line end, so "a\r\nb" gives a, CR LF, b, CR LF
        // rather than two breaks.
        if (c == u'\r') {
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            out += kLineEnd;
        } else if (c == u'\n') {
            out += kLineEnd;
        } else {
            out += c;
        }
    }
    out += kLineEnd;
    return out;
}

} // namespace

std::optional<QByteArray> reportFileBytes(const QString& reportText) {
    QStringEncoder gbk("GBK", QStringConverter::Flag::Stateless);
    if (!gbk.isValid())
        return std::nullopt;
    QByteArray bytes = gbk.encode(withCrLfLineEnds(reportText));
    // A character that GBK cannot represent sets hasError, and then the whole save is refused.
    if (gbk.hasError())
        return std::nullopt;
    return bytes;
}

Result<> saveReport(const QString& path, const QString& reportText) {
    const std::optional<QByteArray> bytes = reportFileBytes(reportText);
    if (!bytes)
        return Failure{QStringLiteral("The report cannot be written in code page 936 (GBK).")};
    return writeWholeFile(path, *bytes);
}
