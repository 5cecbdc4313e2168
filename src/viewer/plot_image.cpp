/*
 * Renders a QCustomPlot into the bytes of an image file held in memory. imageFormatFor picks the
 * format by suffix, and plotImage draws a PNG as a pixmap and a PDF or SVG as vectors through
 * drawVectors. Writing to disk is left to the caller.
 */
#include "viewer/plot_image.h"

#include "viewer/qcustomplot_header.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPageSize>
#include <QPdfWriter>
#include <QSvgGenerator>

namespace {

// Draws the plot with a painter meant for a vector device.
bool drawVectors(QCustomPlot& plot, QPaintDevice& device, const QSize& size) {
    // Vectorized mode with no caching keeps the plot from being painted as cached pixmaps; end()
    // is returned so a failed finish counts as not drawn.
    QCPPainter painter;
    if (!painter.begin(&device))
        return false;
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    plot.toPainter(&painter, size.width(), size.height());
    return painter.end();
}

} // namespace

std::optional<ImageFormat> imageFormatFor(const QString& path) {
    // The suffix after the last dot, lowercased: "Run.PNG" gives Png, and a name without a suffix
    // gives nothing.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"png")
        return ImageFormat::Png;
    if (suffix == u"pdf")
        return ImageFormat::Pdf;
    if (suffix == u"svg")
        return ImageFormat::Svg;
    return std::nullopt;
}

QByteArray plotImage(QCustomPlot& plot, ImageFormat format, const QSize& size,
                     const QString& title) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bool drawn = false;
    switch (format) {
    case ImageFormat::Png:
        drawn = plot.toPixmap(size.width(), size.height()).save(&buffer, "PNG");
        break;
    case ImageFormat::Pdf: {
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("Galvora"));
        writer.setTitle(title);
        // One point per pixel of the plot, on a page just its size.
        writer.setResolution(72);
        // A 1600x900 plot gives a page 1600 by 900 points; ExactMatch keeps QPageSize from taking
        // a nearby standard size instead.
        writer.setPageSize(
            QPageSize(QSizeF(size), QPageSize::Point, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF());
        drawn = drawVectors(plot, writer, size);
        break;
    }
    case ImageFormat::Svg: {
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(size);
        // A view box of the same size makes one SVG unit one pixel of the plot.
        generator.setViewBox(QRect(QPoint(), size));
        generator.setTitle(title);
        generator.setDescription(QStringLiteral("Drawn by Galvora"));
        drawn = drawVectors(plot, generator, size);
        break;
    }
    }
    // If any step of the drawing failed, the partly filled buffer is dropped.
    return drawn ? bytes : QByteArray();
}
