/*
 * Tests the words a presence uses for its two partners and the card that shows a clock for each of
 * them. Static helpers are checked with plain values: the empty column's text and action, the
 * zone, the place text, the dimming and the next minute. The last test then draws whole cards,
 * presses the button in the empty column and follows its hover motion. Samples and renders are all
 * measured from one fixed moment, so ages are exact and the images do not depend on the real
 * clock.
 */
#include "support/face_render.h"
#include "widgets/items/timezones_view.h"

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

// This moment is 40 s past a whole minute, so the next minute tick is 20 s away. The hover checks
// at the end need that distance to tell an animation frame from a minute wake.
const Date now = Date::fromSeconds(1'768'000'000); // a January afternoon in Europe

// The place itself is always sampled at the fixed moment, so a stale column in these tests can
// only come from the age of its weather.
Here place(QString label, std::optional<QString> city, QString tz,
           std::optional<Weather> weather = std::nullopt)
{
    Here here;
    here.label = std::move(label);
    here.city = std::move(city);
    here.tz = std::move(tz);
    here.sampledAt = now;
    here.weather = std::move(weather);
    return here;
}

// The age is in seconds before the fixed moment. High and low are derived from the temperature, so
// it always lies between them, and the sample is always a daytime one.
Weather weather(double tempC, qint64 code, double age = 60)
{
    Weather w;
    w.tempC = tempC;
    w.code = code;
    w.isDay = true;
    w.hiC = tempC + 4;
    w.loC = tempC - 3;
    w.sampledAt = now.addingSeconds(-age);
    return w;
}

using Sharing = LocationSharing;
using Action = TimezonesView::EmptyState::Action;

} // namespace

TEST(FacePresenceWords, NamesAndSlots)
{
    FacePresence presence;
    // With no viewer set the slot falls back to a, yet name still treats a as somebody else, so
    // the fallback must not be read as "a is you".
    EXPECT_EQ(presence.mySlot(), PartnerID::a);
    EXPECT_EQ(presence.name(PartnerID::a), "your person") << "no me: nobody is you";
    EXPECT_EQ(presence.possessive(PartnerID::b), "their");
    presence.me = PartnerID::b;
    // The name carries a no-break space in front and a newline behind, and both must be gone
    // before it is shown or given its possessive ending.
    presence.names[PartnerID::a] = QString::fromUtf8("\u00a0Ada\n");
    EXPECT_EQ(presence.name(PartnerID::a), "Ada");
    EXPECT_EQ(presence.possessive(PartnerID::a), "Ada's");
    EXPECT_EQ(presence.name(PartnerID::b), "you");
    EXPECT_EQ(presence.possessive(PartnerID::b), "your");
    EXPECT_EQ(presence.theirSlot(), PartnerID::a);
}

TEST(ClocksCard, EmptyStates)
{
    FacePresence presence;
    presence.me = PartnerID::a;
    presence.paired = {PartnerID::a, PartnerID::b};
    struct Case {
        Sharing sharing;
        bool isMine;
        bool editable;
        bool theyArePaired;
        TimezonesView::EmptyState state;
    };
    // Editable decides whether a column may offer an action; otherwise the same sharing state
    // gives text only, as the closed and denied pairs show. In the partner's column the words
    // depend on whether they are paired.
    const std::vector<Case> cases = {
        {Sharing::closed, false, true, true, {Action::none, "waiting for their computer"}},
        {Sharing::closed, false, true, false, {Action::none, "not connected yet"}},
        {Sharing::closed, true, true, true, {Action::connect, "let it see where you are"}},
        {Sharing::closed, true, false, true, {Action::none, "turn this on in the editor"}},
        {Sharing::asking, true, true, true, {Action::none, "asking the system…"}},
        {Sharing::denied, true, true, true, {Action::openPrivacy, "location is off · fix"}},
        {Sharing::denied, true, false, true, {Action::none, "location is off for this app"}},
        {Sharing::sharing, true, true, true, {Action::none, "waiting for a fix"}},
    };
    for (const Case &c : cases) {
        // One presence serves every case, so both fields are written on each pass and nothing
        // carries over from the case before.
        presence.locationSharing = c.sharing;
        presence.paired = c.theyArePaired ? std::set{PartnerID::a, PartnerID::b} : std::set{PartnerID::a};
        EXPECT_EQ(TimezonesView::emptyState(presence, c.isMine, c.editable), c.state)
            << c.state.text.toStdString();
    }
}

TEST(ClocksCard, ZonesPlacesAndStaleness)
{
    const QTimeZone thisZone("Europe/Lisbon");
    EXPECT_EQ(TimezonesView::clockZone(place("x", {}, "Asia/Tokyo"), false, thisZone)->id(), "Asia/Tokyo");
    // An unknown zone in the viewer's own column falls back to this machine's zone. The partner's
    // column gets no zone at all, because showing the local time as theirs would be wrong.
    EXPECT_EQ(TimezonesView::clockZone(place("x", {}, "Not/AZone"), true, thisZone)->id(), "Europe/Lisbon");
    EXPECT_FALSE(TimezonesView::clockZone(place("x", {}, "Not/AZone"), false, thisZone));
    EXPECT_FALSE(TimezonesView::clockZone(std::nullopt, false, thisZone));

    // The city wins over the label, the label stands in when there is no city, and a missing place
    // has words of its own.
    EXPECT_EQ(TimezonesView::placeText(place("near the park", "Porto", "Europe/Lisbon")), "Porto");
    EXPECT_EQ(TimezonesView::placeText(place("near the park", std::nullopt, "Europe/Lisbon")),
              "near the park");
    EXPECT_EQ(TimezonesView::placeText(std::nullopt), "nowhere yet");

    // Weather stays fresh up to and including 10,800 s, three hours, and one second more dims the
    // column. Without weather there is nothing to go stale, so it stays at full opacity.
    EXPECT_EQ(TimezonesView::columnOpacity(place("x", {}, "UTC", weather(10, 0, 10800)), now), 1.0);
    EXPECT_EQ(TimezonesView::columnOpacity(place("x", {}, "UTC", weather(10, 0, 10801)), now), 0.72);
    EXPECT_EQ(TimezonesView::columnOpacity(place("x", {}, "UTC"), now), 1.0);

    EXPECT_EQ(TimezonesView::nextMinute(Date::fromSeconds(120.5)), Date::fromSeconds(180));
    // A moment exactly on the minute gives the following one, 180 to 240. Returning the same
    // moment would make a timer set from it fire again at once.
    EXPECT_EQ(TimezonesView::nextMinute(Date::fromSeconds(180)), Date::fromSeconds(240));
    const QPainterPath arrow = HereArrow::path(QRectF(0, 0, 10, 16));
    // For this rectangle the outline is scaled by 0.625 both ways, so the second element lies at x
    // = 8.375 and the third at y = 8.75. Elements count from zero.
    EXPECT_EQ(arrow.elementAt(1).x, 13.4 * 0.625);
    EXPECT_EQ(arrow.elementAt(2).y, 14 * 0.625);
}

TEST(ClocksCard, RendersAndAnswersItsButton)
{
    int connects = 0;
    TimezonesView::Callbacks callbacks;
    callbacks.onConnect = [&connects] { ++connects; };
    FacePresence presence;
    presence.me = PartnerID::a;
    presence.paired = {PartnerID::a, PartnerID::b};
    presence.names = {{PartnerID::a, "Ada"}, {PartnerID::b, "Bo"}};

    struct State {
        const char *name;
        std::map<PartnerID, Here> here;
        TemperatureUnit units;
        bool editable;
    };
    // The second state has weather 20,000 s old, past the three-hour limit, next to a place with
    // no weather and a label too long for its column. The last has no places, the only state that
    // should offer a button.
    const std::vector<State> states = {
        {"clocks-both",
         {{PartnerID::a, place("by the river", "Porto", "Europe/Lisbon", weather(14.6, 3))},
          {PartnerID::b, place("old town", "Kyoto", "Asia/Tokyo", weather(3.2, 0))}},
         TemperatureUnit::celsius,
         true},
        {"clocks-fahrenheit-stale",
         {{PartnerID::a, place("by the river", "Porto", "Europe/Lisbon", weather(21, 63, 20000))},
          {PartnerID::b, place("a very long place name that will never fit in its column", std::nullopt,
                               "America/Los_Angeles")}},
         TemperatureUnit::fahrenheit,
         true},
        {"clocks-nobody", {}, TemperatureUnit::celsius, true},
    };
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    for (const State &state : states) {
        presence.here = state.here;
        TimezonesView view({state.units}, presence, state.editable, callbacks, locale,
                           QTimeZone("Europe/Paris"));
        const QImage image = renderFace(view, TimezonesView::size, contextAt(now));
        saveRender(image, state.name);
        EXPECT_EQ(view.buttons().size(), state.here.empty() ? 1u : 0u) << state.name;
        // The paper fills the card.
        EXPECT_TRUE(near(pixel(image, 20, 340), QColor(0xff, 0xfd, 0xf8), 8)) << state.name;
    }
    // The empty card offers "let it see where you are" in the own column.
    presence.here.clear();
    TimezonesView view({}, presence, true, callbacks, locale);
    renderFace(view, TimezonesView::size, contextAt(now, 1));
    // The count is asserted before the first button is indexed. The partner's empty column only
    // waits, so one button is right, and it must end left of the middle.
    ASSERT_EQ(view.buttons().size(), 1u);
    EXPECT_EQ(view.buttons()[0].title, "let it see where you are");
    EXPECT_LT(view.buttons()[0].rect.right(), TimezonesView::size.width() / 2);
    EXPECT_TRUE(view.press(view.buttons()[0].rect.center(), contextAt(now, 1)));
    EXPECT_FALSE(view.press(QPointF(300, 20), contextAt(now, 1)));
    EXPECT_EQ(connects, 1);
    // The pointer over the ask button grows its label, easing in over the
    // hover motion; elsewhere it does nothing.
    const QImage resting = renderFace(view, TimezonesView::size, contextAt(now, 1));
    EXPECT_FALSE(view.hover(QPointF(300, 20), contextAt(now, 1)));
    EXPECT_TRUE(view.hover(view.buttons()[0].rect.center(), contextAt(now, 1)));
    EXPECT_TRUE(view.isHovering());
    const std::optional<Date> frame = view.nextChange(contextAt(now, 1));
    ASSERT_TRUE(frame);
    // A frame at 60 per second comes after about 0.017 s, just under this limit, while the next
    // minute is 20 s off.
    EXPECT_LT(frame->secondsSince(now), 0.02); // frames while it eases
    EXPECT_NE(renderFace(view, TimezonesView::size, contextAt(now.addingSeconds(0.2), 1)), resting);
    // After 0.2 s the motion has ended and the next wake is the minute tick, about 20 s away.
    // Frames that kept coming would fail this and keep the card repainting for nothing.
    EXPECT_GT(view.nextChange(contextAt(now.addingSeconds(0.2), 1))->secondsSince(now), 1); // settled
    EXPECT_TRUE(view.hover(std::nullopt, contextAt(now.addingSeconds(0.2), 1)));
    EXPECT_FALSE(view.isHovering());
}
