#pragma once

#include "core/protocol/sky.h"
#include "design/rgba.h"

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <vector>

class QPainter;

namespace quillet {

// A small hand-printed weather picture for each of the seven skies, designed
// in a 64 × 64 square and scaled to the size asked for. Fills sit slightly
// off their outlines, and every outline is drawn twice, the second time
// fainter and a hair displaced, as if printed by hand.
class SkyGlyph {
public:
    static constexpr double designSide = 64;
    static constexpr double outline = 3.4;
    static constexpr double detail = 2.2;

    struct Fill {
        const QPainterPath *path;
        Rgba color;
    };
    struct Stroke {
        const QPainterPath *path;
        double width;
        Rgba color;
    };

    SkyGlyph(Sky sky, double size);

    Sky sky() const { return m_sky; }
    double size() const { return m_size; }
    // What the glyph shows, in words ("clear", "cloudy", …).
    static QString accessibilityLabel(Sky sky);

    static std::vector<Fill> fills(Sky sky);
    static std::vector<Stroke> strokes(Sky sky);

    // Points of a circular arc (degrees, y downward): one step per 3 degrees
    // or less, at least two steps; steps + 1 points.
    static std::vector<QPointF> arc(QPointF centre, double radius, double from, double to);
    // The crescent moon's outline: the left half of one circle and an arc of
    // a larger one, meeting at (40, 11) and (40, 53).
    static QPainterPath crescentPath(bool closed);

    // Draws into `canvas` scaled by its shorter side / 64 from its top-left
    // corner.
    void paint(QPainter &painter, QSizeF canvas) const;
    // Draws in a size × size square at the painter's origin.
    void paint(QPainter &painter) const { paint(painter, QSizeF(m_size, m_size)); }

private:
    Sky m_sky;
    double m_size;
};

} // namespace quillet
