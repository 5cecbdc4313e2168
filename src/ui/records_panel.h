#pragma once

#include "ui/frames.h"

class QPushButton;

// The History view: a page of the downloaded records with Next and Back beneath it.
class RecordsPanel : public Frame {
    Q_OBJECT

public:
    explicit RecordsPanel(QWidget* parent = nullptr);

    void setPageText(const QString& text);
    QString pageText() const;
    // The box that lists the page, which has the panel's context menu.
    PageBox* pageBox() const { return pageBox_; }
    QPushButton* nextButton() const { return nextButton_; }
    QPushButton* backButton() const { return backButton_; }

Q_SIGNALS:
    void nextClicked();
    void backClicked();

private:
    PageBox* pageBox_;
    QPushButton* nextButton_;
    QPushButton* backButton_;
};
