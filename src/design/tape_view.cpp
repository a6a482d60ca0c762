/*
 * Draws a strip of tape by turning a seed into a torn outline and painting a tinted, striped and
 * glossed band inside it. The paint step picks the tint, builds the outline, moves the painter to
 * the strip's centre and hands a drawing lambda to a shared cache of rendered strips, which runs
 * it only when no matching strip is kept. Whatever the lambda's result depends on must therefore
 * be in the cache key, or an outdated picture is drawn.
 */
#include "tape_view.h"

#include "gui_color.h"
#include "soft_shadow.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include <utility>

namespace quillet {

namespace {

constexpr std::uint64_t goldenRatio = 0x9e3779b97f4a7c15ULL;
constexpr std::uint64_t fnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnvPrime = 0x100000001b3ULL;
// Left points use keys 31 to 38 and right points 62 to 69, so no two points of a strip share a
// key.
constexpr std::uint64_t leftKeys = 31;
constexpr std::uint64_t rightKeys = 62;

constexpr Shadow tapeShadow{Rgba::black(0.1), 0.8, 0, 0.5};

// Rendered strips: one per style, tear and length on the board's items at
// the current zoom.
LayerCache &stripCache()
{
    static LayerCache cache(96);
    return cache;
}

} // namespace

double TapeView::Torn::depth(std::uint64_t seed, std::uint64_t key)
{
    // Unsigned arithmetic wraps modulo 2^64, which is what the tear relies on.
    const std::uint64_t s = seed * goldenRatio;
    std::uint64_t x = key ^ fnvOffsetBasis ^ s;
    x *= fnvPrime;
    x ^= x >> 29;
    // The remainder is 0 to 999: 500 gives a depth of 1.6, and 999 gives the deepest, 3.1968.
    return double(x % 1000) / 1000.0 * maxTear;
}

std::array<QPointF, 16> TapeView::Torn::points(const QRectF &rect) const
{
    const double h = rect.height();
    const auto y = [&](int j) { return rect.top() + j * h / 7; };
    const auto left = [&](int j) { return QPointF(rect.left() + depth(seed, leftKeys + j), y(j)); };
    const auto right = [&](int j) { return QPointF(rect.right() - depth(seed, rightKeys + j), y(j)); };

    // The order below fills the array exactly: 1 + 8 + 1 + 6 = 16 points.
    std::array<QPointF, 16> result;
    std::size_t n = 0;
    result[n++] = left(0);
    for (int j = 0; j <= 7; ++j)
        result[n++] = right(j);
    result[n++] = left(7);
    // Stops at 1 because left(0) already opens the outline.
    for (int j = 6; j >= 1; --j)
        result[n++] = left(j);
    return result;
}

QPainterPath TapeView::Torn::path(const QRectF &rect) const
{
    const auto corners = points(rect);
    QPainterPath path(corners[0]);
    for (std::size_t i = 1; i < corners.size(); ++i)
        path.lineTo(corners[i]);
    path.closeSubpath();
    return path;
}

TapeView::TapeView(QString style, double angle, std::uint64_t seed, double length)
    : m_style(std::move(style)), m_angle(angle), m_seed(seed), m_length(length)
{
}

TapeView::Tint TapeView::tint(QStringView style)
{
    if (style == QLatin1String("pin2"))
        return {Rgba::fromHex(0xb9d6c9), 0.72};
    if (style == QLatin1String("pin3"))
        return {Rgba::fromHex(0xf2d9ae), 0.72};
    if (style == QLatin1String("masking"))
        return {Rgba::fromHex(0xede3cf), 0.9};
    // Any other style name, an empty one included, gets this tint.
    return {Rgba::fromHex(0xe9dcc3), 0.72};
}

QRectF TapeView::stripRect() const
{
    return {-m_length / 2, -thickness / 2, m_length, thickness};
}

void TapeView::paint(QPainter &painter, const QPointF &centre) const
{
    const QRectF strip = stripRect();
    // A zero or negative length has no area to tear or render.
    if (!strip.isValid())
        return;
    const QPainterPath outline = Torn{m_seed}.path(strip);
    const Tint colour = tint(m_style);

    painter.save();
    // Translating before rotating makes the strip, centred on the origin, turn about its own
    // middle.
    painter.translate(centre);
    painter.rotate(m_angle);
    // A double holds only 53 bits exactly, so the seed goes in as two 32-bit halves; otherwise
    // seeds differing in their low bits could share a strip.
    std::uint64_t key = mixKey(0xcbf29ce484222325ULL, double(m_seed >> 32));
    key = mixKey(key, double(m_seed & 0xffffffffULL));
    for (double part : {colour.color.r, colour.color.g, colour.color.b, colour.opacity, m_length})
        key = mixKey(key, part);
    // The turn is the painter's, so it is part of the cache's own key.
    stripCache().paint(painter, key, strip, {tapeShadow}, [&](QPainter &p) {
        p.fillPath(outline, toQColor(colour.color.withAlpha(colour.opacity)));
        p.save();
        // Set before the translation below, since the outline is in the strip's own coordinates.
        p.setClipPath(outline);
        // Parallel 45° stripes, 6 points apart, rising to the right.
        const double w = strip.width(), h = strip.height();
        p.translate(strip.topLeft());
        p.setPen(QPen(toQColor(Rgba::white(0.2)), 1.2));
        // Starting at -h covers the left end: at height 22 the first line runs from (-22, 22) to
        // (0, 0).
        for (double x = -h; x < w; x += 6)
            p.drawLine(QPointF(x, h), QPointF(x + h, 0));
        // A gloss from the top fading out, and a faint shade at the bottom.
        QLinearGradient gloss(QPointF(0, 0), QPointF(0, h));
        gloss.setColorAt(0, toQColor(Rgba::white(0.32)));
        gloss.setColorAt(0.35, toQColor(Rgba::white(0.06)));
        gloss.setColorAt(0.7, QColor(255, 255, 255, 0));
        gloss.setColorAt(1, toQColor(Rgba::black(0.05)));
        p.fillRect(QRectF(0, 0, w, h), gloss);
        p.restore();
    });
    painter.restore();
}

} // namespace quillet
