#pragma once

#include <QString>
#include <QStringList>

class QPrinter;
class QWidget;

// The dialogs that Save and Print open. The window reaches them only through this
// interface, so that tests can answer them without a modal dialog ever waiting.
class ReportDialogs {
public:
    virtual ~ReportDialogs() = default;

    // Asks for the file to save the report in, offering `suggested`, with the filter
    // entries `filters` and the entry `selectedFilter` chosen. Returns the chosen path,
    // or an empty string when the user cancels.
    virtual QString saveFileName(QWidget* parent, const QString& suggested,
                                 const QStringList& filters, const QString& selectedFilter) = 0;

    // Asks for the file to log readings to, as saveFileName does. An existing log is
    // continued rather than replaced, so the dialog does not ask whether to replace it.
    virtual QString logFileName(QWidget* parent, const QString& suggested,
                                const QStringList& filters, const QString& selectedFilter) {
        return saveFileName(parent, suggested, filters, selectedFilter);
    }

    // Lets the user choose and set up the printer; false when the user cancels.
    virtual bool setUpPrinter(QWidget* parent, QPrinter& printer) = 0;

    // Tells the user that something failed.
    virtual void showError(QWidget* parent, const QString& title, const QString& text) = 0;

    // Tells the user something without waiting for an answer: the window goes on working
    // while the message shows.
    virtual void showNotice(QWidget* parent, const QString& title, const QString& text) = 0;
};

// The platform's own dialogs: QFileDialog, QPrintDialog and QMessageBox.
class PlatformDialogs : public ReportDialogs {
public:
    QString saveFileName(QWidget* parent, const QString& suggested, const QStringList& filters,
                         const QString& selectedFilter) override;
    QString logFileName(QWidget* parent, const QString& suggested, const QStringList& filters,
                        const QString& selectedFilter) override;
    bool setUpPrinter(QWidget* parent, QPrinter& printer) override;
    void showError(QWidget* parent, const QString& title, const QString& text) override;
    void showNotice(QWidget* parent, const QString& title, const QString& text) override;
};

// For a run without a window: messages go to standard error, and no file or printer is
// ever chosen.
class ConsoleDialogs : public ReportDialogs {
public:
    QString saveFileName(QWidget* parent, const QString& suggested, const QStringList& filters,
                         const QString& selectedFilter) override;
    bool setUpPrinter(QWidget* parent, QPrinter& printer) override;
    void showError(QWidget* parent, const QString& title, const QString& text) override;
    void showNotice(QWidget* parent, const QString& title, const QString& text) override;
};
