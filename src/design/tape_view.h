#pragma once

#include "rgba.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

class QPainter;

namespace quillet {

// One strip of sticky tape: a translucent, softly striped band whose short ends
// are torn, lying at an angle. The tear comes from the seed alone, so a strip
// tears the same way on every redraw and on both people's computers when the
// seed comes from something both share.
class TapeView {
public:
    // The standard strip, for callers that place or scale one.
    static constexpr QSizeF size{74, 22};
    static constexpr double thickness = 22;
    // The deepest a torn end bites into the strip.
    static constexpr double maxTear = 3.2;

    struct Tint {
        Rgba color;
        double opacity = 0;
        bool operator==(const Tint &) const = default;
    };

    // The outline of a strip: straight long edges, torn short ends.
    struct Torn {
        std::uint64_t seed = 0;

        // How far end point `key` lies inside the short side: 0 ≤ depth < 3.2.
        static double depth(std::uint64_t seed, std::uint64_t key);
        // The sixteen corner points in path order: top-left, top-right, down
        // the right end, bottom-left, up the left end.
        std::array<QPointF, 16> points(const QRectF &rect) const;
        QPainterPath path(const QRectF &rect) const;
    };

    TapeView(QString style, double angle, std::uint64_t seed, double length);

    static Tint tint(QStringView style);

    const QString &style() const { return m_style; }
    double angle() const { return m_angle; }
    std::uint64_t seed() const { return m_seed; }
    double length() const { return m_length; }

    // The unrotated strip, centred on the origin.
    QRectF stripRect() const;

    // Paints the strip centred on `centre`, turned by its angle (clockwise, in
    // degrees) about that point, with its soft shadow.
    void paint(QPainter &painter, const QPointF &centre) const;

private:
    QString m_style;
    double m_angle;
    std::uint64_t m_seed;
    double m_length;
};

} // namespace quillet
