#pragma once

#include <QString>

// Where a run tells the user what happened: standard error without a window, the window's
// message boxes with one.
class Messages {
public:
    virtual ~Messages() = default;

    // Something failed.
    virtual void error(const QString& title, const QString& text) = 0;
    // Something worth knowing, told without holding the program up: on standard error, and
    // with a window in it as well.
    virtual void notice(const QString& title, const QString& text) = 0;
    // A line for the terminal or the script that started the program (a warning, what was
    // saved, the summary): on standard error, with a window or without.
    virtual void line(const QString& text);
};

// Messages on standard error, one line each: "galvora: text".
class ConsoleMessages : public Messages {
public:
    void error(const QString& title, const QString& text) override;
    void notice(const QString& title, const QString& text) override;
};
