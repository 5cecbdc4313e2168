/*
 * Escapes control characters in text and prints it as a single line on standard error, prefixed
 * with the program name.
 */
#include "app/console_text.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// Control characters written as C writes them; any other as \xNN.
constexpr std::pair<char16_t, const char*> kNamedControls[] = {
    {u'\0', "\\0"}, {u'\t', "\\t"}, {u'\n', "\\n"}, {u'\r', "\\r"}};

// Counts C0 controls below 0x20, DEL and the C1 range up to 0x9f.
bool isControl(char16_t code) { return code < 0x20 || (code >= 0x7f && code <= 0x9f); }

} // namespace

QString escapedControls(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (!isControl(code)) {
            escaped += c;
            continue;
        }
        // A control with no C-style name falls through to \x with two lowercase hex digits, so
        // U+001B becomes \x1b.
        const auto named = std::find_if(std::begin(kNamedControls), std::end(kNamedControls),
                                        [code](const auto& entry) { return entry.first == code; });
        escaped += named != std::end(kNamedControls)
                       ? QLatin1String(named->second)
                       : QStringLiteral("\\x%1").arg(int(code), 2, 16, QLatin1Char('0'));
    }
    return escaped;
}

void printMessage(const QString& text) {
    const QByteArray line =
        (QStringLiteral("galvora: ") + escapedControls(text) + u'\n').toLocal8Bit();
    // Writes the whole encoded line, newline included, in one call.
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}
