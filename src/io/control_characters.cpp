/*
 * Checks text a user typed for C0, DEL and C1 control characters, accepting tab, CR and LF in free
 * text and nothing in names; a refusal names the field and the first character found, as a U+
 * code.
 */
#include "io/control_characters.h"

#include <algorithm>

bool isControlCharacter(char16_t code) { return code < 0x20 || (code >= 0x7f && code <= 0x9f); }

Result<> checkFieldText(const QString& field, QStringView text, FieldKind kind) {
    const auto refused = [kind](QChar c) {
        const char16_t code = c.unicode();
        if (!isControlCharacter(code))
            return false;
        // A name refuses every control character; a text refuses all but tab, CR and LF.
        return kind == FieldKind::Name || (code != u'\t' && code != u'\r' && code != u'\n');
    };
    const auto found = std::find_if(text.begin(), text.end(), refused);
    if (found == text.end())
        return {};
    // Only the first refused character is reported, with at least four hex digits: ESC gives
    // U+001B.
    const QString code = QStringLiteral("U+") +
                         QString::number(found->unicode(), 16).toUpper().rightJustified(4, u'0');
    return Failure{kind == FieldKind::Name
                       ? QStringLiteral("%1 holds the control character %2, and may hold none")
                             .arg(field, code)
                       : QStringLiteral("%1 holds the control character %2, and may hold none "
                                        "but tab, CR and LF")
                             .arg(field, code)};
}
