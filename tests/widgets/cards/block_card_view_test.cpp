/*
 * Checks the block card's face by itself, without a board. Small builders make resting, running
 * and cooling payloads that share one start date, and the date in each paint context stands for
 * the clock, so no test waits in real time. Static functions are checked directly for labels,
 * minutes, bottom lines and the figure's roll. The rest goes through a view, where drawing comes
 * first: it gives the buttons their places, notices that a block has ended, and starts the move
 * from one face to the next. Order therefore matters, and the motion tests draw a view just before
 * or at a change, then partway through, then once it has settled.
 */
#include "support/face_render.h"
#include "widgets/items/block_card_view.h"

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

const Date start = Date::fromSeconds(1'760'000'000);

// A running block that began at the shared start. An empty `by` gives a block nobody is named for,
// and `joined` adds a join date 30 seconds in, which is what makes the card count as shared.
PomodoroPayload block(qint64 minutes, std::optional<PartnerID> by, bool joined = false)
{
    PomodoroPayload card;
    card.minutes = minutes;
    card.phase = PomodoroPhase::block;
    card.startedAt = start;
    card.startedBy = by;
    if (joined)
        card.joinedAt = start.addingSeconds(30);
    return card;
}

// Sets the minutes alone; the phase and the dates keep the payload's defaults, which is the
// resting state.
PomodoroPayload resting(qint64 minutes)
{
    PomodoroPayload card;
    card.minutes = minutes;
    return card;
}

// Fifteen minutes from the shared start, so it runs out at 09:08:20 UTC. It keeps partner a as its
// starter, which the label must ignore.
PomodoroPayload coolDown()
{
    PomodoroPayload card = block(15, PartnerID::a);
    card.phase = PomodoroPhase::coolDown;
    return card;
}

FacePresence presenceOf(std::optional<PartnerID> me, std::map<PartnerID, QString> names = {})
{
    FacePresence presence;
    presence.me = me;
    presence.names = std::move(names);
    return presence;
}

// The pointer leads into the view's own list of buttons, so use it before the view is drawn again.
// Null means that the face last drawn has no button with that title.
const BlockCardView::Button *findButton(const BlockCardView &view, const QString &title)
{
    for (const auto &button : view.buttons())
        if (button.title == title)
            return &button;
    return nullptr;
}

// Draws first, so that the rectangle pressed belongs to the view's present state and not to the
// face before the last press. A missing button ends this helper but not the test that called it.
void pressButton(BlockCardView &view, const QString &title, Date at)
{
    renderFace(view, BlockCardView::size, contextAt(at, 1));
    const auto *button = findButton(view, title);
    ASSERT_TRUE(button) << title.toStdString();
    EXPECT_TRUE(view.press(button->rect.center(), contextAt(at, 1)));
}

} // namespace

TEST(BlockCard, Labels)
{
    const FacePresence mine = presenceOf(PartnerID::a, {{PartnerID::a, "  Ada "}});
    const FacePresence unnamed = presenceOf(PartnerID::a);
    struct Case {
        PomodoroPayload card;
        FacePresence presence;
        const char *label;
    };
    const std::vector<Case> cases = {
        {block(25, PartnerID::b, true), unnamed, "both of you · 25"},
        {block(25, PartnerID::a), mine, "Ada's timer · 25"},
        {block(25, PartnerID::a), unnamed, "your timer · 25"},
        {block(25, PartnerID::b), unnamed, "their timer · 25"},
        {block(25, PartnerID::b), presenceOf(std::nullopt), "their timer · 25"},
        {block(40, std::nullopt), unnamed, "a timer · 40"},
        {coolDown(), unnamed, "cooling down · 15"},
        {resting(25), unnamed, "pomodoro"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BlockCardView::label(c.card, c.presence), QString::fromUtf8(c.label)) << c.label;
}

TEST(BlockCard, OwnMinutesFilterAndChoice)
{
    // Digits are kept and other characters dropped, up to three characters as a reader counts
    // them. In the last case the 4 and its accent count as one, so the 5 would be a fourth and is
    // cut.
    const std::vector<std::pair<QString, QString>> filtered = {
        {"1a2", "12"},
        {"12345", "123"},
        {"", ""},
        {QString::fromUtf8("٣٤"), QString::fromUtf8("٣٤")},
        // The third character is one cluster: a digit with its combining mark.
        {QString::fromUtf8("12\u0034\u0301\u0035"), QString::fromUtf8("12\u0034\u0301")},
    };
    for (const auto &[typed, kept] : filtered)
        EXPECT_EQ(BlockCardView::filterOwnMinutes(typed), kept) << typed.toStdString();

    // The picked 60 is ignored while the own box is chosen. Empty text falls back to 25, and
    // numbers are held within 1 to 180, so "0" gives 1 and "999" gives 180. Digits of another
    // script pass the filter above but are not read as a number here, so they fall back as well.
    const std::vector<std::pair<QString, qint64>> chosen = {
        {"", 25}, {"0", 1}, {"999", 180}, {"45", 45}, {"180", 180}, {QString::fromUtf8("٣٤"), 25}};
    for (const auto &[own, minutes] : chosen)
        EXPECT_EQ(BlockCardView::chosenMinutes(true, 60, own), minutes) << own.toStdString();
    // With the own box not chosen the picked minutes win, whatever text is left in the box.
    EXPECT_EQ(BlockCardView::chosenMinutes(false, 60, "45"), 60);
    // Five characters at size 24 and 0.92 of that size each: 110.4 wide.
    EXPECT_DOUBLE_EQ(BlockCardView::figureWidth("25:00"), 5 * 24 * 0.92);
    EXPECT_DOUBLE_EQ(AlarmGlyph::unit(QSizeF(58, 54)), 0.9);
}

TEST(BlockCard, PicksStartFromThePayloadAndTheButtonsSendThem)
{
    std::vector<qint64> started;
    BlockCardView::Callbacks callbacks;
    callbacks.onStart = [&started](qint64 m) { started.push_back(m); };

    BlockCardView fresh(resting(25), presenceOf(PartnerID::a), true, callbacks);
    // 25 is one of the picker's fixed choices, so the own box starts unchosen and holds its
    // default of 40.
    EXPECT_FALSE(fresh.choosingOwn());
    EXPECT_EQ(fresh.ownText(), "40");
    pressButton(fresh, "start", start);
    pressButton(fresh, "60", start);
    pressButton(fresh, "your own", start);
    pressButton(fresh, "start", start);
    fresh.typeOwnMinutes("1a2");
    EXPECT_EQ(fresh.ownText(), "12");
    pressButton(fresh, "start", start);
    pressButton(fresh, "60", start);
    pressButton(fresh, "start", start);
    // The four starts in turn: the payload's 25, the own box's untouched 40, the typed "1a2"
    // filtered to 12, and 60 after going back to a fixed choice.
    EXPECT_EQ(started, (std::vector<qint64>{25, 40, 12, 60}));

    // 45 is not a fixed choice, so the card opens with its own box chosen and filled from the
    // payload. 60 is one, and leaves the box at 40.
    BlockCardView own(resting(45), presenceOf(PartnerID::a), true, callbacks);
    EXPECT_TRUE(own.choosingOwn());
    EXPECT_EQ(own.ownText(), "45");
    BlockCardView sixty(resting(60), presenceOf(PartnerID::a), true, callbacks);
    EXPECT_FALSE(sixty.choosingOwn());
    EXPECT_EQ(sixty.ownText(), "40");

    // A card that cannot be edited offers nothing to press.
    BlockCardView quiet(resting(25), presenceOf(PartnerID::a), false, callbacks);
    renderFace(quiet, BlockCardView::size, contextAt(start, 1));
    EXPECT_TRUE(quiet.buttons().empty());
    // The point is in the lower middle of the card. press must answer false, so the caller can
    // tell that the card did not use it.
    EXPECT_FALSE(quiet.press(QPointF(118, 120), contextAt(start, 1)));
}

TEST(BlockCard, BottomLines)
{
    const QLocale twelve(QLocale::English, QLocale::UnitedStates);
    const QLocale twentyFour(QLocale::German, QLocale::Germany);
    // The zone is passed in, so the expected times do not depend on the machine that runs the
    // test.
    const QTimeZone utc = QTimeZone::utc();
    using Kind = BlockCardView::BottomLine::Kind;
    // 1'760'000'000 is 08:53:20 UTC; a 25-minute block ends 09:18.
    struct Case {
        PomodoroPayload card;
        FacePresence presence;
        bool editable;
        QLocale locale;
        BlockCardView::BottomLine line;
    };
    // Joining is offered when the block is not known to be mine and nobody has joined it; a card
    // that cannot be edited points to the tray menu instead. My own block and a shared one show
    // when they end. The cool-down gives 08:53:20 plus 15 minutes, 9:08 with the seconds dropped,
    // and a resting card has an empty line. The locale decides between "am" and a 24-hour time.
    const std::vector<Case> cases = {
        {block(25, PartnerID::b), presenceOf(PartnerID::a), true, twelve, {Kind::joinButton, "join timer"}},
        {block(25, PartnerID::b),
         presenceOf(PartnerID::a),
         false,
         twelve,
         {Kind::quiet, "join it from the tray menu"}},
        {block(25, PartnerID::a), presenceOf(std::nullopt), true, twelve, {Kind::joinButton, "join timer"}},
        {block(25, PartnerID::a), presenceOf(PartnerID::a), true, twelve, {Kind::quiet, "ends at 9:18 am"}},
        {block(25, PartnerID::b, true),
         presenceOf(PartnerID::a),
         true,
         twentyFour,
         {Kind::quiet, "ends at 9:18"}},
        {coolDown(), presenceOf(PartnerID::a), true, twentyFour, {Kind::quiet, "back at 9:08"}},
        {resting(25), presenceOf(PartnerID::a), true, twelve, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BlockCardView::bottomLine(c.card, c.presence, c.editable, c.locale, utc), c.line)
            << c.line.text.toStdString();
}

// The ring comes from drawing: a view rings when it has drawn the block running and then draws it
// at or past its end. A view must therefore be kept across the end to ring at all.
TEST(BlockCard, RingsOnceWhenARunningBlockEndsInView)
{
    int rang = 0;
    BlockCardView::Callbacks callbacks;
    callbacks.onRang = [&rang] { ++rang; };
    const Date end = start.addingSeconds(25 * 60);

    BlockCardView live(block(25, PartnerID::a), presenceOf(PartnerID::a), false, callbacks);
    // Two draws before the end, one exactly on it, and three after. The draw at 0 rings; the later
    // ones, up to the hour turn at 3600, must stay silent.
    for (double s : {-2.0, -1.0, 0.0, 1.0, 3599.0, 3600.0})
        renderFace(live, BlockCardView::size, contextAt(end.addingSeconds(s), 1));
    EXPECT_EQ(rang, 1);

    // Built already rung, or a cool-down running out: no ring.
    BlockCardView late(block(25, PartnerID::a), presenceOf(PartnerID::a), true, callbacks);
    renderFace(late, BlockCardView::size, contextAt(end.addingSeconds(5), 1));
    renderFace(late, BlockCardView::size, contextAt(end.addingSeconds(6), 1));
    BlockCardView cooling(coolDown(), presenceOf(PartnerID::a), true, callbacks);
    renderFace(cooling, BlockCardView::size, contextAt(start.addingSeconds(60), 1));
    renderFace(cooling, BlockCardView::size, contextAt(start.addingSeconds(15 * 60 + 1), 1));
    EXPECT_EQ(rang, 1);
}

TEST(BlockCard, RedrawDates)
{
    const BlockCardView view(block(25, PartnerID::a), presenceOf(PartnerID::a), true, {});
    const Date end = start.addingSeconds(25 * 60);
    // Live: when the figure's seconds change.
    const PaintContext live = contextAt(start.addingSeconds(100.25), 1);
    // At 100.25 s the next whole second is 101, which is 0.75 s away.
    EXPECT_NEAR(view.nextChange(live)->secondsSince(live.now), 0.75, 1e-6);
    // Not seen: only at the end and an hour after it, then never.
    EXPECT_EQ(view.nextChange(contextAt(start.addingSeconds(100), 1, true)), end);
    // With the end already past, the one turn left is an hour after it. A second beyond that,
    // nothing is left to wait for and the result is empty.
    EXPECT_EQ(view.nextChange(contextAt(end.addingSeconds(10), 1, true)), end.addingSeconds(3600));
    EXPECT_FALSE(view.nextChange(contextAt(end.addingSeconds(3601), 1, true)));
    // Rung and seen, after the paper has warmed: the next turn only.
    EXPECT_EQ(view.nextChange(contextAt(end.addingSeconds(10), 1)), end.addingSeconds(3600));
    // While the paper crossfades, frames.
    const PaintContext warming = contextAt(end.addingSeconds(0.5), 1);
    // Half a second after the end the paper is still changing colour, so the next draw is one
    // sixtieth of a second away instead of an hour.
    EXPECT_NEAR(view.nextChange(warming)->secondsSince(warming.now), 1.0 / 60, 1e-6);
    // A resting card has no start date to count from, so it has no turns.
    EXPECT_EQ(BlockCardView::turns(resting(25)).size(), 0u);
}

TEST(BlockCard, RendersItsFaces)
{
    const Date end = start.addingSeconds(25 * 60);
    struct State {
        const char *name;
        PomodoroPayload card;
        FacePresence presence;
        bool editable;
        Date at;
        QColor fillHint; // which channel leads at the paper's edge
    };
    const FacePresence me = presenceOf(PartnerID::a, {{PartnerID::b, "Jo"}});
    // The names do more than label the saved pictures: the checks below read the expected paper
    // colour from them, so renaming a state changes what is expected of it.
    const std::vector<State> states = {
        {"block-resting-editable", resting(25), me, true, start, {}},
        {"block-resting-own", resting(45), me, true, start, {}},
        {"block-resting-quiet", resting(25), me, false, start, {}},
        {"block-running-mine", block(25, PartnerID::a), me, true, start.addingSeconds(600), {}},
        {"block-running-theirs", block(25, PartnerID::b), me, true, start.addingSeconds(600), {}},
        {"block-running-shared", block(25, PartnerID::b, true), me, true, start.addingSeconds(1200), {}},
        {"block-rung", block(25, PartnerID::a), me, true, end.addingSeconds(30), {}},
        {"block-rung-quiet", block(25, PartnerID::a), me, false, end.addingSeconds(30), {}},
        {"block-cooling", coolDown(), me, true, start.addingSeconds(120), {}},
    };
    for (const State &state : states) {
        const BlockCardView view(state.card, state.presence, state.editable, {});
        const QImage image = renderFace(view, BlockCardView::size, contextAt(state.at));
        saveRender(image, state.name);
        // The default context draws at twice the card's size, so this is 12 pixels in from the
        // left and 12 up from the bottom, on bare paper.
        const QColor paper = pixel(image, 12, 2 * 150 - 12);
        // True when the name begins with "block-rung", which takes in the quiet one too.
        const bool rung = std::string(state.name).rfind("block-rung", 0) == 0;
        const bool cooling = std::string(state.name) == "block-cooling";
        // Checked in both directions: a rung card must have red ahead of green by more than 12,
        // and the other cards must not. The cool-down's blue is held to the same kind of test.
        EXPECT_EQ(paper.red() > paper.green() + 12, rung) << state.name;
        EXPECT_EQ(paper.blue() > paper.red(), cooling) << state.name;
    }
}

namespace {

// Scale 1 throughout, so images from different views can be compared whole. `paused` stands for a
// card that is not seen.
PaintContext motionContext(Date at, bool reduceMotion = false, bool paused = false)
{
    PaintContext context = contextAt(at, 1, paused);
    context.reduceMotion = reduceMotion;
    return context;
}

// Tells animation from ordinary waiting: a next change within a thirtieth of a second counts as a
// frame, while a wait for the next second usually does not. The tiny extra absorbs rounding in the
// date arithmetic, and no next change at all means no frame.
bool asksForAFrame(const ItemFace &face, const PaintContext &context)
{
    const std::optional<Date> next = face.nextChange(context);
    return next && next->secondsSince(context.now) <= 1.0 / 30 + 1e-9;
}

} // namespace

// The face a block card shows changes at the end of a block: the rung face
// springs in over the running one, the alarm growing into place, and lands
// on the look a card first shown there has; with less motion, or unseen, it
// lands at once and asks for no frames.
TEST(BlockCardMotion, FaceChangeSpringsInAndSettles)
{
    const PomodoroPayload card = block(25, PartnerID::a);
    const Date end = start.addingSeconds(25 * 60);
    const FacePresence presence = presenceOf(PartnerID::a);
    // A view made new for the given date has no earlier face to move from, so it shows the settled
    // look. The paper's warming depends on the date, so it is present in this image as well and
    // does not spoil the comparison.
    const auto settled = [&](Date at) {
        const BlockCardView fresh(card, presence, false, {});
        return renderFace(fresh, BlockCardView::size, motionContext(at));
    };
    struct Case {
        const char *name;
        bool reduceMotion;
        bool paused;
        bool moves;
        // The paper's warming still cross-fades with less motion.
        bool frames;
    };
    // Reduced motion and being unseen both stop the face from moving, but they differ in frames:
    // reduced motion still asks for them while the paper warms, and an unseen card asks for none.
    for (const Case &c :
         {Case{"motion", false, false, true, true}, Case{"reduce motion", true, false, false, true},
          Case{"paused", false, true, false, false}}) {
        SCOPED_TRACE(c.name);
        int rang = 0;
        BlockCardView::Callbacks callbacks;
        callbacks.onRang = [&rang] { ++rang; };
        // The view is const, yet drawing it still updates what it remembers: the face last shown
        // and whether it has rung. The same view must be used for all the draws of a case.
        const BlockCardView view(card, presence, false, callbacks);
        // This draw, half a second before the end, gives the view a running face to move from.
        // Without it the draw at the end would count as a first showing, with neither ring nor
        // movement.
        renderFace(view, BlockCardView::size,
                   motionContext(end.addingSeconds(-0.5), c.reduceMotion, c.paused));
        renderFace(view, BlockCardView::size, motionContext(end, c.reduceMotion, c.paused));
        EXPECT_EQ(rang, 1);
        // 0.08 s is early enough to catch the spring on its way.
        const Date mid = end.addingSeconds(0.08);
        const QImage midFrame =
            renderFace(view, BlockCardView::size, motionContext(mid, c.reduceMotion, c.paused));
        EXPECT_EQ(view.faceChange(mid) < 1, c.moves);
        EXPECT_EQ(asksForAFrame(view, motionContext(mid, c.reduceMotion, c.paused)), c.frames);
        if (c.moves) {
            EXPECT_NE(midFrame, settled(mid));
            saveRender(midFrame, "block-card-ringing-mid");
        } else {
            EXPECT_EQ(midFrame, settled(mid));
        }
        const Date after = end.addingSeconds(2);
        // Two seconds on, the spring and the warming are both over, so the picture must match a
        // new card's exactly, with no trace left of the running face.
        EXPECT_EQ(renderFace(view, BlockCardView::size, motionContext(after, c.reduceMotion, c.paused)),
                  settled(after));
        EXPECT_FALSE(asksForAFrame(view, motionContext(after, c.reduceMotion, c.paused)));
        EXPECT_EQ(rang, 1);
    }
}

// A payload change (a block started from the resting card) moves the face
// the same way, from the resting face as it was last drawn.
TEST(BlockCardMotion, StartingABlockFadesTheRestingFaceOut)
{
    const FacePresence presence = presenceOf(PartnerID::a);
    BlockCardView view(resting(25), presence, true, {});
    const Date before = start.addingSeconds(-3);
    const QImage restingFace = renderFace(view, BlockCardView::size, motionContext(before));
    // setCard takes no date, so the change is timed from the next draw, the one at `start`. The
    // frame 0.06 s later is then partway through.
    view.setCard(block(25, PartnerID::a), presence, true);
    renderFace(view, BlockCardView::size, motionContext(start));
    const QImage mid = renderFace(view, BlockCardView::size, motionContext(start.addingSeconds(0.06)));
    saveRender(mid, "block-card-starting-mid");
    BlockCardView running(block(25, PartnerID::a), presence, true, {});
    // Unlike both the resting face and the finished running one, so the frame has to be a mixture
    // of the two.
    EXPECT_NE(mid, restingFace);
    EXPECT_NE(mid, renderFace(running, BlockCardView::size, motionContext(start.addingSeconds(0.06))));
    // Only the face coming in answers presses.
    EXPECT_FALSE(findButton(view, "start"));
    const Date after = start.addingSeconds(2);
    // Exact equality holds although seconds are dropping, because the figure's roll depends on the
    // card and the date, which are the same for both views.
    EXPECT_EQ(renderFace(view, BlockCardView::size, motionContext(after)),
              renderFace(running, BlockCardView::size, motionContext(after)));
}

// The picker's underline and ink follow a new choice on the tick spring.
TEST(BlockCardMotion, PickerWordsEaseToTheNewChoice)
{
    const FacePresence presence = presenceOf(PartnerID::a);
    for (bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion);
        BlockCardView view(resting(25), presence, true, {});
        const Date at = start;
        renderFace(view, BlockCardView::size, motionContext(at, reduceMotion));
        const auto *sixty = findButton(view, "60");
        ASSERT_TRUE(sixty);
        // The press carries its own date, and the picker's movement is timed from it, so no draw
        // is needed between the press and the checks at 0.05 s.
        EXPECT_TRUE(view.press(sixty->rect.center(), motionContext(at, reduceMotion)));
        const Date mid = at.addingSeconds(0.05);
        // Index 1 is the 60 just pressed and index 0 the 25 it replaces. Both looks run from 0,
        // not chosen, to 1, chosen, so halfway through one is rising while the other has not yet
        // reached 0.
        const double chosen = view.chosenLook(1, mid);
        const double left = view.chosenLook(0, mid);
        if (reduceMotion) {
            EXPECT_EQ(chosen, 1);
            EXPECT_EQ(left, 0);
            EXPECT_FALSE(asksForAFrame(view, motionContext(mid, true)));
        } else {
            EXPECT_GT(chosen, 0);
            EXPECT_LT(chosen, 1);
            EXPECT_GT(left, 0);
            EXPECT_TRUE(asksForAFrame(view, motionContext(mid)));
        }
        const Date after = at.addingSeconds(2);
        // A card whose payload already says 60 never had to move, so it gives the look in which
        // the press should end.
        BlockCardView sixtyCard(resting(60), presence, true, {});
        EXPECT_EQ(renderFace(view, BlockCardView::size, motionContext(after, reduceMotion)),
                  renderFace(sixtyCard, BlockCardView::size, motionContext(after, reduceMotion)));
        EXPECT_FALSE(asksForAFrame(view, motionContext(after, reduceMotion)));
    }
}

// The running figure rolls as each second drops; the first figure of a
// block does not, and neither does any with motion held.
TEST(BlockCardMotion, FigureRollsEachSecond)
{
    const PomodoroPayload card = block(25, PartnerID::a);
    const Date drop = start.addingSeconds(100); // 1400 s left
    // The block's opening figure has no earlier second to roll from, so the roll is already
    // complete, at 1.
    EXPECT_EQ(BlockCardView::figureRoll(card, start.addingSeconds(0.05)), 1);
    // Just after the drop to 1400 the roll is under way; 0.9 s after it, it has finished, well
    // before the next second. A resting card has no running figure and reads as complete.
    EXPECT_LT(BlockCardView::figureRoll(card, drop.addingSeconds(0.05)), 1);
    EXPECT_EQ(BlockCardView::figureRoll(card, drop.addingSeconds(0.9)), 1);
    EXPECT_EQ(BlockCardView::figureRoll(resting(25), drop), 1);

    const FacePresence presence = presenceOf(PartnerID::a);
    // Each frame comes from a new view, which shows that the roll needs no earlier draw, unlike
    // the change of face.
    const auto frame = [&](Date at, bool reduceMotion) {
        const BlockCardView view(card, presence, false, {});
        return renderFace(view, BlockCardView::size, motionContext(at, reduceMotion));
    };
    const QImage rolling = frame(drop.addingSeconds(0.05), false);
    saveRender(rolling, "block-card-figure-rolling");
    EXPECT_NE(rolling, frame(drop.addingSeconds(0.05), true));
    // Once the roll is over, the setting for less motion must make no difference to the picture.
    EXPECT_EQ(frame(drop.addingSeconds(0.9), false), frame(drop.addingSeconds(0.9), true));
    const BlockCardView view(card, presence, false, {});
    EXPECT_TRUE(asksForAFrame(view, motionContext(drop.addingSeconds(0.05))));
    EXPECT_FALSE(asksForAFrame(view, motionContext(drop.addingSeconds(0.05), true)));
    // The next second is 0.1 s away here, more than a thirtieth, so the card waits for it instead
    // of asking for frames.
    EXPECT_FALSE(asksForAFrame(view, motionContext(drop.addingSeconds(0.9))));
}
