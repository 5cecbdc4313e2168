#pragma once

#include <QByteArray>
#include <QString>

// Messages on standard error, and data on a terminal.

// The text as it is shown on a terminal: control characters that a name or a URL may carry
// (a NUL, a line end, an escape) are written escaped, as \0, \n or \x1b, so that they
// neither cut the line short nor act on the terminal.
QString escapedControls(const QString& text);

// Prints "galvora: " and the text, escaped, as one line on standard error.
void printMessage(const QString& text);

// Whether standard output is a terminal. Data written there is shown escaped (csvForTerminal);
// written to a file or a pipe, it goes out as stored.
bool standardOutputIsTerminal();

// CSV as a terminal shows it: every control character inside its fields escaped as
// escapedControls writes it, so that a field an older register holds can neither act on the
// terminal nor break a row; each row still ends in CR LF.
QByteArray csvForTerminal(const QByteArray& csv);
