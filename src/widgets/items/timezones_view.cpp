/*
 * Draws the two-person clocks card and answers the pointer on it. paint() lays out the card and
 * calls paintColumn() for each side, which looks up that person's place and draws name, clock,
 * place and weather from top to bottom. While painting, the own column may record a button's
 * rectangle and its action in two parallel lists; hover() and press() test against those, so they
 * reflect the last paint. nextChange() asks for a redraw at the next minute, or sooner while the
 * hover animation needs a frame.
 */
#include "timezones_view.h"

#include "core/support/time_zones.h"
#include "design/fonts.h"
#include "design/gui_color.h"
#include "design/paper.h"
#include "design/tokens.h"
#include "widgets/items/card_painting.h"
#include "widgets/items/sky_glyph.h"
#include "widgets/items/timezones_formatting.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>
#include <utility>

namespace quillet {
namespace {

using CardPainting::TextLine;

// A slot without an entry gives nothing, which the column reads as "no place known" and answers
// with placeholders or an offer.
std::optional<Here> placeOf(const FacePresence &presence, PartnerID slot)
{
    const auto found = presence.here.find(slot);
    return found == presence.here.end() ? std::nullopt : std::optional<Here>(found->second);
}

} // namespace

// Only the rectangle's size is used, so the path starts from the origin and the caller must move
// it into position. The factor is 1/16: a 10 by 10 rectangle gives s = 0.625, and the first point
// lands at (1.5625, 4.75).
QPainterPath HereArrow::path(const QRectF &rect)
{
    const double s = std::min(rect.width(), rect.height()) * 0.0625;
    QPainterPath arrow(QPointF(2.5 * s, 7.6 * s));
    arrow.lineTo(13.4 * s, 2.8 * s);
    arrow.lineTo(9.6 * s, 14 * s);
    arrow.lineTo(7.3 * s, 8.8 * s);
    arrow.closeSubpath();
    return arrow;
}

void paintSkyGlyph(QPainter &painter, Sky sky, const QRectF &rect)
{
    painter.save();
    // The glyph is handed a size and no position, so the origin is moved to the square's corner
    // first.
    painter.translate(rect.topLeft());
    SkyGlyph(sky, std::min(rect.width(), rect.height())).paint(painter, rect.size());
    painter.restore();
}

TimezonesView::TimezonesView(TimezonesPayload payload, FacePresence presence, bool isEditable,
                             Callbacks callbacks, QLocale locale, QTimeZone thisZone)
    : m_payload(payload), m_presence(std::move(presence)), m_isEditable(isEditable),
      m_callbacks(std::move(callbacks)), m_locale(std::move(locale)), m_thisZone(std::move(thisZone)),
      m_skyPainter(paintSkyGlyph)
{
}

std::optional<QTimeZone> TimezonesView::clockZone(const std::optional<Here> &place,
                                                  bool fallbackToThisComputer, const QTimeZone &thisZone)
{
    // A zone name that cannot be resolved falls through to the same fallback as a missing place.
    if (place)
        if (auto zone = TimeZones::named(place->tz))
            return zone;
    if (fallbackToThisComputer)
        return thisZone;
    return std::nullopt;
}

QString TimezonesView::placeText(const std::optional<Here> &place)
{
    if (!place)
        return QStringLiteral("nowhere yet");
    return place->city ? *place->city : place->label;
}

double TimezonesView::columnOpacity(const std::optional<Here> &place, Date at)
{
    // Exactly three hours still counts as fresh, and a sample stamped later than the given time
    // gives a negative age and full opacity. Without weather there is nothing to age, so the
    // column stays opaque.
    if (place && place->weather && at.secondsSince(place->weather->sampledAt) > staleAfter)
        return 0.72;
    return 1;
}

TimezonesView::EmptyState TimezonesView::emptyState(const FacePresence &presence, bool isMine,
                                                    bool isEditable)
{
    using Action = EmptyState::Action;
    // The other column is settled first, because the sharing state below belongs to this computer
    // and says nothing about theirs. It therefore never gets a button.
    if (!isMine)
        return {Action::none, presence.paired.count(presence.theirSlot())
                                  ? QStringLiteral("waiting for their computer")
                                  : QStringLiteral("not connected yet")};
    switch (presence.locationSharing) {
    case LocationSharing::closed:
        return isEditable ? EmptyState{Action::connect, QStringLiteral("let it see where you are")}
                          : EmptyState{Action::none, QStringLiteral("turn this on in the editor")};
    case LocationSharing::asking:
        return {Action::none, QStringLiteral("asking the system\u2026")};
    case LocationSharing::denied:
        return isEditable ? EmptyState{Action::openPrivacy, QStringLiteral("location is off \u00b7 fix")}
                          : EmptyState{Action::none, QStringLiteral("location is off for this app")};
    case LocationSharing::sharing:
        // Sharing is on but this function is asked about a column without a place, so the
        // remaining answer is to wait. Leaving the switch here lets it name every state without a
        // default.
        break;
    }
    return {Action::none, QStringLiteral("waiting for a fix")};
}

Date TimezonesView::nextMinute(Date now)
{
    // The result is strictly later than a time on the minute: 120 s gives (2 + 1) * 60 = 180, as
    // does 125 s. Returning 120 itself would ask for a redraw at once, again and again.
    const double next = (std::floor(now.secondsSince1970 / 60) + 1) * 60;
    return Date::fromSeconds(std::isfinite(next) ? next : now.secondsSince1970 + 60);
}

void TimezonesView::paintColumn(QPainter &painter, const QRectF &rect, PartnerID slot, bool isMine,
                                Date at) const
{
    const std::optional<Here> place = placeOf(m_presence, slot);
    const std::optional<Weather> weather = place ? place->weather : std::nullopt;
    painter.save();
    painter.setOpacity(columnOpacity(place, at));
    // Running top edge of the next row. Each block draws from it and then adds its own height and
    // spacing, so moving or removing a block shifts those below.
    double y = rect.top();
    const double x = rect.left();
    const double width = rect.width();
    constexpr double spacing = 2;

    // Name.
    const QFont nameFont = CardPainting::labelFont(11);
    // Shortened before it is measured, so the line's metrics belong to the text actually drawn.
    const TextLine name =
        TextLine::of(CardPainting::elided(m_presence.name(slot), nameFont, width), nameFont);
    CardPainting::drawLine(painter, name, {x, y + name.ascent}, CardPainting::labelColour());
    y += name.height() + spacing;

    // Clock line.
    const QFont clockFont = DS::display(22, QFont::Bold);
    // Passing isMine as the fallback keeps this computer's time out of the other person's column,
    // which shows dashes until a zone is known.
    const auto zone = clockZone(place, isMine, m_thisZone);
    if (!zone) {
        const TextLine none = TextLine::of(QStringLiteral("--:--"), clockFont);
        CardPainting::drawLine(painter, none, {x, y + none.ascent}, CardPainting::colour(DS::ink, 0.28));
        y += none.height() + spacing;
    } else {
        const auto clock = TimezonesFormatting::clock(at, *zone, m_locale);
        const TextLine time = TextLine::of(clock.time, clockFont);
        const double baseline = y + time.ascent;
        CardPainting::drawLine(painter, time, {x, baseline}, toQColor(DS::ink));
        // Right edge of what has been drawn so far, so the zone label follows the meridiem, or the
        // time itself in the 24-hour convention.
        double cx = x + time.width;
        if (!clock.meridiem.isEmpty()) {
            const TextLine meridiem = TextLine::of(clock.meridiem, DS::display(11, QFont::Bold));
            CardPainting::drawLine(painter, meridiem, {cx + 2, baseline}, CardPainting::colour(DS::ink, 0.5));
            cx += 2 + meridiem.width;
        }
        if (const auto abbreviation = TimezonesFormatting::zoneLabel(QString::fromUtf8(zone->id()), at)) {
            const QFont font = CardPainting::labelFont(9.5);
            const TextLine label = TextLine::of(*abbreviation, font);
            CardPainting::drawLine(painter, label, {cx + 4, baseline - 3}, CardPainting::labelColour());
        }
        y += time.height() + spacing;
    }

    // Place line, with the arrow after it.
    {
        const QFont font = DS::display(17, QFont::Bold);
        // The 13 units held back are the 3 of gap and 10 of arrow below. In a column 163.5 wide
        // the text gets at most 150.5, and the arrow ends at the column's edge.
        const QString text = CardPainting::elided(placeText(place), font, width - 13);
        const TextLine line = TextLine::of(text, font);
        painter.save();
        if (!place)
            painter.setOpacity(painter.opacity() * 0.3);
        CardPainting::drawLine(painter, line, {x, y + line.ascent}, toQColor(DS::ink));
        const QRectF arrow(x + line.width + 3, y + line.height() / 2 - 5, 10, 10);
        QPen pen(CardPainting::colour(DS::ink, 0.5), 1.8, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.setRenderHint(QPainter::Antialiasing);
        // HereArrow::path() ignores the rectangle's position, so the move to its corner happens
        // here.
        painter.drawPath(HereArrow::path(arrow).translated(arrow.topLeft()));
        painter.restore();
        y += line.height() + spacing;
    }

    // Weather row.
    y += 1;
    {
        const QRectF glyph(x, y, 40, 40);
        if (weather) {
            m_skyPainter(painter, skyFor(weather->code, weather->isDay), glyph);
            const auto temps = TimezonesFormatting::bothTemperatures(weather->tempC, m_payload.units);
            const QFont font = DS::display(22, QFont::Bold);
            const TextLine primary = TextLine::of(temps.primary, font);
            const TextLine slash = TextLine::of(QStringLiteral(" / "), font);
            const TextLine secondary = TextLine::of(temps.secondary, font);
            // Centres the line on the middle of the 40-high glyph, then steps down by the ascent
            // because text is placed by its baseline. With a height of 26 and an ascent of 20 the
            // baseline is y + 20 - 13 + 20 = y + 27.
            const double baseline = y + 20 - primary.height() / 2 + primary.ascent;
            double tx = x + 44;
            CardPainting::drawLine(painter, primary, {tx, baseline}, toQColor(DS::ink));
            tx += primary.width;
            CardPainting::drawLine(painter, slash, {tx, baseline}, CardPainting::colour(DS::ink, 0.35));
            tx += slash.width;
            CardPainting::drawLine(painter, secondary, {tx, baseline}, toQColor(DS::ink));
        } else {
            // Uses the same offset and centring as the real temperatures, so the row stays in
            // place when weather arrives.
            const TextLine none = TextLine::of(QStringLiteral("--\u00b0"), DS::display(24, QFont::Bold));
            CardPainting::drawLine(painter, none, {x + 44, y + 20 - none.height() / 2 + none.ascent},
                                   CardPainting::colour(DS::ink, 0.26));
        }
        y += 40 + spacing;
    }

    // Condition line, 32 high.
    {
        const QRectF box(x, y + 3, width, 29);
        const QFont font = DS::body(12.5);
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
        painter.save();
        painter.setFont(font);
        // Wrapped text can need more lines than fit; the clip stops it from running into the high
        // and low row. Intersecting keeps any clip the painter already had.
        painter.setClipRect(QRectF(x, y, width, 32 + 2), Qt::IntersectClip);
        if (weather) {
            painter.setPen(toQColor(DS::inkMuted));
            painter.drawText(box, flags, TimezonesFormatting::conditionText(*weather));
        } else if (place) {
            painter.setPen(CardPainting::colour(DS::inkMuted, 0.6));
            painter.drawText(box, flags, QStringLiteral("no weather yet"));
        } else {
            const EmptyState state = emptyState(m_presence, isMine, m_isEditable);
            if (state.action == EmptyState::Action::none) {
                painter.setPen(CardPainting::colour(DS::inkMuted, 0.6));
                painter.drawText(box, flags, state.text);
            } else {
                const CardPainting::Capsule button{state.text, true, 10, 5, 13};
                const QRectF rect = button.rect(box.topLeft());
                // The hover growth goes to the drawing only. The rectangle stored for hit tests
                // stays the same, so the button's growth cannot change whether the pointer is over
                // it.
                button.paint(painter, rect, 1 + 0.04 * m_hover.value(at));
                m_buttons.push_back({state.text, rect});
                // Action::none was handled above, so anything other than connect here is
                // openPrivacy.
                const auto action = state.action == EmptyState::Action::connect ? m_callbacks.onConnect
                                                                                : m_callbacks.onOpenPrivacy;
                // Pushed together with the button, since press() uses one index for both lists.
                // The callback is captured by copy and checked when run, so an unset one makes the
                // press do nothing.
                m_actions.push_back([action] {
                    if (action)
                        action();
                });
            }
        }
        painter.restore();
        // A fixed step whatever the text's real height, so the row below does not move with the
        // wording.
        y += 32 + spacing;
    }

    // High and low.
    if (weather) {
        // Shared by both calls of the lambda, which advances it past what it drew. Low follows
        // high, or starts at the left edge when there is no high.
        double hx = x;
        const auto pair = [&](const QString &label, double celsius) {
            const QFont labelFont = CardPainting::labelFont(11);
            const TextLine l = TextLine::of(label, labelFont);
            const TextLine v = TextLine::of(TimezonesFormatting::temperature(celsius, m_payload.units),
                                            DS::display(14, QFont::Bold));
            const double centre = y + 7.5;
            CardPainting::drawLine(painter, l, {hx, centre - l.height() / 2 + l.ascent},
                                   CardPainting::labelColour());
            hx += l.width + 3;
            CardPainting::drawLine(painter, v, {hx, centre - v.height() / 2 + v.ascent}, toQColor(DS::ink));
            hx += v.width + 10;
        };
        if (weather->hiC)
            pair(QStringLiteral("high"), *weather->hiC);
        if (weather->loC)
            pair(QStringLiteral("low"), *weather->loC);
    }
    painter.restore();
}

void TimezonesView::paint(QPainter &painter, QSizeF, const PaintContext &context) const
{
    // Both lists are rebuilt on every paint. Without clearing them, a button that is no longer
    // drawn would still take presses.
    m_buttons.clear();
    m_actions.clear();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF frame(QPointF(0, 0), size);
    QPainterPath shape;
    shape.addRoundedRect(frame, DS::Paper::cardCorner, DS::Paper::cardCorner);
    painter.fillPath(shape, toQColor(Paper::paperWhite));
    QLinearGradient sheen(frame.topLeft(), frame.bottomLeft());
    sheen.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.25f));
    sheen.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0));
    sheen.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.025f));
    painter.fillPath(shape, sheen);
    painter.setPen(QPen(toQColor(Paper::creamEdge), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    // Half a unit of inset keeps the 1-wide outline inside the card, since a pen straddles its
    // path.
    painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 4.5, 4.5);

    const QRectF content = frame.adjusted(15, 14, -15, -14);
    constexpr double dividerWidth = 1 + 22;
    // The content is 380 - 30 = 350 wide, so each column gets (350 - 23) / 2 = 163.5. The divider
    // then falls at 15 + 163.5 + 11.5 = 190, the middle of the card.
    const double columnWidth = (content.width() - dividerWidth) / 2;
    const QRectF mine(content.left(), content.top(), columnWidth, content.height());
    const QRectF theirs(content.right() - columnWidth, content.top(), columnWidth, content.height());
    paintColumn(painter, mine, m_presence.mySlot(), true, context.now);
    const double dividerX = content.left() + columnWidth + 11.5;
    CardPainting::paintDashedLine(painter, {dividerX, content.top() + 2}, {dividerX, content.bottom() - 2}, 1,
                                  26, 3, 3, CardPainting::colour(DS::ink, 0.22));
    paintColumn(painter, theirs, m_presence.theirSlot(), false, context.now);
    painter.restore();
}

std::optional<Date> TimezonesView::nextChange(const PaintContext &context) const
{
    // The earlier of the two wins, so a hover animation running across a minute does not delay the
    // clock.
    if (const std::optional<Date> frame = m_hover.nextFrame(context.now))
        return std::min(nextMinute(context.now), *frame);
    return nextMinute(context.now);
}

bool TimezonesView::hover(std::optional<QPointF> point, const PaintContext &context)
{
    // No point means the pointer is elsewhere, which counts as not being over a button.
    bool over = false;
    if (point)
        for (const Button &button : m_buttons)
            over = over || button.rect.contains(*point);
    return m_hover.set(over, context.now);
}

bool TimezonesView::press(QPointF point, const PaintContext &)
{
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i].rect.contains(point)) {
            // Copied before it runs: the callback may lead to a repaint that clears m_actions,
            // which would destroy the function while it is executing.
            const auto action = m_actions[i];
            action();
            return true;
        }
    return false;
}

} // namespace quillet
