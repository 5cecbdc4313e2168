#pragma once

#include <QString>
#include <QtGlobal>

// Which saved inspection --report names: its number, `latest` (the latest of the register),
// or `latest:SITE` (the latest of that site).
struct InspectionChoice {
    enum class Kind { Number, Latest, LatestOfSite };
    Kind kind = Kind::Number;
    qint64 number = 0; // with Kind::Number
    QString site;      // with Kind::LatestOfSite, without blanks around it
    QString error;     // why the text names no inspection; empty when it does
};

// The inspection the text names; the text is taken as the user typed it, blanks around it
// allowed.
InspectionChoice parseInspectionChoice(const QString& text);
