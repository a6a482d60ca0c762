/*
 * Checks the day page on two levels: static helpers that turn a calendar, a status and a moment
 * into row text, tab text, date keys and title lines, and whole views drawn to images. The small
 * builders at the top produce a presence for a fixed Paris day, and the tests pass the current
 * moment in by hand, so no result hangs on the real clock. The drawing tests depend on call order,
 * because a view remembers the day it last drew and tears that page off when a later draw falls on
 * a new one. Hover and press are tried after a render, using the button rectangles the view then
 * reports.
 */
#include "design/fonts.h"
#include "design/tokens.h"
#include "support/face_render.h"
#include "widgets/items/day_page_view.h"

#include <QDateTime>
#include <QFontMetricsF>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

// The views built below are given this zone explicitly, so the page turns at midnight in Paris
// whatever zone the test machine is set to. DayPageView::row takes no zone argument; there the tz
// string inside the CalendarDay counts.
const QTimeZone paris("Europe/Paris");

// Seconds since the epoch for a wall clock time on 4 March 2026 in Paris, which is UTC+1 on that
// date, so parisTime(9, 0) is 08:00 UTC. It takes whole seconds only; tests that need a fraction,
// or a moment past midnight, add it with addingSeconds.
Date parisTime(int h, int m, int s = 0)
{
    return Date::fromSeconds(double(QDateTime(QDate(2026, 3, 4), QTime(h, m, s), paris).toSecsSinceEpoch()));
}

// An all-day event still carries a start and an end, and the flag alone sets it apart from a timed
// one.
CalendarEvent event(QString title, Date start, Date end, bool allDay = false)
{
    return {std::move(title), start, end, allDay};
}

// The day string and the zone have to agree with the moment passed to row, or the page counts as
// out of date. The default fetch time of 09:00 keeps a look at 10:00 fresh (3,600 s old), while
// one at 13:00 is past the 5,400 s limit, so tests that check opacity must mind the hour.
CalendarDay today(QList<CalendarEvent> events, Date fetchedAt = parisTime(9, 0))
{
    return {"2026-03-04", "Europe/Paris", std::move(events), fetchedAt};
}

// The viewer is a and both partners are paired. Names and the unavailable flag keep their
// defaults, and tests that need them set them afterwards.
FacePresence withDays(std::map<PartnerID, CalendarDay> days, std::map<PartnerID, CalendarStatus> statuses)
{
    FacePresence presence;
    presence.me = PartnerID::a;
    presence.paired = {PartnerID::a, PartnerID::b};
    presence.calendar = std::move(days);
    presence.calendarStatus = std::move(statuses);
    return presence;
}

using Kind = DayPageView::Row::Kind;
using S = CalendarStatus;

} // namespace

// With no calendar day stored, the row's text follows from the status, whose row it is, and three
// flags. The table pins down which of these wins when several apply.
TEST(DayPage, EmptyRowsByStatus)
{
    const Date at = parisTime(10, 0);
    struct Case {
        // An empty optional means the status map has no entry for the slot, which is a different
        // input from an entry that says notConnected.
        std::optional<S> status;
        bool isMine;
        bool editable;
        bool unavailable;
        bool theyArePaired;
        Kind kind;
        const char *text;
    };
    // Neighbouring cases show the precedence. A failed status offers the button "connect it
    // again", but with unavailable set the same row becomes a plain message, since asking could
    // not help. Unavailable also beats the hint about the editor when the page is not editable.
    // For the partner's row, not being paired beats even a connected status.
    const std::vector<Case> cases = {
        {std::nullopt, true, true, false, true, Kind::askButton, "let it see your calendar"},
        {std::nullopt, true, false, false, true, Kind::message, "turn this on in the editor"},
        {S::failed, true, true, false, true, Kind::askButton, "connect it again"},
        {S::failed, true, true, true, true, Kind::message, "this board can't see calendars yet"},
        {S::notConnected, true, false, true, true, Kind::message, "this board can't see calendars yet"},
        {S::pending, true, true, false, true, Kind::message, "finish signing in, then it fills in"},
        {S::connected, true, true, false, true, Kind::message, "reading your day…"},
        {std::nullopt, false, true, false, true, Kind::message, "waiting for their calendar"},
        {S::pending, false, true, false, true, Kind::message, "waiting for their calendar"},
        {S::connected, false, true, false, true, Kind::message, "reading their day…"},
        {S::connected, false, true, false, false, Kind::message, "not connected yet"},
    };
    for (const Case &c : cases) {
        const PartnerID slot = c.isMine ? PartnerID::a : PartnerID::b;
        FacePresence presence = withDays({}, {});
        // The entry is written only when the case has a status, because assigning through the map
        // would otherwise create one and lose the "no entry" case.
        if (c.status)
            presence.calendarStatus[slot] = *c.status;
        presence.calendarUnavailable = c.unavailable;
        if (!c.theyArePaired)
            presence.paired = {PartnerID::a};
        const auto row = DayPageView::row(presence, slot, c.isMine, c.editable, at);
        EXPECT_EQ(row.kind, c.kind) << c.text;
        EXPECT_EQ(row.text, QString::fromUtf8(c.text));
        // Full opacity holds for these rows because there is no stored page that could be stale;
        // dimming belongs to a day that is held but too old or not current.
        EXPECT_EQ(row.opacity, 1.0);
    }
}

// Walks one day's list through its hours to fix which event is chosen, when it counts as running,
// and when the row is dimmed.
TEST(DayPage, EventRows)
{
    // The all-day event comes first in the list, so a row that simply took the first unfinished
    // entry would fail the 09:45 check. It ends at 23:59, which leaves the last minute of the day
    // for the case where everything is over.
    const QList<CalendarEvent> events = {
        event("offsite", parisTime(0, 0), parisTime(23, 59), true),
        event("standup", parisTime(9, 30), parisTime(10, 0)),
        event("lunch with mo", parisTime(12, 0), parisTime(13, 0)),
    };
    // An empty list argument stands for the default events, so this helper cannot be used to try a
    // day without events.
    const auto rowAt = [&](Date at, QList<CalendarEvent> list = {}) {
        const FacePresence presence =
            withDays({{PartnerID::a, today(list.isEmpty() ? events : list)}}, {{PartnerID::a, S::connected}});
        return DayPageView::row(presence, PartnerID::a, true, true, at);
    };
    // The timed event wins over the all-day one; running now gets the mark.
    auto row = rowAt(parisTime(9, 45));
    // The kind is asserted, not just expected, because the next lines dereference row.event, which
    // is only there to read on an event row.
    ASSERT_EQ(row.kind, Kind::event);
    EXPECT_EQ(row.event->title, "standup");
    EXPECT_TRUE(row.isNow);
    // Starting exactly now is marked; ending exactly now is gone.
    row = rowAt(parisTime(10, 0));
    // At 10:00 the standup, 09:30 to 10:00, is already over, so the end is exclusive. The next
    // timed event is lunch at 12:00, shown two hours ahead and therefore unmarked.
    EXPECT_EQ(row.event->title, "lunch with mo");
    EXPECT_FALSE(row.isNow);
    EXPECT_TRUE(rowAt(parisTime(12, 0)).isNow);
    // Only the all-day event left: shown, never marked.
    row = rowAt(parisTime(13, 0));
    // At 13:00 lunch has just ended, again by the exclusive end, and the all-day event still runs
    // until 23:59.
    EXPECT_EQ(row.event->title, "offsite");
    EXPECT_FALSE(row.isNow);
    // Everything over.
    EXPECT_EQ(rowAt(parisTime(23, 59, 30)).kind, Kind::nothingElse);
    EXPECT_EQ(rowAt(parisTime(23, 59, 30)).text, QString::fromUtf8("nothing else today ✿"));

    // Fetched 5,400 s before: fresh; a second more: dimmed.
    const auto opacity = [&](double age) {
        const FacePresence presence =
            withDays({{PartnerID::a, today(events, parisTime(11, 0).addingSeconds(-age))}},
                     {{PartnerID::a, S::connected}});
        return DayPageView::row(presence, PartnerID::a, true, true, parisTime(11, 0)).opacity;
    };
    EXPECT_EQ(opacity(5400), 1.0);
    EXPECT_EQ(opacity(5401), 0.72);

    // Yesterday's page after midnight: reading…, dimmed.
    const Date tomorrow = parisTime(10, 0).addingSeconds(86400);
    const FacePresence stale = withDays({{PartnerID::a, today(events)}, {PartnerID::b, today(events)}},
                                        {{PartnerID::a, S::connected}, {PartnerID::b, S::connected}});
    row = DayPageView::row(stale, PartnerID::a, true, true, tomorrow);
    EXPECT_EQ(row.text, QString::fromUtf8("reading your day…"));
    EXPECT_EQ(row.opacity, 0.72);
    // The same stale page in the partner's slot differs only in wording, which follows the isMine
    // argument.
    EXPECT_EQ(DayPageView::row(stale, PartnerID::b, false, true, tomorrow).text,
              QString::fromUtf8("reading their day…"));
    // A zone the system does not know is never current.
    CalendarDay unknownZone = today(events);
    // At 10:00 this page is 3,600 s old and would be fresh by age, so the message and the dimming
    // here can only come from the zone.
    unknownZone.tz = "Nowhere/Else";
    row = DayPageView::row(withDays({{PartnerID::a, unknownZone}}, {{PartnerID::a, S::connected}}),
                           PartnerID::a, true, true, parisTime(10, 0));
    EXPECT_EQ(row.kind, Kind::message);
    EXPECT_EQ(row.opacity, 0.72);
}

TEST(DayPage, TabTextsAndDateKey)
{
    // The key has no leading zeros, "2026-3-4", whereas the day string in CalendarDay is
    // "2026-03-04". The two forms never match as text and must not be compared directly.
    const Date at = parisTime(10, 0);
    EXPECT_EQ(DayPageView::dateKey(at, paris), "2026-3-4");
    EXPECT_EQ(DayPageView::dateKey(parisTime(23, 59, 59), paris), "2026-3-4");
    // One second after 23:59:59 is exactly midnight, and it already belongs to the new day.
    EXPECT_EQ(DayPageView::dateKey(parisTime(23, 59, 59).addingSeconds(1), paris), "2026-3-5");
    // The weekday comes out in lower case although English locales capitalise it, while the month
    // below keeps its capital. The order of day and month follows the locale's territory.
    EXPECT_EQ(DayPageView::weekdayText(at, paris, QLocale(QLocale::English, QLocale::UnitedStates)),
              "wednesday");
    EXPECT_EQ(DayPageView::dayMonthText(at, paris, QLocale(QLocale::English, QLocale::UnitedStates)),
              "March 4");
    EXPECT_EQ(DayPageView::dayMonthText(at, paris, QLocale(QLocale::English, QLocale::UnitedKingdom)),
              "4 March");
    EXPECT_EQ(DayPageView::weekdayText(at, paris, QLocale(QLocale::French, QLocale::France)), "mercredi");
}

TEST(DayPage, TearsOffAtMidnightAndRedrawsOnTheMinute)
{
    const FacePresence presence = withDays({}, {});
    const DayPageView view(presence, true, {}, QLocale(QLocale::English, QLocale::UnitedStates), paris);
    const Date before = parisTime(23, 59, 58);
    // This draw matters beyond its picture: it leaves 4 March on the view as the page to tear off.
    // A view first drawn after midnight would have nothing to tear.
    renderFace(view, DayPageView::size, contextAt(before, 1));
    // Two seconds before midnight the next minute boundary is midnight itself, so the usual minute
    // wake also turns the page.
    EXPECT_EQ(view.nextChange(contextAt(before, 1)), parisTime(23, 59, 59).addingSeconds(1));
    // Unseen it still wakes on the minute.
    EXPECT_EQ(view.nextChange(contextAt(before, 1, true)), parisTime(23, 59, 59).addingSeconds(1));
    // This is 00:00:00.2 on 5 March. The draw at 00:00:00.3 is the first to see the new day and
    // starts the tear, after which the view asks for a frame every 1/60 s.
    const Date after = parisTime(23, 59, 59).addingSeconds(1.2);
    renderFace(view, DayPageView::size, contextAt(after.addingSeconds(0.1), 1));
    const auto frame = view.nextChange(contextAt(after.addingSeconds(0.1), 1));
    ASSERT_TRUE(frame);
    EXPECT_NEAR(frame->secondsSince(after.addingSeconds(0.1)), 1.0 / 60, 1e-6);
    const QImage tearing = renderFace(view, DayPageView::size, contextAt(after.addingSeconds(0.2)));
    saveRender(tearing, "day-page-tearing");
    // At 00:00:02.2 the tear is over and the view is back to waking on the minute. The next one is
    // 00:01:00, 59.8 s after the reference moment, well clear of the 50 asked for.
    EXPECT_GT(view.nextChange(contextAt(after.addingSeconds(2), 1))->secondsSince(after), 50);
}

TEST(DayPage, RendersItsRowsAndAsks)
{
    // Shared by the views in the loop. One state offers a button and it is hit once, so the total
    // must end at 1; the press beside the button must not add to it.
    int asked = 0;
    const QList<CalendarEvent> mine = {
        event("standup with the design crew and friends", parisTime(9, 30), parisTime(10, 15))};
    struct State {
        const char *name;
        FacePresence presence;
        bool editable;
        std::size_t buttons;
    };
    FacePresence named = withDays({{PartnerID::a, today(mine)}, {PartnerID::b, today({})}},
                                  {{PartnerID::a, S::connected}, {PartnerID::b, S::connected}});
    named.names = {{PartnerID::a, "Ada"}, {PartnerID::b, "Bo"}};
    // With nothing known and an editable page, the viewer's own row asks and the partner's row
    // only waits, which gives one button. The failed calendar would ask too, but on a page that is
    // not editable it becomes a message and no button remains.
    const std::vector<State> states = {
        {"day-page-events", named, true, 0},
        {"day-page-nothing-known", withDays({}, {}), true, 1},
        {"day-page-quiet", withDays({}, {{PartnerID::a, S::failed}}), false, 0},
    };
    for (const State &state : states) {
        DayPageView view(
            state.presence, state.editable, [&asked] { ++asked; },
            QLocale(QLocale::English, QLocale::UnitedStates), paris);
        const QImage image = renderFace(view, DayPageView::size, contextAt(parisTime(9, 45)));
        saveRender(image, state.name);
        // A wrong count has to stop the test here, because the block below indexes the first
        // rectangle.
        ASSERT_EQ(view.buttonRects().size(), state.buttons) << state.name;
        if (state.buttons) {
            EXPECT_TRUE(view.press(view.buttonRects()[0].center(), contextAt(parisTime(9, 45), 1)));
            EXPECT_FALSE(view.press(QPointF(5, 5), contextAt(parisTime(9, 45), 1)));
            // The pointer over the ask button grows its label.
            const PaintContext hoverAt = contextAt(parisTime(9, 45));
            // hover answers whether anything changed: false for a point off the button while
            // nothing was hovered, true on entering it, and true again when the pointer leaves the
            // page, passed as no point at all.
            EXPECT_FALSE(view.hover(QPointF(5, 5), hoverAt));
            EXPECT_TRUE(view.hover(view.buttonRects()[0].center(), hoverAt));
            EXPECT_NE(renderFace(view, DayPageView::size, contextAt(hoverAt.now.addingSeconds(0.2))), image);
            EXPECT_TRUE(view.hover(std::nullopt, hoverAt));
            EXPECT_FALSE(view.isHovering());
        }
    }
    EXPECT_EQ(asked, 1);
}

// A new day drawn while motion is held lands at once instead of freezing
// part way through the tear.
TEST(DayPage, NewDayLandsAtOnceWithMotionHeld)
{
    const FacePresence presence = withDays({}, {});
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const Date before = parisTime(23, 59, 58);
    const Date after = parisTime(23, 59, 59).addingSeconds(1.2);
    // Motion can be held in two ways, and each pass uses just one: first the third argument of
    // contextAt with reduceMotion off, then reduceMotion with that argument off.
    for (const bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion);
        const DayPageView view(presence, true, {}, us, paris);
        PaintContext held = contextAt(before, 1, !reduceMotion);
        held.reduceMotion = reduceMotion;
        // Puts the old day on the view first. Without this draw there would be no page to tear and
        // the comparison below would prove nothing.
        renderFace(view, DayPageView::size, held);
        held.now = after;
        const QImage landed = renderFace(view, DayPageView::size, held);
        // A view that never drew 4 March shows 5 March with no tear, so its picture is what a
        // finished page looks like. Equality with it rules out a partly torn one.
        const DayPageView fresh(presence, true, {}, us, paris);
        EXPECT_EQ(landed, renderFace(fresh, DayPageView::size, contextAt(after, 1)));
        // No animation frames are asked for either: the next wake is the minute, 59.8 s away, not
        // 1/60 s.
        EXPECT_GT(view.nextChange(held)->secondsSince(after), 1);
    }
}

// An event's title gets two whole lines in its 35-point box, the second
// ending in "…" when the title goes on; short titles stay as they are.
TEST(DayPage, TitleFitsTwoWholeLinesAndEndsLongerOnesWithAnEllipsis)
{
    const QFont font = DS::body(13.5);
    const double width = DayPageView::size.width() - 30;
    const QString longTitle =
        QStringLiteral("quarterly planning with the whole design crew, the people from marketing and "
                       "everyone who said they would come along");
    struct Case {
        QString title;
        qsizetype lines;
        bool ellipsis;
    };
    // The cases cover a title that fits one line, one that wraps without loss, one that must be
    // cut, a line break that is folded into a space, and an empty title, which gives no lines at
    // all instead of one blank line.
    const std::vector<Case> cases = {
        {QStringLiteral("dentist"), 1, false},
        {QStringLiteral("standup with the design crew and friends"), 2, false},
        {longTitle, 2, true},
        {QStringLiteral("a\nline break is a space"), 1, false},
        {QString(), 0, false},
    };
    const QFontMetricsF metrics(font);
    for (const Case &c : cases) {
        const QStringList lines = DayPageView::titleLines(c.title, font, width);
        ASSERT_EQ(lines.size(), c.lines) << c.title.toStdString();
        // Each line is measured with the same font it was broken for, including the ellipsis on a
        // cut line. Half a point of slack allows for rounding in the text measurements.
        for (const QString &line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), width + 0.5) << line.toStdString();
        // The empty title yields an empty list, so the emptiness check has to come before last().
        EXPECT_EQ(!lines.isEmpty() && lines.last().endsWith(QChar(0x2026)), c.ellipsis)
            << c.title.toStdString();
    }
    // Both lines whole inside the box: the second line's descent ends in it,
    // and the lines do not run into each other.
    const auto baselines = DayPageView::titleBaselines(font);
    // Baselines count from the top of the box. The first sits one ascent down, so its line starts
    // at the very top and leaves the most room for the second.
    EXPECT_NEAR(baselines[0], metrics.ascent(), 1e-9);
    EXPECT_LE(baselines[1] + metrics.descent(), DayPageView::titleBoxHeight + 1e-9);
    // The gap needs to hold the first line's descenders and the second line's capitals. It may be
    // tighter than the font's usual line spacing, which is how two lines fit the box.
    EXPECT_GE(baselines[1] - baselines[0], metrics.capHeight() + metrics.descent());

    // Renders at 1× and 2× for a look.
    FacePresence presence =
        withDays({{PartnerID::a, today({event(longTitle, parisTime(9, 30), parisTime(10, 15))})},
                  {PartnerID::b, today({event(QStringLiteral("yoga, juggling and pottery: bring gloves"),
                                              parisTime(11, 0), parisTime(12, 0))})}},
                 {{PartnerID::a, S::connected}, {PartnerID::b, S::connected}});
    presence.names = {{PartnerID::a, "Ada"}, {PartnerID::b, "Bo"}};
    DayPageView view(
        presence, false, [] {}, QLocale(QLocale::English, QLocale::UnitedStates), paris);
    for (const double scale : {1.0, 2.0})
        saveRender(renderFace(view, DayPageView::size, contextAt(parisTime(9, 45), scale)),
                   QStringLiteral("day-page-long-titles-%1x").arg(scale));
}

// The editor's delete mark (22 points on screen, 7.04 of them overhanging
// the corner) must not cover the weekday's first letter at the scales the
// editor shows a page at: its reach into the page, in page points, stays
// left of where the weekday starts.
TEST(DayPageView, TheWeekdayStartsClearOfTheDeleteMark)
{
    for (const double onScreen : {1.0, 0.8, 0.7, 0.6}) {
        // The mark keeps its size on screen while the page shrinks, so its reach in page points
        // grows as the scale falls. With 22 - 7.04 = 14.96 it is 14.96 points at full size and
        // about 24.9 at 0.6, still short of the 26-point inset.
        const double reach = (DS::Delete::diameter - 7.04) / onScreen;
        EXPECT_LT(reach, DayPageView::weekdayInset(true)) << "at scale " << onScreen;
    }
}

// The weekday's first letter on the tab: 26 points in where the editor draws
// its delete mark over the corner, at the tab's own 15-point margin (in line
// with the rows below) where no mark is drawn, as on the desktop.
TEST(DayPageView, TheWeekdayStartsAtTheMarginWhereNoDeleteMarkIsDrawn)
{
    // Both calendars are connected but hold no day, so the rows are plain messages and the
    // editable flag changes nothing among them.
    FacePresence presence = withDays({}, {{PartnerID::a, S::connected}, {PartnerID::b, S::connected}});
    for (const bool editable : {false, true}) {
        DayPageView view(
            presence, editable, [] {}, QLocale(QLocale::English, QLocale::UnitedStates), paris);
        const double scale = 2;
        const QImage image = renderFace(view, DayPageView::size, contextAt(parisTime(9, 45), scale));
        saveRender(image,
                   editable ? QStringLiteral("day-page-tab-editor") : QStringLiteral("day-page-tab-desktop"));
        // The leftmost ink on the tab's line of text, left of the middle.
        int left = image.width();
        // Scans from 11 to 34 points down, pixel rows 22 to 67 at this scale. Only nearly opaque,
        // dark pixels count as ink, which leaves out the paper and the faint edges of letters.
        for (int y = int(11 * scale); y < int(34 * scale); ++y)
            for (int x = 0; x < image.width() / 2; ++x)
                if (qAlpha(image.pixel(x, y)) > 200 && qGray(image.pixel(x, y)) < 100) {
                    left = std::min(left, x);
                    // The first hit in a row is its leftmost, so the rest of that row can be
                    // skipped; the minimum over the rows is the letter's edge.
                    break;
                }
        const double expected = editable ? 26 : 15;
        // The wider allowance to the right leaves room for the blank space a glyph carries before
        // its ink. In the editor the edge may lie between 25.5 and 29 points, on the desktop
        // between 14.5 and 18, so the two ranges cannot be confused.
        EXPECT_GE(left / scale, expected - 0.5) << (editable ? "editor" : "desktop");
        EXPECT_LE(left / scale, expected + 3) << (editable ? "editor" : "desktop");
    }
}
