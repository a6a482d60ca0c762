#pragma once

#include <QPointF>
#include <QRectF>

#include <cstddef>

namespace quillet {

// An affine matrix in Qt's QTransform layout (x' = a·x + c·y + tx,
// y' = b·x + d·y + ty), kept here so the core needs no Qt GUI module.
struct AffineMatrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    friend bool operator==(const AffineMatrix &, const AffineMatrix &) = default;
};

// Maps canvas points into a view: view point = canvas point × scale + offset.
class CanvasTransform {
public:
    constexpr CanvasTransform() = default;
    constexpr CanvasTransform(double scale, QPointF offset) : m_scale(scale), m_offset(offset) {}

    static constexpr CanvasTransform identity() { return CanvasTransform(1, QPointF(0, 0)); }

    double scale() const { return m_scale; }
    QPointF offset() const { return m_offset; }

    QPointF viewPoint(QPointF virtualPoint) const;
    // (0, 0) when the scale is not above 0.
    QPointF virtualPoint(QPointF viewPoint) const;
    QRectF viewRect(const QRectF &virtualRect) const;
    // The empty rectangle at (0, 0) when the scale is not above 0.
    QRectF virtualRect(const QRectF &viewRect) const;
    double viewLength(double virtualLength) const;
    // 0 when the scale is not above 0.
    double virtualLength(double viewLength) const;
    AffineMatrix affine() const;
    QRectF canvasRectInView() const;

    // Exact: a scale that is not a number equals nothing.
    friend bool operator==(const CanvasTransform &lhs, const CanvasTransform &rhs)
    {
        return lhs.m_scale == rhs.m_scale && lhs.m_offset.x() == rhs.m_offset.x() &&
               lhs.m_offset.y() == rhs.m_offset.y();
    }

private:
    double m_scale = 1;
    QPointF m_offset{0, 0};
};

size_t qHash(const CanvasTransform &transform, size_t seed);

} // namespace quillet
