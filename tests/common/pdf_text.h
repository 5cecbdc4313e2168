#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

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
