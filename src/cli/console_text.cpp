#include "cli/console_text.h"

#include "io/control_characters.h"
#include "io/csv.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Control characters written as C writes them; any other as \xNN.
constexpr std::pair<char16_t, const char*> kNamedControls[] = {
    {u'\0', "\\0"}, {u'\t', "\\t"}, {u'\n', "\\n"}, {u'\r', "\\r"}};

} // namespace

QString escapedControls(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (!isControlCharacter(code)) {
            escaped += c;
            continue;
        }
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
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

bool standardOutputIsTerminal() {
#ifdef Q_OS_WIN
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(fileno(stdout)) != 0;
#endif
}

QByteArray csvForTerminal(const QByteArray& csv) {
    const QString text = QString::fromUtf8(csv);
    QString shown;
    shown.reserve(text.size());
    // Outside quotes a CR LF ends a row; inside them, as any other control character, it is
    // the field's. A doubled quote inside quotes leaves them and comes back at once.
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"')
            quoted = !quoted;
        if (!quoted && c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            shown += kCsvLineEnd;
            ++i;
            continue;
        }
        if (isControlCharacter(c.unicode()))
            shown += escapedControls(QString(c));
        else
            shown += c;
    }
    return shown.toUtf8();
}
