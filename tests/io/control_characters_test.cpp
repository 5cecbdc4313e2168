/*
 * Checks that checkFieldText refuses control characters in a field, where a Name may hold none and
 * a Text may hold only tab, CR and LF. Each case runs one text through both kinds and expects
 * either no error or a message that names the first refused character's code point and ends with
 * that kind's rule.
 */
#include "io/control_characters.h"

#include "common/printers.h"

#include <gtest/gtest.h>

namespace {

TEST(ControlCharacters, ANameHoldsNoneAndATextOnlyTabAndLineEnds) {
    struct Case {
        const char* name;
        QString text;
        const char* asName; // the failure as a name, or empty
        const char* asText; // the failure as a text, or empty
    };
    // The cases cover the C0 range (NUL, tab, ESC), DEL at U+007F and the C1 range (U+009B).
    // U+00A0, the first code point after C1, passes both kinds.
    const Case cases[] = {
        {"plain", "DB1-C3 Küche 配电箱", "", ""},
        {"an escape sequence", "Tab\there\x1b[2J", "x holds the control character U+0009",
         "x holds the control character U+001B"},
        {"a NUL", QString(QChar(0)) + u'A', "x holds the control character U+0000",
         "x holds the control character U+0000"},
        {"tab, CR and LF", "a\tb\r\nc", "x holds the control character U+0009", ""},
        {"DEL", "a\x7f", "x holds the control character U+007F",
         "x holds the control character U+007F"},
        {"a C1 code", QStringLiteral("a\u009b2J"), "x holds the control character U+009B",
         "x holds the control character U+009B"},
        {"just above C1", QStringLiteral("\u00a0"), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<> name = checkFieldText(QStringLiteral("x"), c.text, FieldKind::Name);
        const Result<> text = checkFieldText(QStringLiteral("x"), c.text, FieldKind::Text);
        // An empty expectation means success, and the error is then compared with an empty
        // QString. Otherwise the kind's rule is appended to the expected message.
        EXPECT_EQ(name.error(),
                  *c.asName ? QString::fromUtf8(c.asName) + ", and may hold none" : QString());
        EXPECT_EQ(text.error(),
                  *c.asText ? QString::fromUtf8(c.asText) + ", and may hold none but tab, CR and LF"
                            : QString());
    }
}

} // namespace
