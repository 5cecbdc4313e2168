#pragma once

#include "dialogs/dialogs.h"

#include <QPrinter>
#include <QStringList>

// Answers the Save and Print dialogs as a test tells it, and remembers what was asked.
class FakeDialogs : public Dialogs {
public:
    // The path Save is given; empty cancels.
    QString fileToChoose;
    // The file type chosen with it; empty keeps the one the dialog offered.
    QString filterToChoose;
    // The answer to "replace the existing file?", and the files it was asked about.
    bool replaceAnswer = true;
    QStringList replaceQuestions;
    // Where Print goes (a PDF file); empty cancels the printer dialog.
    QString pdfToPrint;

    QStringList suggestedNames;
    QStringList offeredFilters;
    QString selectedFilter;
    int printerDialogs = 0;
    QStringList errors;
    QStringList notices;

    FileChoice saveFileName(QWidget*, const QString& suggested, const QStringList& filters,
                            const QString& selected) override {
        suggestedNames.append(suggested);
        offeredFilters = filters;
        selectedFilter = selected;
        return {fileToChoose, filterToChoose.isEmpty() ? selected : filterToChoose};
    }

    // The answer to a question for text; nothing cancels.
    std::optional<QString> textToGive;
    QStringList textQuestions;

    std::optional<QString> askText(QWidget*, const QString& title, const QString&,
                                   const QString&) override {
        textQuestions.append(title);
        return textToGive;
    }

    // The file an open dialog gives; empty cancels.
    QString fileToOpen;
    QStringList openTitles;

    QString openFileName(QWidget*, const QString& title, const QStringList&) override {
        openTitles.append(title);
        return fileToOpen;
    }

    bool confirmReplace(QWidget*, const QString& path) override {
        replaceQuestions.append(path);
        return replaceAnswer;
    }

    // The item a choice gives, by its index; nothing cancels.
    std::optional<int> itemToChoose;
    QStringList offeredItems;

    std::optional<int> chooseItem(QWidget*, const QString&, const QString&,
                                  const QStringList& items) override {
        offeredItems = items;
        return itemToChoose;
    }

    // The answer about changes not saved, and the questions asked.
    UnsavedChanges unsavedAnswer = UnsavedChanges::Cancel;
    QStringList unsavedQuestions;

    UnsavedChanges askAboutUnsavedChanges(QWidget*, const QString& text) override {
        unsavedQuestions.append(text);
        return unsavedAnswer;
    }

    bool setUpPrinter(QWidget*, QPrinter& printer) override {
        ++printerDialogs;
        if (pdfToPrint.isEmpty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfToPrint);
        return true;
    }

    void showError(QWidget*, const QString& title, const QString& text) override {
        errors.append(title + QLatin1String(": ") + text);
    }

    void showNotice(QWidget*, const QString& title, const QString& text) override {
        notices.append(title + QLatin1String(": ") + text);
    }
};
