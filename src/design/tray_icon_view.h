#pragma once

#include "widget_icon.h"

#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace quillet {

// One tray picture, drawn from its SVG resource at DS::TrayIcon::rendered
// points square. Hosts add hover and press scales, opacities and captions.
class TrayIconView {
public:
    explicit TrayIconView(WidgetIcon icon) : m_icon(icon) {}

    WidgetIcon icon() const { return m_icon; }
    QString accessibleName() const { return accessibilityLabel(m_icon); }

    // The resource path of an icon's picture.
    static QString resourcePath(WidgetIcon icon);

    // Paints the picture centred in `rect`, stretched to `rendered` × `rendered`
    // whatever the size it was drawn at. Returns false (drawing nothing, and
    // logging once) when the picture is missing.
    bool paint(QPainter &painter, const QRectF &rect) const;

    // The picture alone on a transparent square of `rendered` points at
    // `scale` pixels per point (null when the picture is missing).
    QImage render(double scale) const;

private:
    WidgetIcon m_icon;
};

} // namespace quillet
