/*
 * Draws a doodle's strokes and, for ink that is arriving, times how much of them shows.
 * InkRevealTracker decides when a reveal starts and remembers it by id, so a face built anew can
 * be handed the same reveal and carry on. The face turns the reveal and the current time into a
 * progress value, which InkLines spends across the strokes, and asks for frames until that value
 * reaches 1.
 */
#include "drawn_ink.h"

#include "ink_lines.h"
#include "ink_path.h"

#include "design/animation.h"
#include "design/ink.h"
#include "design/tokens.h"

#include <QPainterPathStroker>

#include <algorithm>

namespace quillet {

DrawnInk::DrawnInk(DoodlePayload doodle, bool onGlass, std::set<qsizetype> hidden,
                   std::optional<InkReveal> reveal)
    : m_doodle(std::move(doodle)), m_onGlass(onGlass), m_hidden(std::move(hidden)), m_reveal(reveal)
{
}

InkReveal DrawnInk::revealFrom(const DoodlePayload &doodle, qsizetype from, Date now)
{
    const qsizetype count = qsizetype(doodle.strokes.size());
    double length = 0;
    // Clamping keeps the index in range: a start past the last stroke adds no length, and a
    // negative one counts from the first.
    for (qsizetype i = std::clamp<qsizetype>(from, 0, count); i < count; ++i)
        length += InkPath::length(doodle.strokes[std::size_t(i)].points);
    return InkReveal{std::max<qsizetype>(0, from), now, DS::Ink::drawOnDuration(length)};
}

std::optional<InkReveal> DrawnInk::revealOnShow(const DoodlePayload &doodle, bool isArriving,
                                                bool reduceMotion, Date now)
{
    if (!isArriving || reduceMotion)
        return std::nullopt;
    return revealFrom(doodle, 0, now);
}

std::optional<InkReveal> DrawnInk::revealOnChange(qsizetype oldCount, const DoodlePayload &doodle,
                                                  bool isArriving, bool reduceMotion, Date now)
{
    if (!isArriving || reduceMotion || oldCount >= qsizetype(doodle.strokes.size()))
        return std::nullopt;
    return revealFrom(doodle, oldCount, now);
}

double DrawnInk::progress(const PaintContext &context) const
{
    if (!m_reveal || context.reduceMotion || context.animationsPaused)
        return 1;
    const double elapsed = context.now.secondsSince(m_reveal->start);
    // Zero or negative elapsed time, as when the clock is behind the start, shows none of the
    // revealed strokes.
    if (!(elapsed > 0))
        return 0;
    return Ease{EaseCurve::easeInOut, m_reveal->duration}.value(elapsed);
}

void DrawnInk::paint(QPainter &painter, QSizeF size, const PaintContext &context) const
{
    InkLines lines;
    lines.strokes = m_doodle.strokes;
    lines.canvas = m_doodle.size();
    lines.size = size;
    lines.onGlass = m_onGlass;
    lines.hidden = m_hidden;
    const double shown = progress(context);
    // Strokes below this index are drawn whole. At progress 1 the index no longer matters, since
    // every stroke that is not hidden is whole.
    lines.revealFrom = m_reveal && shown < 1 ? m_reveal->from : 0;
    lines.progress = shown;
    lines.paint(painter);
}

std::optional<Date> DrawnInk::nextChange(const PaintContext &context) const
{
    if (progress(context) >= 1)
        return std::nullopt;
    return context.now.addingSeconds(1.0 / 60.0);
}

std::optional<InkReveal> InkRevealTracker::update(const QUuid &id, const DoodlePayload &doodle,
                                                  bool isArriving, bool reduceMotion, Date now)
{
    const qsizetype count = qsizetype(doodle.strokes.size());
    const auto found = m_seen.find(id);
    if (found == m_seen.end()) {
        const std::optional<InkReveal> reveal = DrawnInk::revealOnShow(doodle, isArriving, reduceMotion, now);
        // Recorded even without a reveal, so later growth is measured from this count: 3 strokes
        // seen, then 5 while arriving, reveals from index 3.
        m_seen.emplace(id, Seen{count, reveal});
        return reveal;
    }
    Seen &seen = found->second;
    // A newer reveal replaces one under way, so strokes still drawing from the earlier one show
    // whole at once.
    if (const auto more = DrawnInk::revealOnChange(seen.count, doodle, isArriving, reduceMotion, now))
        seen.reveal = more;
    // Updated even when nothing is arriving, so strokes added then are not replayed by a later
    // arrival.
    seen.count = count;
    // Dropping the reveal keeps it from resuming if motion is allowed again.
    if (reduceMotion)
        seen.reveal.reset();
    return seen.reveal;
}

void InkRevealTracker::forget(const QUuid &id)
{
    m_seen.erase(id);
}

void InkRevealTracker::retain(const std::set<QUuid> &live)
{
    std::erase_if(m_seen, [&](const auto &entry) { return !live.contains(entry.first); });
}

QPainterPath InkHitShape::path(std::span<const InkStroke> strokes, double reach, double corner)
{
    QPainterPath shape;
    shape.setFillRule(Qt::WindingFill);
    shape.addRect(QRectF(-corner, -corner, 2 * corner, 2 * corner));
    for (const InkStroke &stroke : strokes) {
        // The pen is centred on the stroke, so reach counts twice: width 4 with reach 6 gives 16,
        // or 8 to each side.
        QPainterPathStroker stroker(InkPath::style(stroke.width + 2 * reach));
        // Non-zero filling of all outlines together is their union.
        shape.addPath(stroker.createStroke(InkPath::path(stroke.points)));
    }
    return shape;
}

} // namespace quillet
