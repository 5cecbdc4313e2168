// The window as a user sees it, grabbed offscreen in each view after a scripted series of
// replies, and kept as golden images: the 829 x 636 window, the segments to the pixel, the
// captions, the curve and the listed records.

#include "meter/timing.h"

#include "common/frames.h"
#include "common/window_fixture.h"
#include "golden.h"

#include <QCoreApplication>
#include <QImage>

namespace {

class GoldenViews : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        load();
        window->show();
    }

    void expectView(const char* name) {
        QCoreApplication::processEvents();
        const QImage shot = window->grab().toImage();
        EXPECT_EQ(window->frameGeometry().size(), QSize(829, 636));
        expectGoldenImage(QLatin1String(name) + QLatin1String(".png"), shot);
    }
};

TEST_F(GoldenViews, TheCurrentViewAtStartAndWithReadings) {
    expectView("current-start");
    deliver(linkAnswer(0x5A));
    advance(kPeriod); // the lamp lights green
    deliver(readingFrame(1234, 0x6A));
    expectView("current-negative-dc");
    deliver(readingFrame(10000, 0x21));
    expectView("current-overload");
    deliver(readingFrame(5, 0x13));
    expectView("current-three-decimals");
}

TEST_F(GoldenViews, TheCurveWithSamplesAndAGap) {
    deliver(linkAnswer(0x5A));
    window->showCurve();
    for (int n = 0; n < 30; ++n) {
        const int value = n == 12 ? 10000 : 500 + 37 * n;
        deliver(readingFrame(value, n < 20 ? 0x22 : 0x6A));
    }
    expectView("curve");
}

TEST_F(GoldenViews, TheRecordListOnItsFirstAndSecondPage) {
    deliver(linkAnswer(0x5A));
    window->showHistory();
    QByteArray stream;
    for (int n = 0; n <= 60; ++n) {
        if (n != 6)
            stream += recordFrame(n, n * 113, n % 3 == 0 ? 0x62 : n % 3 == 1 ? 0x19 : 0x21);
    }
    deliver(stream + endOfRecords());
    expectView("history-page-1");
    records().showNextPage();
    expectView("history-page-2");
}

} // namespace
