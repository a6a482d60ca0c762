/*
 * Draws one sheet of a day calendar and works out when it has to be drawn again. Each paint
 * compares the local date with that of the last paint; when it differs, the old page, drawn at the
 * instant it was last seen, lifts and fades while the new one fades in over it. A page is a tab
 * and two rows stacked by a running y, and what a row says is decided separately from how it is
 * drawn. Painting also records where the ask button stands, and hovering and pressing test those
 * rectangles, so both answer for the last painted frame.
 */
#include "day_page_view.h"

#include "core/support/time_zones.h"
#include "design/fonts.h"
#include "design/gui_color.h"
#include "design/paper.h"
#include "design/tokens.h"
#include "widgets/items/card_painting.h"
#include "widgets/items/timezones_formatting.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillet {
namespace {

using CardPainting::TextLine;

constexpr double frameInterval = 1.0 / 60;
// Seconds after the start of a tear during which nextChange() keeps asking for frames. What is
// drawn in them follows the motion curve in tearProgress(), not this length.
constexpr double tearLength = 1.0;

std::optional<QDateTime> localTime(Date at, const QTimeZone &zone)
{
    // Rounds down rather than towards zero, so instants before 1970 also land on the earlier
    // millisecond: −0.5 ms becomes −1, not 0.
    const double ms = std::floor(at.secondsSince1970 * 1000);
    // Tested before the cast below, because turning a NaN or an out-of-range double into an
    // integer is undefined. The bound is 100 million days either side of 1970. Callers get no
    // value and fall back to empty text or a zero key.
    if (!std::isfinite(ms) || std::abs(ms) >= 8.64e15 || !zone.isValid())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), zone);
}

// The page's signs are not in the display faces; one face that has them is
// named, so they look the same on every machine.
QFont withSymbolFallback(QFont font)
{
    // The font's own family stays first, so letters keep their face and the second one is
    // consulted for characters the first lacks.
    font.setFamilies({font.family(), QStringLiteral("DejaVu Sans")});
    return font;
}

double tearProgress(Date now, std::optional<Date> start)
{
    // No tear has begun, which counts as a finished one: paint() then draws the new page alone at
    // full strength.
    if (!start)
        return 1;
    return DS::Motion::arrival.value(now.secondsSince(*start));
}

} // namespace

DayPageView::DayPageView(FacePresence presence, bool isEditable, std::function<void()> onConnect,
                         QLocale locale, QTimeZone zone)
    : m_presence(std::move(presence)), m_isEditable(isEditable), m_onConnect(std::move(onConnect)),
      m_locale(std::move(locale)), m_zone(std::move(zone))
{
}

void DayPageView::setPresence(FacePresence presence, bool isEditable)
{
    // The date key and a running tear are left alone, so new values do not restart the animation.
    // During a tear the old page is drawn with the new presence too, since just its instant is
    // remembered.
    m_presence = std::move(presence);
    m_isEditable = isEditable;
}

// Decides a row from the values passed in, without touching the view. A connected calendar with a
// current day gives the event or the "nothing else" line; everything else becomes a message,
// worded differently for my row and theirs, and the ask button can come up only in mine.
DayPageView::Row DayPageView::row(const FacePresence &presence, PartnerID slot, bool isMine, bool isEditable,
                                  Date at)
{
    const auto found = presence.calendar.find(slot);
    const std::optional<CalendarDay> day =
        found == presence.calendar.end() ? std::nullopt : std::optional<CalendarDay>(found->second);
    const CalendarStatus status = presence.statusOf(slot);
    Row row;
    // Set before the kind is chosen, so a stale day dims a message row as well as an event.
    row.opacity = day && day->isStale(at) ? staleOpacity : 1;
    // All three are needed: a connected calendar whose day is missing or no longer current falls
    // through to the "reading…" messages instead of showing an event from another day.
    if (status == CalendarStatus::connected && day && day->isCurrent(at)) {
        row.tz = day->tz;
        row.event = day->nextEvent(at);
        if (row.event) {
            row.kind = Row::Kind::event;
            row.isNow = !row.event->allDay && row.event->isHappening(at);
        } else {
            row.kind = Row::Kind::nothingElse;
            row.text = QStringLiteral("nothing else today \u273f");
        }
        return row;
    }
    row.kind = Row::Kind::message;
    if (isMine) {
        switch (status) {
        case CalendarStatus::pending:
            row.text = QStringLiteral("finish signing in, then it fills in");
            break;
        case CalendarStatus::connected:
            row.text = QStringLiteral("reading your day\u2026");
            break;
        case CalendarStatus::notConnected:
        case CalendarStatus::failed:
            // Comes before the editable test, so a board that cannot see calendars offers no
            // button even in the editor.
            if (presence.calendarUnavailable) {
                row.text = QStringLiteral("this board can't see calendars yet");
            } else if (isEditable) {
                row.kind = Row::Kind::askButton;
                row.text = status == CalendarStatus::failed ? QStringLiteral("connect it again")
                                                            : QStringLiteral("let it see your calendar");
            } else {
                row.text = QStringLiteral("turn this on in the editor");
            }
            break;
        }
        return row;
    }
    // Pairing is looked at first, then the calendar. Their pending, failed and not connected
    // states all read as waiting, because this side has no button to offer for them.
    if (!presence.paired.count(slot))
        row.text = QStringLiteral("not connected yet");
    else if (status == CalendarStatus::connected)
        row.text = QStringLiteral("reading their day\u2026");
    else
        row.text = QStringLiteral("waiting for their calendar");
    return row;
}

QString DayPageView::dateKey(Date at, const QTimeZone &zone)
{
    const auto local = localTime(at, zone);
    const QDate date = local ? local->date() : QDate();
    // An instant that could not be converted gives "0-0-0", so two such instants in a row compare
    // equal and start no tear. 7 March 2025 gives "2025-3-7".
    const auto number = [&date](int value) { return QString::number(date.isValid() ? value : 0); };
    return number(date.year()) + u'-' + number(date.month()) + u'-' + number(date.day());
}

QString DayPageView::weekdayText(Date at, const QTimeZone &zone, const QLocale &locale)
{
    const auto local = localTime(at, zone);
    return local ? locale.dayName(local->date().dayOfWeek(), QLocale::LongFormat).toLower() : QString();
}

QString DayPageView::dayMonthText(Date at, const QTimeZone &zone, const QLocale &locale)
{
    const auto local = localTime(at, zone);
    if (!local)
        return {};
    // The locale's long date tells whether the month comes before the day.
    const QString pattern = locale.dateFormat(QLocale::LongFormat);
    // Walks the pattern in runs of equal characters. In "dddd, MMMM d, yyyy" the run of four d's
    // is passed over, M is found at 6 and d at 11, so the month leads: "March 7". In "dddd, d.
    // MMMM yyyy" d is at 6 and M at 9, which gives the day first.
    bool quoted = false;
    qsizetype month = -1;
    qsizetype day = -1;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c)
            ++run;
        // Text between quotes is literal: without this the d in a quoted 'de' could be taken for
        // the day field.
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && c == u'M' && month < 0)
            month = i;
        else if (!quoted && c == u'd' && run <= 2 && day < 0) // "ddd" and longer name the weekday
            day = i;
        i += run;
    }
    const QString monthName = locale.standaloneMonthName(local->date().month(), QLocale::LongFormat);
    const QString dayNumber = locale.toString(local->date().day());
    // The month leads only when both fields were found in that order; a pattern lacking either one
    // gets the day first.
    return month >= 0 && day >= 0 && month < day ? monthName + u' ' + dayNumber
                                                 : dayNumber + u' ' + monthName;
}

QStringList DayPageView::titleLines(const QString &title, const QFont &font, double width)
{
    // One paragraph: a line break in a calendar title is only a space here.
    const QString text = title.simplified();
    if (text.isEmpty())
        return {};
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignLeft);
    // Prefers breaks between words, but splits a word that is wider than the line, so a long
    // unbroken title cannot run out of its box.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    qsizetype secondStart = -1;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Giving the line its width is what fits text into it; its start and length are not
        // meaningful before this.
        line.setLineWidth(width);
        if (lines.isEmpty()) {
            lines << text.mid(line.textStart(), line.textLength()).trimmed();
        } else {
            // Only the place where the second line begins is needed. Everything from there on is
            // handled as one string below, so the shortening sees all the text that is left and
            // not just what would wrap onto that line.
            secondStart = line.textStart();
            break;
        }
    }
    layout.endLayout();
    if (secondStart >= 0) {
        // Whatever is left goes on the second line, cut short with "…" when it does not fit.
        const QString rest = text.mid(secondStart).trimmed();
        lines << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
    }
    return lines;
}

std::array<double, 2> DayPageView::titleBaselines(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const double first = metrics.ascent();
    // The step is the font's own line spacing unless that would push the second line's descent out
    // of the box. With ascent 14, descent 4 and spacing 19, the box of 35 leaves 17: baselines at
    // 14 and 31, and the descent ends at 35.
    const double step =
        std::min(metrics.lineSpacing(), titleBoxHeight - metrics.ascent() - metrics.descent());
    return {first, first + step};
}

// Takes y as the top of the row and leaves it at the row's bottom, so paintPage() can stack what
// follows. The height depends on the row's kind.
void DayPageView::paintRow(QPainter &painter, double &y, PartnerID slot, bool isMine, Date at,
                           bool withButtons) const
{
    const Row content = row(m_presence, slot, isMine, m_isEditable, at);
    const double x = 15;
    const double width = size.width() - 30;
    y += 11;
    painter.save();
    // Multiplied into the present opacity, not set over it, because a page may be fading: a stale
    // row at 0.72 on a page at 0.5 is drawn at 0.36.
    painter.setOpacity(painter.opacity() * content.opacity);
    const QFont nameFont = CardPainting::labelFont(11);
    const TextLine name =
        TextLine::of(CardPainting::elided(m_presence.name(slot), nameFont, width), nameFont);
    CardPainting::drawLine(painter, name, {x, y + name.ascent}, CardPainting::labelColour());
    y += name.height() + 2;

    const QFont big = DS::display(22, QFont::Bold);
    const QFont bodyFont = withSymbolFallback(DS::body(13.5));
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    // Wraps text in a box of fixed height and moves y on by that whole height, however few lines
    // the text takes. The clip is intersected so that the sheet's rounded outline still holds.
    const auto textBox = [&](const QString &text, double height, const QColor &colour) {
        painter.save();
        painter.setFont(bodyFont);
        painter.setPen(colour);
        const QRectF box(x, y, width, height);
        painter.setClipRect(box, Qt::IntersectClip);
        painter.drawText(box, flags, text);
        painter.restore();
        y += height;
    };

    if (content.kind == Row::Kind::event) {
        const CalendarEvent &event = *content.event;
        // The clock times are in the zone of the calendar's day, while the tab's date is in the
        // page's own zone.
        const QTimeZone zone = TimeZones::namedOrCurrent(content.tz);
        y += 1;
        // One digit supplies the ascent and height for the whole line, so times, dash and meridiem
        // stand on the same baseline whatever their own sizes.
        const TextLine sample = TextLine::of(QStringLiteral("0"), big);
        const double baseline = y + sample.ascent;
        double cx = x;
        // Draws one time at cx and moves cx past it, including the 2-point gap and the meridiem
        // when the clock has one. The dash, the second time and the "now" mark each start where
        // the previous piece ended.
        const auto clockAt = [&](Date when) {
            const auto clock = TimezonesFormatting::clock(when, zone, m_locale);
            const TextLine time = TextLine::of(clock.time, big);
            CardPainting::drawLine(painter, time, {cx, baseline}, toQColor(DS::ink));
            cx += time.width;
            if (!clock.meridiem.isEmpty()) {
                const TextLine meridiem = TextLine::of(clock.meridiem, DS::display(11, QFont::Bold));
                CardPainting::drawLine(painter, meridiem, {cx + 2, baseline},
                                       CardPainting::colour(DS::ink, 0.5));
                cx += 2 + meridiem.width;
            }
        };
        if (event.allDay) {
            const TextLine allDay = TextLine::of(QStringLiteral("all day"), big);
            CardPainting::drawLine(painter, allDay, {cx, baseline}, toQColor(DS::ink));
        } else {
            clockAt(event.start);
            const TextLine dash = TextLine::of(QStringLiteral(" \u2013 "), big);
            CardPainting::drawLine(painter, dash, {cx, baseline}, CardPainting::colour(DS::ink, 0.5));
            cx += dash.width;
            clockAt(event.end);
            if (content.isNow) {
                QFont mark = DS::label(10);
                mark.setCapitalization(QFont::AllUppercase);
                mark.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
                CardPainting::drawLine(painter, TextLine::of(QStringLiteral("now"), mark),
                                       {cx + 6, baseline - 4}, toQColor(DS::thread));
            }
        }
        y += sample.height() + 2;
        painter.save();
        painter.setFont(bodyFont);
        painter.setPen(toQColor(DS::ink));
        const QStringList lines = titleLines(event.title, bodyFont, width);
        const std::array<double, 2> baselines = titleBaselines(bodyFont);
        // The bound of two protects the index into the baselines, which has exactly two entries.
        for (qsizetype i = 0; i < lines.size() && i < 2; ++i)
            painter.drawText(QPointF(x, y + baselines[std::size_t(i)]), lines[i]);
        painter.restore();
        // The full box is taken even for a title of one line or none, so what follows does not
        // shift with the title's length.
        y += titleBoxHeight;
    } else if (content.kind == Row::Kind::nothingElse) {
        textBox(content.text, 62, CardPainting::colour(DS::inkMuted, 0.75));
    } else {
        y += 1;
        const TextLine placeholder = TextLine::of(QStringLiteral("--:--"), big);
        CardPainting::drawLine(painter, placeholder, {x, y + placeholder.ascent},
                               CardPainting::colour(DS::ink, 0.26));
        y += placeholder.height() + 2;
        if (content.kind == Row::Kind::askButton) {
            const CardPainting::Capsule button{content.text, true, 10, 5, 13};
            // Worked out before the hover scale is applied and recorded as it is, so the area that
            // answers the pointer stays the same while the button grows.
            const QRectF rect = button.rect(QPointF(x, y + 4));
            button.paint(painter, rect, withButtons ? 1 + 0.04 * m_hover.value(at) : 1);
            // The old page of a tear is drawn shifted and is about to vanish, so its button is
            // neither hovered nor recorded; only the new page's button can be pressed.
            if (withButtons)
                m_buttonRects.push_back(rect);
            y += 35;
        } else {
            textBox(content.text, 62, CardPainting::colour(DS::inkMuted, 0.75));
        }
    }
    painter.restore();
}

void DayPageView::paintPage(QPainter &painter, Date at, bool withButtons) const
{
    double y = 0;
    // The tab.
    {
        const QFont weekdayFont = DS::display(20, QFont::Bold);
        const TextLine weekday = TextLine::of(weekdayText(at, m_zone, m_locale), weekdayFont);
        const QFont dateFont = CardPainting::labelFont(11);
        // What the weekday leaves of the tab, less the right margin and a gap of 6. With a weekday
        // 100 wide the date gets 236 − 26 − 15 − 100 − 6 = 89 points in the editor and 100 on the
        // desktop.
        const double dateRoom = size.width() - weekdayInset(m_isEditable) - 15 - weekday.width - 6;
        const TextLine date = TextLine::of(
            CardPainting::elided(dayMonthText(at, m_zone, m_locale), dateFont, dateRoom), dateFont);
        const double height = 11 + weekday.height() + 9;
        QPainterPath tab;
        const QRectF rect(0, 0, size.width(), height);
        // Only the top corners are rounded; the bottom ones stay square to meet the page below.
        tab.moveTo(rect.left(), rect.bottom());
        tab.lineTo(rect.left(), rect.top() + 7);
        tab.quadTo(rect.topLeft(), QPointF(rect.left() + 7, rect.top()));
        tab.lineTo(rect.right() - 7, rect.top());
        tab.quadTo(rect.topRight(), QPointF(rect.right(), rect.top() + 7));
        tab.lineTo(rect.bottomRight());
        tab.closeSubpath();
        painter.fillPath(tab, toQColor(Paper::tabShade));
        const double baseline = 11 + weekday.ascent;
        CardPainting::drawLine(painter, weekday, {weekdayInset(m_isEditable), baseline}, toQColor(DS::ink));
        CardPainting::drawLine(painter, date, {size.width() - 15 - date.width, baseline},
                               CardPainting::labelColour());
        y = height;
    }
    // The line is centred on its y, hence half its thickness is added here and the whole thickness
    // to y afterwards. The thinner line between the rows does the same.
    CardPainting::paintDashedLine(painter, {8, y + 0.75}, {size.width() - 8, y + 0.75}, 1.5, 40, 4, 4,
                                  CardPainting::colour(DS::ink, 0.28));
    y += 1.5;
    paintRow(painter, y, m_presence.mySlot(), true, at, withButtons);
    y += 6;
    CardPainting::paintDashedLine(painter, {15, y + 0.5}, {size.width() - 15, y + 0.5}, 1, 40, 3, 3,
                                  CardPainting::colour(DS::ink, 0.22));
    y += 1;
    paintRow(painter, y, m_presence.theirSlot(), false, at, withButtons);
}

void DayPageView::paint(QPainter &painter, QSizeF, const PaintContext &context) const
{
    const Date now = context.now;
    const QString key = dateKey(now, m_zone);
    // The first paint has no earlier key, so a page that has just appeared does not tear. The test
    // is for a different date, not a later one.
    if (m_lastKey && *m_lastKey != key && m_lastDrawn) {
        // With motion held (less motion asked for, or the board unseen or
        // resting) the new day lands at once instead of freezing mid-tear.
        if (context.reduceMotion || context.animationsPaused) {
            m_tearStart.reset();
        } else {
            m_tearStart = now;
            // Has to be taken before m_lastDrawn is overwritten below, or the old page would
            // already show the new date.
            m_tornAt = m_lastDrawn;
        }
    }
    m_lastKey = key;
    m_lastDrawn = now;
    m_buttonRects.clear();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath sheet;
    sheet.addRoundedRect(QRectF(QPointF(0, 0), size), DS::Paper::pageCorner, DS::Paper::pageCorner);
    // Set before the old page is shifted, so the clip stays where the sheet is and the lifting
    // page slides out past its top edge.
    painter.setClipPath(sheet);
    painter.fillPath(sheet, toQColor(Paper::paperWhite));

    const double p = tearProgress(now, m_tearStart);
    // At p = 0.25 the old page is at 0.75 opacity and 7 points up, with the new one at 0.25 over
    // it. Once p reaches 1 the old page is skipped and the new one keeps full opacity.
    if (m_tearStart && m_tornAt && p < 1) {
        painter.save();
        painter.setOpacity(std::clamp(1 - p, 0.0, 1.0));
        painter.translate(0, -tearLift * p);
        paintPage(painter, *m_tornAt, false);
        painter.restore();
        painter.setOpacity(std::clamp(p, 0.0, 1.0));
    }
    paintPage(painter, now, true);
    painter.restore();
}

std::optional<Date> DayPageView::nextChange(const PaintContext &context) const
{
    // Once a minute, seen or not; frames while the sheet tears.
    const double next = (std::floor(context.now.secondsSince1970 / 60) + 1) * 60;
    Date minute = Date::fromSeconds(std::isfinite(next) ? next : context.now.secondsSince1970 + 60);
    // A tear asks for every frame, which serves a button that is growing at the same time; the
    // hover is asked on its own only when no tear runs.
    if (!context.animationsPaused && m_tearStart && context.now.secondsSince(*m_tearStart) < tearLength)
        return std::min(minute, context.now.addingSeconds(frameInterval));
    if (const std::optional<Date> frame = m_hover.nextFrame(context.now))
        return std::min(minute, *frame);
    return minute;
}

bool DayPageView::hover(std::optional<QPointF> point, const PaintContext &context)
{
    // No point means the pointer has left the face, which counts as off the button.
    bool over = false;
    if (point)
        for (const QRectF &rect : m_buttonRects)
            over = over || rect.contains(*point);
    return m_hover.set(over, context.now);
}

bool DayPageView::press(QPointF point, const PaintContext &)
{
    for (const QRectF &rect : m_buttonRects)
        if (rect.contains(point)) {
            // The press is taken as handled even when no callback is set; a press elsewhere on the
            // page is reported as not handled.
            if (m_onConnect)
                m_onConnect();
            return true;
        }
    return false;
}

} // namespace quillet
