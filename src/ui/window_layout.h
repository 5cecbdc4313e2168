#pragma once

#include <QRect>

#include <array>

// Where everything on the main window lies. Lengths are designed in twips; at 15 twips per
// logical pixel they map to Qt's device-independent pixels, which Qt scales for high-DPI
// screens. Every length is converted on its own, rounded to the nearest pixel, so that
// controls designed to meet do meet.

inline constexpr int kTwipsPerPixel = 15;

constexpr int twipsToPixels(int twips) {
    return (2 * twips + (twips >= 0 ? kTwipsPerPixel : -kTwipsPerPixel)) / (2 * kTwipsPerPixel);
}

struct TwipsRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    constexpr QRect pixels() const {
        return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width),
                twipsToPixels(height)};
    }
};

// The places on the window, each in its container's coordinates.
enum class Place {
    // The window's outer size, title bar and borders included.
    Window,
    // The view and record buttons, in their box.
    ButtonBox,
    CurrentButton,
    CurveButton,
    HistoryButton,
    DeleteButton,
    SaveButton,
    PrintButton,
    // The status box: the link state with its lamp, the record download's progress.
    StatusBox,
    ConnectLabel,
    LinkStateLabel,
    LinkLamp,
    RecordStatusLabel,
    RecordCountLabel,
    // The content area and its three views.
    ContentArea,
    CurrentPanel,
    TrendChart,
    HistoryPanel,
    // Inside the history panel.
    PageBox,
    NextButton,
    BackButton,
    Count
};

inline constexpr std::array<TwipsRect, std::size_t(Place::Count)> kWindowLayout = {{
    {0, 0, 12435, 9540},     // Window
    {120, 120, 2415, 7455},  // ButtonBox
    {120, 360, 2055, 855},   // CurrentButton
    {120, 1440, 2055, 855},  // CurveButton
    {120, 2520, 2055, 855},  // HistoryButton
    {120, 3600, 2055, 975},  // DeleteButton
    {120, 4800, 2055, 975},  // SaveButton
    {120, 6000, 2055, 975},  // PrintButton
    {120, 7680, 2415, 1215}, // StatusBox
    {240, 240, 855, 255},    // ConnectLabel
    {1200, 240, 615, 255},   // LinkStateLabel
    {1900, 220, 255, 255},   // LinkLamp
    {240, 600, 1935, 255},   // RecordStatusLabel
    // The counter stands on the status line right of "Read....", wide enough for a
    // three-digit count ("Read:200Number", 14 half-width characters of the narrow CJK face)
    // and ending at the box's inner edge.
    {1080, 600, 1290, 255},  // RecordCountLabel
    {2640, 120, 9615, 8775}, // ContentArea
    {360, 1080, 8895, 6495}, // CurrentPanel
    {120, 240, 9375, 8295},  // TrendChart
    {120, 240, 9375, 8295},  // HistoryPanel
    {120, 240, 9135, 7335},  // PageBox
    {5160, 7680, 1215, 495}, // NextButton
    {2040, 7680, 1215, 495}, // BackButton
}};

constexpr QRect placeOf(Place place) { return kWindowLayout[std::size_t(place)].pixels(); }
