// galvora-bare-window: the yardstick of the start-up measurement. A bare Qt Widgets + Charts
// window of the main window's size that uses the CJK face the main window uses ("宋体",
// substituted by Noto Sans Mono CJK SC): a caption in that face above an empty chart titled
// in it. It does nothing of Galvora's and links only Qt Widgets and Qt Charts. Run by
// `galvora-e2e-bench startup`, it prints the same line as the galvora child once its window has
// been exposed and painted, then ends.

#include "start_up_child.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QFont>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int, char** argv) {
    const qint64 mainNs = startup::monotonicNs();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int appArgc = 1;
    QApplication app(appArgc, argv);
    const qint64 appNs = startup::monotonicNs();

    startup::ExposeWatch watch;
    app.installEventFilter(&watch);
    const QString cjkFace = QStringLiteral("宋体");
    QFont::insertSubstitution(cjkFace, QStringLiteral("Noto Sans Mono CJK SC"));

    QWidget window;
    window.resize(829, 636);
    auto* layout = new QVBoxLayout(&window);
    auto* caption = new QLabel(QStringLiteral("电流值  12.34 mA AC"), &window);
    QFont captionFont(cjkFace);
    captionFont.setPointSizeF(9);
    caption->setFont(captionFont);
    layout->addWidget(caption);
    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setTitleFont(captionFont);
    chart->setTitle(QStringLiteral("电流 (A)"));
    layout->addWidget(new QChartView(chart, &window));
    const qint64 windowNs = startup::monotonicNs();
    window.show();
    const qint64 showNs = startup::monotonicNs();

    return startup::execUntilShown(
        app, watch, {{"main", mainNs}, {"app", appNs}, {"window", windowNs}, {"show", showNs}});
}
