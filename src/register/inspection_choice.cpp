/*
 * Reads the text a user gives for --report into an InspectionChoice, setting error instead when
 * the text names no inspection.
 */
#include "register/inspection_choice.h"

#include <QRegularExpression>

InspectionChoice parseInspectionChoice(const QString& text) {
    // At most 18 digits, so every match fits a qint64 and toLongLong() cannot overflow.
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,18}$"));
    static const QLatin1StringView latest("latest");
    static const QLatin1StringView ofSite("latest:");
    const QString which = text.trimmed();
    InspectionChoice choice;
    if (number.match(which).hasMatch()) {
        choice.number = which.toLongLong();
    } else if (which == latest) {
        choice.kind = InspectionChoice::Kind::Latest;
    } else if (which.startsWith(ofSite)) {
        // The match is case-sensitive, as is the exact "latest" before it. A site name of blanks
        // only, as in "latest: ", is an error.
        choice.kind = InspectionChoice::Kind::LatestOfSite;
        choice.site = which.mid(ofSite.size()).trimmed();
        if (choice.site.isEmpty())
            choice.error = QStringLiteral("latest: names no site: give latest:SITE with the "
                                          "site's name");
    } else {
        choice.error = QStringLiteral("%1 names no inspection: give its number, latest, or "
                                      "latest:SITE")
                           .arg(which);
    }
    return choice;
}
