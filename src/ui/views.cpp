#include "chart/chart_control.h"
#include "ui/controls.h"
#include "ui/form1.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

void Form1::HidePanels() {
    Frame5->hide();
    Picture1->hide();
    Frame6->hide();
    MSChart1->setVisible(false);
    state.chartReady = false;
    Text2->hide();
    // Copy takes the reading only where it is shown; elsewhere the key copies whatever
    // the focused control has selected.
    copyReadingAction_->setEnabled(false);
}

void Form1::Command1_Click() {
    HidePanels();
    Command4->setEnabled(false);
    Command5->setEnabled(false);
    Command6->setEnabled(false);
    state.pollHold = true;
    Label4->hide();
    Label5->hide();
    Frame5->show();
    copyReadingAction_->setEnabled(true);
    placeTwips(Frame5, 360, 1080, 8895, 6495);
    // The display shows 0 with the flags of the latest reading until the next one comes.
    ShowReading(state.startReading);
}
