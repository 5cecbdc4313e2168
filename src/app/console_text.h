#pragma once

#include <QString>

// Messages on standard error.

// The text as it is shown on a terminal: control characters that a name or a URL may carry
// (a NUL, a line end, an escape) are written escaped, as \0, \n or \x1b, so that they
// neither cut the line short nor act on the terminal.
QString escapedControls(const QString& text);

// Prints "galvora: " and the text, escaped, as one line on standard error.
void printMessage(const QString& text);
