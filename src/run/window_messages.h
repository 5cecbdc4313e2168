#pragma once

#include "run/messages.h"

class MainWindow;

// A run's messages in the window's message boxes, through its dialogs seam: errors wait for
// the user, notices do not hold the window up.
class WindowMessages : public Messages {
public:
    explicit WindowMessages(MainWindow& window) : window_(window) {}

    void error(const QString& title, const QString& text) override;
    void notice(const QString& title, const QString& text) override;

private:
    MainWindow& window_;
};
