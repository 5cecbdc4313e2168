/*
 * Sends a run's errors to the window's error dialog; notices go through line() first, then a
 * notice dialog.
 */
#include "run/window_messages.h"

#include "dialogs/dialogs.h"
#include "ui/main_window.h"

void WindowMessages::error(const QString& title, const QString& text) {
    window_.dialogs().showError(&window_, title, text);
}

void WindowMessages::notice(const QString& title, const QString& text) {
    line(text);
    window_.dialogs().showNotice(&window_, title, text);
}
