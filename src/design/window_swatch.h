#pragma once

#include "window_style.h"

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace quillet {

// The small preview of a window design the editor offers: painted frame,
// waiting-sky glass, glazing bars, meeting stile.
class WindowSwatch {
public:
    explicit WindowSwatch(const DS::Window::Style &style);

    const DS::Window::Style &style() const { return m_style; }

    // The glass: the swatch inset by the frame on every side.
    static QRectF glassRect(const QSizeF &size);
    // Meeting stile, horizontal bars and (for more than one column) the
    // vertical bars of each sash, in swatch coordinates.
    static QPainterPath barsPath(const DS::Window::Style &style, const QSizeF &size);

    // Paints the swatch into `rect` (normally DS::Shell::swatchSize).
    void paint(QPainter &painter, const QRectF &rect) const;

private:
    DS::Window::Style m_style;
};

} // namespace quillet
