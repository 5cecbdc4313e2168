/*
 * Starts and stops the reading log for Form1 and keeps the window title naming where the log goes.
 * Each change shows an error through CommonDialog1 and returns whether it worked.
 */
#include "log/reading_log.h"
#include "records/report_dialogs.h"
#include "ui/form1.h"

#include <QFileInfo>

namespace {

const QString kCaption = QStringLiteral("Galvora");

} // namespace

bool Form1::StartLogging(const QString& path) {
    QString error;
    const bool started = readingLog->open(path, &error);
    // A log started while the meter answers says so first, so that it reads on its own.
    if (started && state.linkUp)
        readingLog->logLinkChange(true);
    // The title is refreshed before any error is shown, so it already matches the log's real
    // state, open or not, while the message is on screen.
    ShowLoggingCaption();
    if (!started)
        CommonDialog1->showError(this, QStringLiteral("Logging"), error);
    return started;
}

bool Form1::StopLogging() {
    const QString error = readingLog->close();
    ShowLoggingCaption();
    if (!error.isEmpty())
        CommonDialog1->showError(this, QStringLiteral("Logging"), error);
    return error.isEmpty();
}

void Form1::ShowLoggingCaption() {
    if (!readingLog->isOpen()) {
        setWindowTitle(kCaption);
        return;
    }
    const QString name = readingLog->toStandardOutput() ? QStringLiteral("standard output")
                                                        : QFileInfo(readingLog->path()).fileName();
    setWindowTitle(kCaption + QStringLiteral(" — logging to ") + name);
}
