#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QPrinter;
class QWidget;

// A file name as the user gave it in a save dialog, with the file type chosen there.
struct FileChoice {
    QString path; // empty when the user cancelled
    QString filter;
};

// The name a file is written under: the name given, with the suffix of the chosen file
// type ("Text (*.txt)") added when it has no suffix of its own. A file type that names no
// single suffix ("All Files (*.*)") adds none.
QString fileNameForFilter(const QString& path, const QString& filter);

// What to do with changes that were not saved, before they would be lost.
enum class UnsavedChanges { Save, Discard, Cancel };

// The dialogs the window opens: file dialogs, the printer dialog and messages. The window
// reaches them only through this interface, so that tests can answer them without a modal
// dialog ever waiting.
//
// The file dialogs never ask whether to replace a file themselves: the window asks, with
// confirmReplace(), once the name the file is written under is known.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Asks for the file to save in, offering `suggested`, with the filter entries
    // `filters` and the entry `selectedFilter` chosen. Returns the name given and the file
    // type chosen; an empty path when the user cancels.
    virtual FileChoice saveFileName(QWidget* parent, const QString& suggested,
                                    const QStringList& filters, const QString& selectedFilter) = 0;

    // Asks for the file to log readings to, as saveFileName does.
    virtual FileChoice logFileName(QWidget* parent, const QString& suggested,
                                   const QStringList& filters, const QString& selectedFilter) {
        return saveFileName(parent, suggested, filters, selectedFilter);
    }

    // Asks for an existing file to open, with the filter entries `filters`; an empty path
    // when the user cancels.
    virtual QString openFileName(QWidget* parent, const QString& title,
                                 const QStringList& filters) = 0;

    // Asks whether the existing file at path may be replaced.
    virtual bool confirmReplace(QWidget* parent, const QString& path) = 0;

    // Asks for a line of text, offering `text`; nothing when the user cancels.
    virtual std::optional<QString> askText(QWidget* parent, const QString& title,
                                           const QString& label, const QString& text) = 0;

    // Asks for one of the items; its index, or nothing when the user cancels.
    virtual std::optional<int> chooseItem(QWidget* parent, const QString& title,
                                          const QString& label, const QStringList& items) = 0;

    // Asks whether changes that were not saved are to be saved first, or thrown away.
    virtual UnsavedChanges askAboutUnsavedChanges(QWidget* parent, const QString& text) = 0;

    // Lets the user choose and set up the printer; false when the user cancels.
    virtual bool setUpPrinter(QWidget* parent, QPrinter& printer) = 0;

    // Tells the user that something failed.
    virtual void showError(QWidget* parent, const QString& title, const QString& text) = 0;

    // Tells the user something without waiting for an answer: the window goes on working
    // while the message shows.
    virtual void showNotice(QWidget* parent, const QString& title, const QString& text) = 0;
};

// Asks for a file to save in: the name it is written under (with the chosen type's suffix
// added), or an empty text when the user cancelled or would not replace the existing file.
// No file is replaced unless the user has said so for the very name it is written under.
QString chooseFileToSave(Dialogs& dialogs, QWidget* parent, const QString& suggested,
                         const QStringList& filters, const QString& selectedFilter);

// The platform's own dialogs: QFileDialog, QPrintDialog and QMessageBox.
class PlatformDialogs : public Dialogs {
public:
    FileChoice saveFileName(QWidget* parent, const QString& suggested, const QStringList& filters,
                            const QString& selectedFilter) override;
    FileChoice logFileName(QWidget* parent, const QString& suggested, const QStringList& filters,
                           const QString& selectedFilter) override;
    QString openFileName(QWidget* parent, const QString& title,
                         const QStringList& filters) override;
    bool confirmReplace(QWidget* parent, const QString& path) override;
    std::optional<QString> askText(QWidget* parent, const QString& title, const QString& label,
                                   const QString& text) override;
    std::optional<int> chooseItem(QWidget* parent, const QString& title, const QString& label,
                                  const QStringList& items) override;
    UnsavedChanges askAboutUnsavedChanges(QWidget* parent, const QString& text) override;
    bool setUpPrinter(QWidget* parent, QPrinter& printer) override;
    void showError(QWidget* parent, const QString& title, const QString& text) override;
    void showNotice(QWidget* parent, const QString& title, const QString& text) override;
};
