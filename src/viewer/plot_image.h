#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>

class QCustomPlot;

enum class ImageFormat { Png, Pdf, Svg };

// The format a file name asks for by its suffix (.png, .pdf, .svg, in any case).
std::optional<ImageFormat> imageFormatFor(const QString& path);

// The plot as it shows now, drawn at `size` into the bytes of an image file: a PNG of that
// many pixels, or a PDF or SVG page of that many points, drawn as vectors. Empty when the
// image could not be made.
QByteArray plotImage(QCustomPlot& plot, ImageFormat format, const QSize& size,
                     const QString& title = {});
