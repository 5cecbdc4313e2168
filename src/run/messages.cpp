/*
 * Console errors drop the title and are simplified, so a text with several lines prints as one.
 */
#include "run/messages.h"

#include "cli/console_text.h"

void Messages::line(const QString& text) { printMessage(text); }

void ConsoleMessages::error(const QString&, const QString& text) {
    printMessage(text.simplified());
}

void ConsoleMessages::notice(const QString&, const QString& text) { line(text); }
