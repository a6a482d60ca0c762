/*
 * Draws a miniature of a window design from its finish colours, rows and columns. Painting works
 * from back to front: the frame paint fills the whole shape, the sky gradient covers the glass,
 * and the bars go over both before the edges are stroked. The glass rectangle is the common
 * reference for sky and bars, which keeps them aligned at whatever size is given. Frame and bar
 * widths come from the shell tokens, not from the design's own measures.
 */
#include "window_swatch.h"

#include "gui_color.h"
#include "tokens.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>

namespace quillet {

// Keeps its own copy, so the caller's design need not outlive the swatch.
WindowSwatch::WindowSwatch(const DS::Window::Style &style) : m_style(style) {}

QRectF WindowSwatch::glassRect(const QSizeF &size)
{
    const double f = DS::Shell::swatchFrame;
    return QRectF(QPointF(0, 0), size).adjusted(f, f, -f, -f);
}

QPainterPath WindowSwatch::barsPath(const DS::Window::Style &style, const QSizeF &size)
{
    const double w = size.width(), h = size.height();
    const double bar = DS::Shell::swatchBar;
    const QRectF glass = glassRect(size);
    QPainterPath bars;
    // Bars cross each other: the crossings must stay painted.
    bars.setFillRule(Qt::WindingFill);
    // The meeting stile is wider than the bars: a bar of 2 gives 3.2, reaching 1.6 to each side of
    // the centre.
    const double stile = 1.6 * bar;
    bars.addRect(w / 2 - stile / 2, 0, stile, h);
    for (double row : style.rows)
        bars.addRect(0, glass.top() + row * glass.height() - bar / 2, w, bar);
    if (style.columns > 1) {
        // Each half is divided separately. Glass 80 wide with two columns gives panes of 20, so
        // the bars are centred 20 from the left edge and 20 right of the centre.
        const double pane = (glass.width() / 2) / style.columns;
        for (int i = 1; i < style.columns; ++i)
            bars.addRect(glass.left() + i * pane - bar / 2, 0, bar, h);
        for (int i = 1; i < style.columns; ++i)
            bars.addRect(glass.center().x() + i * pane - bar / 2, 0, bar, h);
    }
    return bars;
}

void WindowSwatch::paint(QPainter &painter, const QRectF &rect) const
{
    const auto colours = DS::Window::palette(m_style.finish);
    const QColor paint = toQColor(colours[0]);
    const QColor shade = toQColor(colours[1]);
    const QSizeF size = rect.size();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on the swatch starts at (0, 0), the coordinates glassRect and barsPath work in.
    painter.translate(rect.topLeft());
    QPainterPath frame;
    frame.addRoundedRect(QRectF(QPointF(0, 0), size), DS::Shell::swatchCorner, DS::Shell::swatchCorner);

    painter.save();
    // The bars run to the swatch's edges and would otherwise show square ends outside the rounded
    // corners.
    painter.setClipPath(frame);
    painter.fillPath(frame, paint);
    const QRectF glass = glassRect(size);
    QLinearGradient sky(glass.topLeft(), glass.bottomLeft());
    sky.setColorAt(0, toQColor(DS::Window::waitingSkyTop));
    sky.setColorAt(1, toQColor(DS::Window::waitingSkyBottom));
    painter.fillRect(glass, sky);
    painter.fillPath(barsPath(m_style, size), paint);
    QColor glassEdge = shade;
    glassEdge.setAlphaF(0.55f);
    painter.setPen(QPen(glassEdge, 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(glass);
    // Drops the clip before the outline is drawn; with it, the outer half of the stroke would be
    // cut away.
    painter.restore();

    QColor outline = shade;
    outline.setAlphaF(0.7f);
    painter.setPen(QPen(outline, 0.75));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(frame);
    painter.restore();
}

} // namespace quillet
