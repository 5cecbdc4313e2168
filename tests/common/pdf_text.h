#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <vector>

#include <gtest/gtest.h>

// What poppler's tools read from a real PDF file.

inline QString popplerOutput(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << tool.toStdString() << ' ' << arguments.join(u' ').toStdString()
                      << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of every page, in reading order, each page ending in a form feed; with `layout`,
// in the physical layout of the page, so that a row of a table is one line.
inline QString pdfText(const QString& pdf, bool layout = false) {
    QStringList arguments = {pdf, QStringLiteral("-")};
    if (layout)
        arguments.prepend(QStringLiteral("-layout"));
    return popplerOutput(QStringLiteral("pdftotext"), arguments);
}

// The text of each page.
inline QStringList pdfPages(const QString& pdf, bool layout = false) {
    QStringList pages = pdfText(pdf, layout).split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// The document's title, as pdfinfo reads it.
inline QString pdfTitle(const QString& pdf) {
    for (const QString& line : popplerOutput(QStringLiteral("pdfinfo"), {pdf}).split(u'\n')) {
        if (line.startsWith(QLatin1String("Title:")))
            return line.mid(6).trimmed();
    }
    return {};
}

// The rows of a report's table, each as its point and its verdict ("DB1-C3 FAIL"), in the
// order the pages show them: a row is the line that starts with its point and ends with its
// verdict.
inline QStringList pdfVerdictRows(const QString& pdf) {
    static const QRegularExpression row(QStringLiteral("^ *(\\S+) .* (PASS|FAIL|—) *$"),
                                        QRegularExpression::MultilineOption);
    QStringList rows;
    for (const QRegularExpressionMatch& m : row.globalMatch(pdfText(pdf, true)))
        rows.append(m.captured(1) + u' ' + m.captured(2));
    return rows;
}

// A word as pdftotext -bbox reports it, in millimetres from the sheet's top-left corner.
struct PdfWord {
    QString text;
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

struct PdfPage {
    double width = 0; // millimetres
    double height = 0;
    std::vector<PdfWord> words; // in reading order
};

inline QString unescapedHtml(QString text) {
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

// Each page with its words and their boxes, as pdftotext -bbox reads them.
inline std::vector<PdfPage> pdfWordBoxes(const QString& pdf) {
    constexpr double kMmPerPoint = 25.4 / 72.0;
    static const QRegularExpression element(QString::fromLatin1(
        R"re(<page width="([\d.]+)" height="([\d.]+)">|)re"
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>)re"));
    std::vector<PdfPage> pages;
    const QString html = popplerOutput(QStringLiteral("pdftotext"),
                                       {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    for (const QRegularExpressionMatch& m : element.globalMatch(html)) {
        if (m.capturedLength(1) > 0) {
            pages.push_back({m.captured(1).toDouble() * kMmPerPoint,
                             m.captured(2).toDouble() * kMmPerPoint,
                             {}});
        } else if (!pages.empty()) {
            pages.back().words.push_back(
                {unescapedHtml(m.captured(7)), m.captured(3).toDouble() * kMmPerPoint,
                 m.captured(4).toDouble() * kMmPerPoint, m.captured(5).toDouble() * kMmPerPoint,
                 m.captured(6).toDouble() * kMmPerPoint});
        }
    }
    return pages;
}
