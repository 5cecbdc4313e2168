#pragma once

#include "ui/segment_layout.h"

#include <QString>
#include <QWidget>

#include <array>
#include <optional>

class QLabel;

// The meter's display: four seven-segment digits with their decimal points, the minus bar,
// the AC/DC mark and the unit. It paints the digits, the points and the bar itself from a
// reading, in the window's text colour on the button colour, at the places and sizes of
// the meter's display (in twips, from the top left of the panel it fills).
class SegmentDisplay : public QWidget {
    Q_OBJECT

public:
    explicit SegmentDisplay(QWidget* parent = nullptr);

    // Shows a reading: digits, point, minus bar, AC/DC and unit. A reading above the range
    // leaves the digits as they were, and one that names no unit leaves the unit (see
    // readingLayout()).
    void setReading(const Reading& reading);
    // Shows one symbol (0..12) at one position (0..3); anything else changes nothing.
    void showSymbol(int position, int symbol);
    // Lit segments, points and the minus bar are drawn red while the alarm is on (the
    // reading shown fails its limit), in the text colour otherwise.
    void setAlarm(bool on);
    bool alarm() const { return alarm_; }

    // What the display shows: the lit segments of a position (kSegmentA and the others),
    // the lit decimal point, the minus bar, the mode and the unit.
    quint8 litSegments(int position) const;
    std::optional<int> litPoint() const { return litPoint_; }
    bool minusShown() const { return minus_; }
    QString modeText() const;
    QString unitText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<quint8, kDigitPositions> segments_{};
    std::optional<int> litPoint_;
    bool minus_ = false;
    bool alarm_ = false;
    QLabel* modeLabel_;
    QLabel* unitLabel_;
};
