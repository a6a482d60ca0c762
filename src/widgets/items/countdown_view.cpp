#include "countdown_view.h"

#include "design/fonts.h"
#include "design/gui_color.h"
#include "design/oklab.h"
#include "design/paper.h"
#include "design/tokens.h"
#include "widgets/items/card_painting.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quillet {
namespace {

using CardPainting::TextLine;

constexpr double frameInterval = 1.0 / 60;
constexpr double rollFrameInterval = 3 * frameInterval;

// The heart of the arrival text is not in the display face; a face that has
// it is named so the fallback is the same on every machine.
QFont withHeartFallback(QFont font)
{
    font.setFamilies({font.family(), QStringLiteral("DejaVu Sans")});
    return font;
}

QPainterPath heartPath(double size)
{
    const double s = size / 2;
    QPainterPath heart;
    heart.moveTo(0, s * 0.9);
    heart.cubicTo(-s * 1.3, 0, -s * 0.9, -s * 1.1, 0, -s * 0.45);
    heart.cubicTo(s * 0.9, -s * 1.1, s * 1.3, 0, 0, s * 0.9);
    return heart;
}

} // namespace

CountdownView::CountdownView(CountdownPayload countdown, QUuid id)
    : m_countdown(std::move(countdown)), m_id(id)
{
}

QString CountdownView::labelText(const QString &label)
{
    return label.isEmpty() ? QStringLiteral("until we meet again") : label;
}

double CountdownView::scaleAt(Date target, Date now, bool reduceMotion)
{
    // The final stretch begins when fewer than 11 seconds are left.
    const double left = target.secondsSince(now);
    const double extra = pulseScale - 1;
    if (!(left < CountdownFormatter::finalPulseSeconds + 1))
        return 1;
    // A settled spring lands exactly on its end.
    if (left > 0) {
        const double since = CountdownFormatter::finalPulseSeconds + 1 - left;
        const bool settled = reduceMotion || DS::Motion::tick.isSettled(since);
        return 1 + extra * (settled ? 1 : DS::Motion::tick.value(since));
    }
    if (reduceMotion || DS::Motion::tick.isSettled(-left))
        return 1;
    return 1 + extra * (1 - DS::Motion::tick.value(-left));
}

double CountdownView::hotAt(Date target, Date now)
{
    const double sinceWarm = CountdownFormatter::warmThresholdSeconds - target.secondsSince(now);
    if (!(sinceWarm > 0))
        return std::isnan(sinceWarm) ? 1 : 0;
    return DS::Motion::backgroundCrossfade.value(sinceWarm);
}

double CountdownView::tickAt(Date target, Date now)
{
    const double left = target.secondsSince(now);
    if (!std::isfinite(left) || std::abs(left) > 1e15)
        return 1;
    // The count drops as each whole second passes, and arrives at 0.
    const double since = left > 0 ? std::floor(left) + 1 - left : -left;
    // Within a hundredth of the way the numbers lie a fraction of a pixel and
    // a hundredth of their ink from where they stop: the roll is over there,
    // a third sooner than at the spring's own last thousandth.
    constexpr double settled = 0.01;
    if (DS::Motion::tick.isSettled(since, settled))
        return 1;
    return DS::Motion::tick.value(since);
}

void CountdownView::observe(const CountdownParts &parts, const PaintContext &context) const
{
    const bool arrived = parts.hasArrived;
    if (m_lastArrived && !*m_lastArrived && arrived && !m_hasBurst) {
        m_hasBurst = true;
        ++m_hapticCount;
        if (onHaptic)
            onHaptic();
        if (std::abs(m_countdown.targetDate.secondsSince(context.now)) < sprayWindow) {
            ++m_burstCount;
            if (!context.reduceMotion)
                m_sprayStart = context.now;
        }
    }
    m_lastArrived = arrived;
}

void CountdownView::paint(QPainter &painter, QSizeF size, const PaintContext &context) const
{
    const CountdownParts parts = CountdownFormatter::parts(m_countdown.targetDate, context.now);
    observe(parts, context);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF frame(QPointF(0, 0), size);
    const double scale = scaleAt(m_countdown.targetDate, context.now, context.reduceMotion);
    painter.translate(frame.center());
    painter.scale(scale, scale);
    painter.translate(-frame.center());

    const double hot = hotAt(m_countdown.targetDate, context.now);
    const Rgba hotFill = mixPerceptual(Paper::cream, DS::threadSoft, 0.75);
    const QColor fill = toQColor(mixPerceptual(Paper::cream, hotFill, hot));
    const QColor edge = toQColor(mixPerceptual(Paper::creamEdge, DS::thread.withAlpha(0.28), hot));
    CardPainting::paintPaper(painter, frame, DS::Paper::cardCorner, fill, edge);

    const TextLine label = this->label(size);

    const bool moving = !context.reduceMotion && !context.animationsPaused;
    const double tick = moving ? tickAt(m_countdown.targetDate, context.now) : 1;
    if (parts.hasArrived) {
        const TextLine arrived =
            TextLine::of(CountdownFormatter::arrivedText(), withHeartFallback(DS::display(26, QFont::Bold)));
        const double height = label.height() + 3 + arrived.height();
        const double top = (size.height() - height) / 2;
        double labelBaseline = top + label.ascent;
        const double opacity = painter.opacity();
        if (tick < 1) {
            // The last readout gives way to the words; the label, one view
            // in both, moves between their places.
            painter.setOpacity(opacity * std::clamp(1 - tick, 0.0, 1.0));
            const double readoutBaseline = paintReadout(
                painter, size, label,
                CountdownFormatter::parts(m_countdown.targetDate, m_countdown.targetDate.addingSeconds(-1)),
                nullptr, 1, false);
            labelBaseline = readoutBaseline + (labelBaseline - readoutBaseline) * tick;
        }
        painter.setOpacity(opacity);
        CardPainting::drawLine(painter, label, {(size.width() - label.width) / 2, labelBaseline},
                               CardPainting::labelColour());
        painter.setOpacity(opacity * std::clamp(tick, 0.0, 1.0));
        CardPainting::drawLine(
            painter, arrived, {(size.width() - arrived.width) / 2, top + label.height() + 3 + arrived.ascent},
            toQColor(DS::thread));
    } else {
        // The count as it stood a second ago, which the numbers roll from.
        const CountdownParts before = CountdownFormatter::parts(
            m_countdown.targetDate, m_countdown.targetDate.addingSeconds(-double(parts.totalSeconds + 1)));
        paintReadout(painter, size, label, parts, tick < 1 ? &before : nullptr, tick);
    }
    painter.restore();

    paintSpray(painter, size, context.now);
}

CardPainting::TextLine CountdownView::label(QSizeF size) const
{
    // The card's fonts are made once: a ticking card asks for them at every
    // frame.
    static const QFont labelFont = CardPainting::labelFont(10);
    return TextLine::of(CardPainting::elided(labelText(m_countdown.label), labelFont, size.width() - 32),
                        labelFont);
}

CountdownView::Readout CountdownView::layoutReadout(QSizeF size, const TextLine &label,
                                                    const CountdownParts &parts, const CountdownParts *before,
                                                    double roll)
{
    // Turning warm, the ink follows the count's tick: a roll that has
    // settled (or is not drawn) shows the warm ink whole.
    const double warm = CountdownFormatter::isWarm(parts)
                            ? (parts.totalSeconds == CountdownFormatter::warmThresholdSeconds - 1 ? roll : 1)
                            : 0;
    static const QFont numberFont = DS::digits(30);
    static const QFont unitFont = DS::body(12);
    const auto ink = [warm](const Rgba &cool, const Rgba &hot) {
        return toQColor(warm >= 1 ? hot : warm <= 0 ? cool : mixPerceptual(cool, hot, warm));
    };
    Readout readout;
    readout.numberColour = ink(DS::ink, DS::thread);
    readout.unitColour = ink(DS::inkMuted, DS::thread.withAlpha(0.7));
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    const auto numbers = [&two](const CountdownParts &p) {
        return std::array<QString, 4>{QString::number(p.days), two(p.hours), two(p.minutes), two(p.seconds)};
    };
    const std::array<QString, 4> units = {QStringLiteral("d"), QStringLiteral("h"), QStringLiteral("m"),
                                          QStringLiteral("s")};
    const std::array<QString, 4> now = numbers(parts);
    const std::array<QString, 4> was = before ? numbers(*before) : now;
    double rowWidth = 0;
    double ascent = 0;
    double descent = 0;
    for (std::size_t i = 0; i < now.size(); ++i) {
        ReadoutField field{TextLine::of(now[i], numberFont), TextLine::of(units[i], unitFont),
                           TextLine::of(was[i], numberFont), 0, 18.0 * now[i].size()};
        rowWidth += field.box + 1 + field.unit.width;
        ascent = std::max({ascent, field.number.ascent, field.unit.ascent});
        descent = std::max({descent, field.number.descent, field.unit.descent});
        readout.fields.push_back(field);
    }
    rowWidth += 8 * double(readout.fields.size() - 1);
    const double height = label.height() + 3 + ascent + descent;
    const double top = (size.height() - height) / 2;
    readout.labelBaseline = top + label.ascent;
    readout.baseline = top + label.height() + 3 + ascent;
    double x = (size.width() - rowWidth) / 2;
    for (ReadoutField &field : readout.fields) {
        field.x = x;
        x += field.box + 1 + field.unit.width + 8;
    }
    return readout;
}

double CountdownView::paintReadout(QPainter &painter, QSizeF size, const TextLine &label,
                                   const CountdownParts &parts, const CountdownParts *before, double roll,
                                   bool withLabel)
{
    const Readout readout = layoutReadout(size, label, parts, before, roll);
    if (withLabel)
        CardPainting::drawLine(painter, label, {(size.width() - label.width) / 2, readout.labelBaseline},
                               CardPainting::labelColour());
    const double baseline = readout.baseline;
    for (const ReadoutField &field : readout.fields) {
        // Numbers sit right-aligned in their boxes, old and new alike.
        const double x = field.x;
        const QPointF at(x + field.box - field.number.width, baseline);
        if (field.was.text == field.number.text)
            CardPainting::drawLine(painter, field.number, at, readout.numberColour);
        else
            CardPainting::drawRolling(painter, field.was, {x + field.box - field.was.width, baseline},
                                      field.number, at, readout.numberColour, roll);
        CardPainting::drawLine(painter, field.unit, {x + field.box + 1, baseline}, readout.unitColour);
    }
    return readout.labelBaseline;
}

std::optional<QRectF> CountdownView::changedArea(const PaintContext &before, const PaintContext &now,
                                                 QSizeF size) const
{
    const Date target = m_countdown.targetDate;
    if (before.reduceMotion != now.reduceMotion || before.animationsPaused != now.animationsPaused)
        return std::nullopt;
    // The card itself stays as it was unless it pulses, warms or sprays.
    const auto spraying = [this](Date at) {
        return m_sprayStart && at.secondsSince(*m_sprayStart) >= 0 &&
               at.secondsSince(*m_sprayStart) < sprayDuration;
    };
    if (scaleAt(target, before.now, before.reduceMotion) != 1 ||
        scaleAt(target, now.now, now.reduceMotion) != 1 ||
        hotAt(target, before.now) != hotAt(target, now.now) || spraying(before.now) || spraying(now.now))
        return std::nullopt;
    const TextLine line = label(size);
    struct Shown {
        Readout readout;
        double roll = 1;
    };
    // The row as painted at a moment, as paint() lays it; none once arrived.
    const auto shown = [&](const PaintContext &context) -> std::optional<Shown> {
        const CountdownParts parts = CountdownFormatter::parts(target, context.now);
        if (parts.hasArrived)
            return std::nullopt;
        const bool moving = !context.reduceMotion && !context.animationsPaused;
        const double tick = moving ? tickAt(target, context.now) : 1;
        const CountdownParts previous =
            CountdownFormatter::parts(target, target.addingSeconds(-double(parts.totalSeconds + 1)));
        return Shown{layoutReadout(size, line, parts, tick < 1 ? &previous : nullptr, tick), tick};
    };
    const std::optional<Shown> a = shown(before);
    const std::optional<Shown> b = shown(now);
    if (!a || !b || a->readout.fields.size() != b->readout.fields.size() ||
        a->readout.baseline != b->readout.baseline || a->readout.numberColour != b->readout.numberColour ||
        a->readout.unitColour != b->readout.unitColour)
        return std::nullopt;
    const auto rolling = [](const Shown &s, const ReadoutField &field) {
        return s.roll < 1 && field.was.text != field.number.text;
    };
    // A field's numbers, rolling up to half their ascent either way, and
    // room for the edges that smoothing spreads.
    const auto reach = [](const Readout &r, const ReadoutField &field) {
        const double width = std::max(field.number.width, field.was.width);
        const double drop = 0.5 * std::max(field.number.ascent, field.was.ascent);
        const double ascent = std::max(field.number.ascent, field.was.ascent);
        const double descent = std::max(field.number.descent, field.was.descent);
        return QRectF(QPointF(field.x + field.box - width - 2, r.baseline - ascent - drop - 2),
                      QPointF(field.x + field.box + 2, r.baseline + descent + drop + 2));
    };
    QRectF area;
    for (std::size_t i = 0; i < a->readout.fields.size(); ++i) {
        const ReadoutField &fa = a->readout.fields[i];
        const ReadoutField &fb = b->readout.fields[i];
        if (fa.x != fb.x || fa.box != fb.box || fa.unit.text != fb.unit.text)
            return std::nullopt;
        if (fa.number.text == fb.number.text && fa.was.text == fb.was.text && !rolling(*a, fa) &&
            !rolling(*b, fb))
            continue;
        area |= reach(a->readout, fa) | reach(b->readout, fb);
    }
    return area;
}

void CountdownView::paintSpray(QPainter &painter, QSizeF size, Date now) const
{
    if (!m_sprayStart)
        return;
    const double t = now.secondsSince(*m_sprayStart);
    if (t < 0 || t >= sprayDuration)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF origin(size.width() * 0.5, size.height() * 0.35);
    constexpr int count = 14;
    for (int i = 0; i < count; ++i) {
        // A fixed fan of directions and speeds: every spray looks the same.
        const double angle = -M_PI / 2 + (i - (count - 1) / 2.0) * (M_PI / (count + 2));
        const double speed = 90 + 35 * ((i * 7) % 5);
        const QPointF at =
            origin + QPointF(std::cos(angle) * speed * t, std::sin(angle) * speed * t + 120 * t * t);
        const double fade = 1 - t / sprayDuration;
        painter.save();
        painter.translate(at);
        painter.setOpacity(fade);
        painter.setBrush(toQColor(DS::thread));
        painter.drawPath(heartPath(9 + (i % 3) * 2));
        painter.restore();
    }
    painter.restore();
}

std::optional<Date> CountdownView::nextChange(const PaintContext &context) const
{
    // The count keeps to the board being seen; the springs and the spray
    // also stop while motion is switched off.
    if (!context.isSeen)
        return std::nullopt;
    const Date now = context.now;
    const Date target = m_countdown.targetDate;
    std::optional<Date> next;
    const auto consider = [&next](Date at) {
        if (!next || at < *next)
            next = at;
    };
    const double left = target.secondsSince(now);
    const bool rolls = !context.animationsPaused && !context.reduceMotion;
    if (left > 0) {
        // The moment the count of whole seconds drops.
        const double fraction = left - std::floor(left);
        double wait = fraction > 0 ? fraction : 0.001;
        // A plain drop with motion on starts the numbers' roll from where
        // they stand, so the card at that moment looks just as it did: its
        // first frame is drawn a roll frame later. (Arriving, warming and the
        // final pulse change more than the numbers, and are drawn at once.)
        const double after = left - wait; // what is left once it has dropped
        if (rolls && after > CountdownFormatter::finalPulseSeconds + 1 &&
            std::floor(left) != CountdownFormatter::warmThresholdSeconds)
            wait += rollFrameInterval;
        consider(now.addingSeconds(wait));
    }
    const auto animating = [&](double since, double length) { return since >= 0 && since < length; };
    const auto springs = [](double since) { return since >= 0 && !DS::Motion::tick.isSettled(since); };
    const bool springing = !context.reduceMotion &&
                           (springs(CountdownFormatter::finalPulseSeconds + 1 - left) || springs(-left));
    const bool fading =
        animating(CountdownFormatter::warmThresholdSeconds - left, DS::Motion::backgroundCrossfade.duration);
    const bool spraying = m_sprayStart && animating(now.secondsSince(*m_sprayStart), sprayDuration);
    if (!context.animationsPaused && (springing || fading || spraying))
        consider(now.addingSeconds(frameInterval));
    // The numbers' roll is small and quick: a frame every 50 ms does. Its
    // tail, the last twentieth of the way (well under a pixel), is not drawn
    // in steps: the next frame then is the one where the numbers stand still.
    if (rolls && tickAt(target, now) < 1) {
        Date at = now.addingSeconds(rollFrameInterval);
        // (The spring swings a little past its end before it settles there.)
        if (const double tick = tickAt(target, at); tick != 1 && std::abs(1 - tick) < 0.05)
            for (int frame = 0; frame < 60 && tickAt(target, at) != 1; ++frame)
                at = at.addingSeconds(frameInterval);
        consider(at);
    }
    return next;
}

} // namespace quillet
