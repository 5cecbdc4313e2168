/*
 * Errors and notices both print only their text on standard error, dropping the title.
 */
#include "app/messages.h"

#include "app/console_text.h"

void ConsoleMessages::error(const QString&, const QString& text) {
    printMessage(text.simplified());
}

void ConsoleMessages::notice(const QString& title, const QString& text) { error(title, text); }
