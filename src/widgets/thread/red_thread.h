#pragma once

#include "core/geometry/canvas_transform.h"
#include "core/support/date.h"
#include "widgets/items/item_face.h"

#include <QImage>
#include <QPainterPath>
#include <QRectF>

#include <optional>
#include <vector>

class QPainter;

namespace quillet {

// The red thread the two people tie across the board: it draws itself from
// the left edge to the right in 2.5 s along a sagging curve, a bow pops up
// near the middle as it completes, the whole fades out from 5.5 s to 6.7 s,
// and then nothing is drawn and nothing runs. Everything follows from the
// tie time, the canvas transform and the time of the frame.
class RedThread {
public:
    static constexpr double drawTime = 2.5;
    static constexpr double bowThreshold = 0.98;
    static constexpr double fadeStart = 5.5;
    static constexpr double fadeLength = 1.2;
    static constexpr double end = fadeStart + fadeLength;
    // The board mounts the thread for this long after the tie.
    static constexpr double mountedFor = 10;
    static constexpr double frameInterval = 1.0 / 60;

    RedThread(Date tiedAt, CanvasTransform transform);

    Date tiedAt() const { return m_tiedAt; }

    // Seconds since the tie; 0 before it or when not a number.
    static double elapsed(Date tiedAt, Date now);
    // 1 − (1 − t)³ of t = elapsed / 2.5, clamped.
    static double progress(double elapsed);
    // 1 until 5.5 s, then down to 0 at 6.7 s.
    static double fade(double elapsed);
    static bool showsBow(double elapsed) { return progress(elapsed) > bowThreshold; }
    // The moment the bow first shows, in seconds after the tie.
    static double bowAppears();
    static bool isFinished(Date tiedAt, Date now);
    // Whether the board shows the thread at all: tied less than 10 s ago.
    static bool isMounted(std::optional<Date> tiedAt, Date now);

    // The curve and the bow in view coordinates.
    static QPainterPath threadPath(const CanvasTransform &transform);
    static QPainterPath bowPath(const CanvasTransform &transform);
    static QPointF bowCentre(const CanvasTransform &transform);
    // The curve's control point: the board point (800, 620) in view
    // coordinates, its view y (offset included) stretched by 1.08.
    static QPointF controlPoint(const CanvasTransform &transform);

    // Draws the frame at `now`; nothing once finished.
    void paint(QPainter &painter, Date now, double deviceScale, bool reduceMotion = false) const;
    // Frames while the thread grows and the bow springs, and while it fades;
    // nothing in between, nothing while paused, nothing once finished.
    std::optional<Date> nextFrame(Date now, bool paused, bool reduceMotion = false) const;

    // The length along the curve up to which it is drawn, as the view x of
    // the drawn tip (the curve runs left to right evenly in x).
    double tipX(double progress) const;

private:
    void prepare(double deviceScale) const;

    Date m_tiedAt;
    CanvasTransform m_transform;
    // Samples of the curve, even in its parameter, and the length up to each.
    std::vector<QPointF> m_samples;
    std::vector<double> m_lengths;

    mutable double m_cacheScale = 0;
    struct Strip {
        QRectF rect;
        QImage image; // the thread and its glow within `rect`
    };
    mutable std::vector<Strip> m_strips;
    mutable QImage m_bow;
    mutable QRectF m_bowRect;
};

// The thread as the board's thread layer draws it: across the canvas, in
// canvas points.
class RedThreadFace final : public ItemFace {
public:
    explicit RedThreadFace(Date tiedAt, CanvasTransform transform = CanvasTransform::identity());

    void paint(QPainter &painter, QSizeF size, const PaintContext &context) const override;
    std::optional<Date> nextChange(const PaintContext &context) const override;

private:
    RedThread m_thread;
};

} // namespace quillet
