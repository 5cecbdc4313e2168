#include "app/messages.h"

#include <cstdio>

void ConsoleMessages::error(const QString&, const QString& text) {
    std::fprintf(stderr, "galvora: %s\n", qPrintable(text.simplified()));
}

void ConsoleMessages::notice(const QString& title, const QString& text) { error(title, text); }
