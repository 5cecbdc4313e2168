#pragma once

#include "io/result.h"

#include <QString>
#include <QStringView>

// Control characters in what a user gives: the C0 codes (NUL and tab included), DEL and the
// C1 codes. Stored, they would reach every terminal and file that shows the field later, so
// a field takes only those its kind may hold.

// A name (a point id, a site's name, the inspector, the instrument) is one line, shown in
// lists and on terminals: it holds no control character. A text (a description, a location,
// a note) may run over lines and line up with tabs: tab, CR and LF, and no other.
enum class FieldKind { Name, Text };

bool isControlCharacter(char16_t code);

// Whether a field of that kind may hold the text; a failure names the field as given
// ("the site name") and the first character it may not hold: "the site name holds the
// control character U+001B, and may hold none".
Result<> checkFieldText(const QString& field, QStringView text, FieldKind kind);
