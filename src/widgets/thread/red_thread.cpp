/*
 * Paints an animated thread with a bow from the time since it was tied. The constructor samples
 * the curve into points and running lengths, which tipX() uses to turn progress into a cut-off x.
 * paint() has prepare() render the full thread, as strips, and the bow into images cached for one
 * device scale, then copies only what lies left of the tip. nextFrame() relies on the same timing
 * to say when to paint again. The cache is filled inside const methods without locking, so one
 * object must not be painted by two threads at once.
 */
#include "red_thread.h"

#include "design/gui_color.h"
#include "design/soft_shadow.h"
#include "design/tokens.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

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

// The glow is soft, so it is blurred at a low resolution and scaled up; only
// the sharp line is drawn at the device's.
constexpr double glowResolution = 0.5;

// An image covering `rect` at `resolution` pixels per point, and a painter
// set up to draw into it in the view's coordinates. The scale is applied by
// hand: a device pixel ratio below 1 is not honoured by QPainter.
QImage layerImage(const QRectF &rect, double resolution)
{
    QImage image(QSizeF(rect.size() * resolution).toSize().expandedTo(QSize(1, 1)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void aim(QPainter &painter, const QRectF &rect, double resolution)
{
    // The call made last acts first on a point: with the rect's left at -15 and resolution 2, x =
    // 0 becomes (0 + 15) × 2 = 30.
    painter.scale(resolution, resolution);
    painter.translate(-rect.topLeft());
}

// `path` stroked as the thread, sharp, into an image covering `rect`.
QImage strokeLayer(const QPainterPath &path, const QRectF &rect, double scale, double resolution)
{
    QImage image = layerImage(rect, resolution);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    aim(painter, rect, resolution);
    painter.setPen(threadPen(scale));
    painter.drawPath(path);
    return image;
}

// The glow under `path`: thread red at 0.5, blurred with radius 6 × scale.
QImage glowLayer(const QPainterPath &path, const QRectF &rect, double scale)
{
    QImage image = strokeLayer(path, rect, scale, glowResolution);
    // The blur works on this image's pixels, of which there is half of one per point, so sigma
    // shrinks by the same factor.
    SoftShadow::blur(image, SoftShadow::sigmaFor(6 * scale) * glowResolution);
    QImage tinted = layerImage(rect, glowResolution);
    QPainter painter(&tinted);
    painter.setOpacity(0.5);
    painter.drawImage(QPointF(0, 0), image);
    return tinted;
}

} // namespace

RedThread::RedThread(Date tiedAt, CanvasTransform transform) : m_tiedAt(tiedAt), m_transform(transform)
{
    const QPointF a = transform.viewPoint(QPointF(0, 420));
    const QPointF c = controlPoint(transform);
    const QPointF b = transform.viewPoint(QPointF(1600, 380));
    double length = 0;
    // Takes 257 samples, from t = 0 to 1. In canvas units x is 1600t, as the control point's x
    // lies halfway, which lets paint() cut the thread by x alone. Distance along the curve is not
    // even in t, so it is summed.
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
    // A negative or NaN t fails the comparison and gives progress 0. At 1.25 s, t and u are 0.5,
    // so 1 - 0.125 = 0.875 of the length is drawn.
    const double u = t >= 0 ? 1 - std::min(t, 1.0) : 1;
    return 1 - u * u * u;
}

double RedThread::fade(double elapsed)
{
    if (elapsed <= fadeStart)
        return 1;
    // At 6.1 s this is 1 - 0.6 / 1.2 = 0.5; max holds it at 0 past the end.
    return std::max(0.0, 1 - (elapsed - fadeStart) / fadeLength);
}

double RedThread::bowAppears()
{
    // Solves progress() for bowThreshold: 1 - u³ = 0.98 gives u ≈ 0.271, so about 2.5 × 0.729 =
    // 1.82 s. A change to the easing there must be matched here.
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
    // Where the view equals the canvas, y 620 becomes 669.6 and the curve's middle lies at 0.25 ×
    // 420 + 0.5 × 669.6 + 0.25 × 380 = 534.8, close to the bow's centre at 545.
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
    // The search leaves target above length i - 1 and at most at length i: with lengths 10 and 14
    // and a target of 11, f = 0.25 of the step in x.
    const double f = span > 0 ? (target - m_lengths[i - 1]) / span : 0;
    return m_samples[i - 1].x() + f * (m_samples[i].x() - m_samples[i - 1].x());
}

void RedThread::prepare(double deviceScale) const
{
    // A filled m_bow is the sign that the cache exists. No method changes the transform, so the
    // device scale is the only key.
    if (!m_bow.isNull() && m_cacheScale == deviceScale)
        return;
    m_cacheScale = deviceScale;
    const double scale = m_transform.scale();
    const double margin = 6 * scale * 2 + 3 * scale;
    const QPainterPath thread = threadPath(m_transform);
    const QRectF threadRect = thread.controlPointRect().adjusted(-margin, -margin, margin, margin);
    const QImage threadGlow = glowLayer(thread, threadRect, scale);
    const QImage threadLine = strokeLayer(thread, threadRect, scale, deviceScale);
    // Cut into narrow strips, each only as tall as the curve within it plus
    // the glow, so a frame copies a thin band instead of the whole box.
    m_strips.clear();
    // Whole device-pixel columns that abut without overlapping, so no seam
    // is drawn twice.
    const int first = int(std::floor(threadRect.left() * deviceScale));
    const int last = int(std::ceil(threadRect.right() * deviceScale));
    // At scale 1 and device scale 2 a strip is 100 device pixels, or 50 points, wide; the minimum
    // of 8 keeps small scales from making a great many slivers.
    const int stripPixels = std::max(8, int(std::ceil(50 * scale * deviceScale)));
    for (int column = first; column < last; column += stripPixels) {
        const double left = column / deviceScale;
        const double right = std::min(column + stripPixels, last) / deviceScale;
        double top = std::numeric_limits<double>::max();
        double bottom = std::numeric_limits<double>::lowest();
        // Samples up to a margin outside the strip count too, since their glow reaches into it.
        for (const QPointF &point : m_samples)
            if (point.x() >= left - margin && point.x() <= right + margin) {
                top = std::min(top, point.y());
                bottom = std::max(bottom, point.y());
            }
        if (top > bottom)
            continue;
        const double y0 = std::floor((top - margin) * deviceScale) / deviceScale;
        const double y1 = std::ceil((bottom + margin) * deviceScale) / deviceScale;
        const QRectF rect(left, y0, right - left, y1 - y0);
        QImage image = layerImage(rect, deviceScale);
        QPainter painter(&image);
        aim(painter, rect, deviceScale);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(threadRect, threadGlow);
        painter.drawImage(threadRect, threadLine);
        m_strips.push_back({rect, image});
    }

    const QPainterPath bow = bowPath(m_transform);
    m_bowRect = bow.controlPointRect().adjusted(-margin, -margin, margin, margin);
    m_bow = layerImage(m_bowRect, deviceScale);
    QPainter painter(&m_bow);
    aim(painter, m_bowRect, deviceScale);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(m_bowRect, glowLayer(bow, m_bowRect, scale));
    painter.drawImage(m_bowRect, strokeLayer(bow, m_bowRect, scale, deviceScale));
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
    // The curve runs evenly left to right, so the drawn part is everything
    // left of its tip; a dot gives the tip its round cap.
    const double tip = tipX(p);
    for (const Strip &strip : m_strips) {
        // Strips are stored left to right, so the rest lie past the tip too.
        if (strip.rect.left() >= tip)
            break;
        if (strip.rect.right() <= tip) {
            painter.drawImage(strip.rect, strip.image);
            continue;
        }
        // The target is in view units and the source in image pixels: a strip starting at 100 and
        // cut at 120 is 20 wide and takes 40 image pixels at scale 2.
        const double width = tip - strip.rect.left();
        painter.drawImage(QRectF(strip.rect.topLeft(), QSizeF(width, strip.rect.height())), strip.image,
                          QRectF(0, 0, width * m_cacheScale, strip.rect.height() * m_cacheScale));
    }
    if (p < 1) {
        // The dot takes its height from the first sample at or past the tip; min keeps the index
        // valid if rounding puts the search at the end.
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
        // The bow grows from 0.4 to full size. Should the spring pass 1, say 1.1, the size follows
        // to 1.06 while the opacity stays capped.
        const double scale = 0.4 + 0.6 * spring;
        const QPointF centre = m_bowRect.center();
        painter.setOpacity(painter.opacity() * std::clamp(spring, 0.0, 1.0));
        painter.translate(centre);
        painter.scale(scale, scale);
        painter.translate(-centre);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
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
    // The bow needs frames until about 1.82 + 1 = 2.82 s. With reduced motion everything is drawn
    // complete, so the still phase starts at 0.
    const double stillFrom = reduceMotion ? 0 : bowAppears() + bowSettle;
    // The last frame asked for during the fade falls at or past the end, where paint() draws
    // nothing, and the next call then returns no date.
    if (x < stillFrom || x >= fadeStart)
        return frame;
    // Nothing moves between the bow settling and the fade.
    return m_tiedAt.addingSeconds(fadeStart);
}

RedThreadFace::RedThreadFace(Date tiedAt, CanvasTransform transform) : m_thread(tiedAt, transform) {}

void RedThreadFace::paint(QPainter &painter, QSizeF, const PaintContext &context) const
{
    // The size is ignored: the thread's place comes from the transform given at construction.
    m_thread.paint(painter, context.now, context.deviceScale, context.reduceMotion);
}

std::optional<Date> RedThreadFace::nextChange(const PaintContext &context) const
{
    return m_thread.nextFrame(context.now, context.animationsPaused, context.reduceMotion);
}

} // namespace quillet
