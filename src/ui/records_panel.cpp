/*
 * Builds the History panel: a page box set in a fixed face and line height, with Next and Back
 * placed at fixed spots taken from the window layout. The buttons' clicks are passed on as the
 * panel's own nextClicked and backClicked signals, and the page text is written and read straight
 * through the box, so the panel keeps no copy of it.
 */
#include "ui/records_panel.h"

#include "ui/window_layout.h"

#include <QPushButton>

namespace {

// A full page (a header, record 0 and 17 rows) fits the box without scrolling at this line
// height.
constexpr int kPageLineHeight = 25;

} // namespace

RecordsPanel::RecordsPanel(QWidget* parent)
    : Frame(QStringLiteral("History"), parent), pageBox_(new PageBox(this)),
      nextButton_(new QPushButton(QStringLiteral("Next"), this)),
      backButton_(new QPushButton(QStringLiteral("Back"), this)) {
    QFont pageFont(QStringLiteral("宋体"));
    pageFont.setPointSizeF(15.75);
    pageBox_->setFont(pageFont);
    pageBox_->setLineHeight(kPageLineHeight);
    pageBox_->setGeometry(placeOf(Place::PageBox));
    nextButton_->setGeometry(placeOf(Place::NextButton));
    backButton_->setGeometry(placeOf(Place::BackButton));
    connect(nextButton_, &QPushButton::clicked, this, &RecordsPanel::nextClicked);
    connect(backButton_, &QPushButton::clicked, this, &RecordsPanel::backClicked);
}

void RecordsPanel::setPageText(const QString& text) { pageBox_->setText(text); }

QString RecordsPanel::pageText() const { return pageBox_->text(); }
