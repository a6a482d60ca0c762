#include "red_thread.h"

#include "design/gui_color.h"
#include "design/soft_shadow.h"
#include "design/tokens.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillet {
namespace {

constexpr int sampleCount = 256;
// How long the bow's spring is given frames after it appears.
constexpr double bowSettle = 1.0;

QPen threadPen(double scale)
{
    QPen pen(toQColor(DS::thread), 3 * scale, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

// Draws `draw` with the thread's glow into an image covering `rect`.
QImage glowingLayer(const QRectF &rect, double scale, double deviceScale,
                    const std::function<void(QPainter &)> &draw)
{
    QImage image((rect.size() * deviceScale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(deviceScale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(-rect.topLeft());
    SoftShadow::paintLayer(painter, rect, {Shadow{DS::thread.withAlpha(0.5), 6 * scale, 0, 0}}, draw);
    return image;
}

} // namespace

RedThread::RedThread(Date tiedAt, CanvasTransform transform) : m_tiedAt(tiedAt), m_transform(transform)
{
    const QPointF a = transform.viewPoint(QPointF(0, 420));
    const QPointF c = controlPoint(transform);
    const QPointF b = transform.viewPoint(QPointF(1600, 380));
    double length = 0;
    for (int i = 0; i <= sampleCount; ++i) {
        const double t = double(i) / sampleCount;
        const QPointF point = (1 - t) * (1 - t) * a + 2 * t * (1 - t) * c + t * t * b;
        if (!m_samples.empty())
            length += std::hypot(point.x() - m_samples.back().x(), point.y() - m_samples.back().y());
        m_samples.push_back(point);
        m_lengths.push_back(length);
    }
}

double RedThread::elapsed(Date tiedAt, Date now)
{
    const double seconds = now.secondsSince(tiedAt);
    return seconds > 0 ? seconds : 0;
}

double RedThread::progress(double elapsed)
{
    const double t = elapsed / drawTime;
    const double u = t >= 0 ? 1 - std::min(t, 1.0) : 1;
    return 1 - u * u * u;
}

double RedThread::fade(double elapsed)
{
    if (elapsed <= fadeStart)
        return 1;
    return std::max(0.0, 1 - (elapsed - fadeStart) / fadeLength);
}

double RedThread::bowAppears()
{
    return drawTime * (1 - std::cbrt(1 - bowThreshold));
}

bool RedThread::isFinished(Date tiedAt, Date now)
{
    return now.secondsSince(tiedAt) >= end;
}

bool RedThread::isMounted(std::optional<Date> tiedAt, Date now)
{
    return tiedAt && now.secondsSince(*tiedAt) < mountedFor;
}

QPointF RedThread::controlPoint(const CanvasTransform &transform)
{
    const QPointF point = transform.viewPoint(QPointF(800, 620));
    return {point.x(), point.y() * 1.08};
}

QPainterPath RedThread::threadPath(const CanvasTransform &transform)
{
    QPainterPath path(transform.viewPoint(QPointF(0, 420)));
    path.quadTo(controlPoint(transform), transform.viewPoint(QPointF(1600, 380)));
    return path;
}

QPointF RedThread::bowCentre(const CanvasTransform &transform)
{
    return transform.viewPoint(QPointF(800, 545));
}

QPainterPath RedThread::bowPath(const CanvasTransform &transform)
{
    const QPointF c = bowCentre(transform);
    const double r = 26 * transform.scale();
    QPainterPath bow;
    bow.moveTo(c);
    bow.cubicTo(c + QPointF(-1.7 * r, -r), c + QPointF(-1.7 * r, r), c);
    bow.moveTo(c);
    bow.cubicTo(c + QPointF(1.7 * r, -r), c + QPointF(1.7 * r, r), c);
    bow.moveTo(c);
    bow.quadTo(c + QPointF(-0.2 * r, r), c + QPointF(-0.9 * r, 1.9 * r));
    bow.moveTo(c);
    bow.quadTo(c + QPointF(0.2 * r, r), c + QPointF(0.9 * r, 2 * r));
    return bow;
}

double RedThread::tipX(double p) const
{
    const double target = std::clamp(p, 0.0, 1.0) * m_lengths.back();
    const auto it = std::lower_bound(m_lengths.begin(), m_lengths.end(), target);
    if (it == m_lengths.begin())
        return m_samples.front().x();
    if (it == m_lengths.end())
        return m_samples.back().x();
    const auto i = std::size_t(it - m_lengths.begin());
    const double span = m_lengths[i] - m_lengths[i - 1];
    const double f = span > 0 ? (target - m_lengths[i - 1]) / span : 0;
    return m_samples[i - 1].x() + f * (m_samples[i].x() - m_samples[i - 1].x());
}

void RedThread::prepare(double deviceScale) const
{
    if (!m_thread.isNull() && m_cacheScale == deviceScale)
        return;
    m_cacheScale = deviceScale;
    const double scale = m_transform.scale();
    const double margin = 6 * scale * 2 + 3 * scale;
    const QPainterPath thread = threadPath(m_transform);
    m_threadRect = thread.controlPointRect().adjusted(-margin, -margin, margin, margin);
    m_thread = glowingLayer(m_threadRect, scale, deviceScale, [&](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(threadPen(scale));
        p.setBrush(Qt::NoBrush);
        p.drawPath(thread);
    });
    const QPainterPath bow = bowPath(m_transform);
    m_bowRect = bow.controlPointRect().adjusted(-margin, -margin, margin, margin);
    m_bow = glowingLayer(m_bowRect, scale, deviceScale, [&](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(threadPen(scale));
        p.setBrush(Qt::NoBrush);
        p.drawPath(bow);
    });
}

void RedThread::paint(QPainter &painter, Date now, double deviceScale, bool reduceMotion) const
{
    if (isFinished(m_tiedAt, now) || !(m_transform.scale() > 0))
        return;
    const double x = elapsed(m_tiedAt, now);
    const double p = reduceMotion ? 1 : progress(x);
    if (p <= 0)
        return;
    prepare(deviceScale > 0 ? deviceScale : 1);
    painter.save();
    painter.setOpacity(painter.opacity() * fade(x));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The curve runs evenly left to right, so the drawn part is everything
    // left of its tip; a dot gives the tip its round cap.
    const double tip = tipX(p);
    painter.save();
    painter.setClipRect(
        QRectF(m_threadRect.left(), m_threadRect.top(), tip - m_threadRect.left(), m_threadRect.height()),
        Qt::IntersectClip);
    painter.drawImage(m_threadRect, m_thread);
    painter.restore();
    if (p < 1) {
        const std::size_t i = std::min<std::size_t>(
            m_samples.size() - 1,
            std::size_t(std::lower_bound(m_lengths.begin(), m_lengths.end(), p * m_lengths.back()) -
                        m_lengths.begin()));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(toQColor(DS::thread));
        const double r = 1.5 * m_transform.scale();
        painter.drawEllipse(QPointF(tip, m_samples[i].y()), r, r);
    }
    if (reduceMotion || showsBow(x)) {
        const double spring = reduceMotion ? 1 : DS::Motion::arrival.value(x - bowAppears());
        const double scale = 0.4 + 0.6 * spring;
        const QPointF centre = m_bowRect.center();
        painter.setOpacity(painter.opacity() * std::clamp(spring, 0.0, 1.0));
        painter.translate(centre);
        painter.scale(scale, scale);
        painter.translate(-centre);
        painter.drawImage(m_bowRect, m_bow);
    }
    painter.restore();
}

std::optional<Date> RedThread::nextFrame(Date now, bool paused, bool reduceMotion) const
{
    if (paused || isFinished(m_tiedAt, now))
        return std::nullopt;
    const double x = now.secondsSince(m_tiedAt);
    const Date frame = now.addingSeconds(frameInterval);
    if (x < 0)
        return m_tiedAt;
    const double stillFrom = reduceMotion ? 0 : bowAppears() + bowSettle;
    if (x < stillFrom || x >= fadeStart)
        return frame;
    // Nothing moves between the bow settling and the fade.
    return m_tiedAt.addingSeconds(fadeStart);
}

RedThreadFace::RedThreadFace(Date tiedAt, CanvasTransform transform) : m_thread(tiedAt, transform) {}

void RedThreadFace::paint(QPainter &painter, QSizeF, const PaintContext &context) const
{
    m_thread.paint(painter, context.now, context.deviceScale, context.reduceMotion);
}

std::optional<Date> RedThreadFace::nextChange(const PaintContext &context) const
{
    return m_thread.nextFrame(context.now, context.animationsPaused, context.reduceMotion);
}

} // namespace quillet
