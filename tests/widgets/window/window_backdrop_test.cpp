/*
 * Puts a WindowBackdrop through its scenes under a hand-moved clock and checks what it paints,
 * when it draws its frame again, which regions it asks to repaint and how it answers presses. Each
 * test builds the fixture below, feeds it an environment and a presence, and reads back an image,
 * a counter or a pane's inputs. Time passes in two steps: the clock is advanced first, then the
 * driver, which lets running animations see the new time. The repaint tests keep one image painted
 * piece by piece and compare it with a second fixture brought to the same moment and painted
 * whole.
 */
#include "core/support/manual_sleeper.h"
#include "design/tokens.h"
#include "widgets/support/animation_driver.h"
#include "widgets/window/linen_curtain.h"
#include "widgets/window/window_backdrop.h"
#include "widgets/window/window_pane.h"
#include "window_fixtures.h"

#include <QPaintEngine>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

// Seconds since the Unix epoch. Evening is 25,200 s, or 7 h, after noon, and night is 41,400 s, or
// 11.5 h, after it. The fixture's clock starts at noon, so each scene is reached by moving time
// forwards.
constexpr Date noon{1'782'043'200};    // 2026-06-21 12:00 UTC
constexpr Date evening{1'782'068'400}; // 19:00 UTC: the sun low over Paris
constexpr Date night{1'782'084'600};   // 23:30 UTC

// Paris lies east of London, 2.35° against -0.13°, which settles who gets the left pane. The third
// place is under a kilometre from the first and carries the same city name, so the two together
// stand for partners in one city.
const Here paris = placeAt(48.8566, 2.3522, QStringLiteral("Le Marais"), QStringLiteral("Paris"));
const Here london = placeAt(51.5072, -0.1276, QStringLiteral("Shoreditch"), QStringLiteral("London"));
const Here parisNear = placeAt(48.8600, 2.3600, QStringLiteral("Bastille"), QStringLiteral("Paris"));

// Everything the backdrop is handed is declared before it, so the clock, driver and store exist
// when it is built and outlive it when the fixture is destroyed. Keep that order when adding
// members.
struct Window {
    ManualSleeper clock{noon};
    AnimationDriver driver{clock};
    CityViewStore store;
    WindowBackdrop backdrop{driver, &store, clock, &clock};
    int connects = 0;
    int privacies = 0;

    explicit Window(QSizeF size = QSizeF(1920, 1080),
                    const std::function<void(BoardEnvironment &, CityViewStore &)> &setUp = {})
    {
        // The two actions just count their calls, so a press test can tell which button was
        // reached and how often.
        backdrop.setActions([this] { ++connects; }, [this] { ++privacies; });
        // The set-up runs before the size is given, so a store without shaders or an inline
        // environment is already in place when the backdrop first has an area to fill. An empty
        // function, the default, leaves the backdrop's own environment alone.
        if (setUp) {
            BoardEnvironment environment;
            setUp(environment, store);
            backdrop.setEnvironment(environment);
        }
        backdrop.setSize(size);
    }

    // Moves both notions of time together: the environment's window clock and the clock the
    // animations read. The driver isn't ticked here.
    void at(Date when)
    {
        BoardEnvironment environment = backdrop.environment();
        environment.windowClock = when;
        // The clock moves by a difference, so asking for the present moment advances it by 0 s,
        // and going from noon to night advances it by 41,400 s.
        clock.advance(when.secondsSince(clock.now()));
        backdrop.setEnvironment(environment);
    }
    // Starts from the backdrop's present environment, so changes add up from call to call: a flag
    // switched off in one call stays off until a later call switches it on again.
    void setEnvironment(const std::function<void(BoardEnvironment &)> &change)
    {
        BoardEnvironment environment = backdrop.environment();
        change(environment);
        backdrop.setEnvironment(environment);
    }

    QImage render()
    {
        // Without this wait the result could depend on how far picture-making had got when the
        // paint began.
        backdrop.waitForPictures();
        // The image keeps this size even when the backdrop has another, such as 1600 × 1000. It
        // starts as opaque black, so a pixel that nothing paints reads as black, which the test
        // without pictures relies on.
        QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        backdrop.paint(painter);
        painter.end();
        return image;
    }
};

// Partner a is the one looking, whatever the places. A partner without a place is simply missing
// from the map, so two empty arguments give a window with both sides closed.
BoardPresence presenceWith(std::optional<Here> a, std::optional<Here> b)
{
    BoardPresence presence;
    presence.me = PartnerID::a;
    presence.names = {{PartnerID::a, QStringLiteral("Ada")}, {PartnerID::b, QStringLiteral("Bo")}};
    if (a)
        presence.here.insert(PartnerID::a, *a);
    if (b)
        presence.here.insert(PartnerID::b, *b);
    // The sharing state follows a's place alone. With no place it is closed, the state in which
    // a's own curtain offers the connect button.
    presence.locationSharing = a ? LocationSharing::sharing : LocationSharing::closed;
    return presence;
}

// The most two same-sized 32-bit pictures differ by in any channel of any pixel.
int levelsApart(const QImage &a, const QImage &b)
{
    // Compares byte by byte, alpha included, over the size of the first picture, so the second
    // must be at least as large and hold four bytes to a pixel. Bytes of 10 and 12 give 2, and the
    // result is the largest such gap, not a sum.
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *p = a.constScanLine(y), *q = b.constScanLine(y);
        for (int i = 0; i < 4 * a.width(); ++i)
            worst = std::max(worst, std::abs(int(p[i]) - int(q[i])));
    }
    return worst;
}

double luminance(QRgb p)
{
    // The weights add up to 1, so the result stays on the 0 to 255 scale of the channels: (30,
    // 140, 200) gives 9 + 84 + 20 = 113.
    return 0.3 * qRed(p) + 0.6 * qGreen(p) + 0.1 * qBlue(p);
}

// The mean luminance of a rectangle of an image.
double meanLuminance(const QImage &image, const QRect &rect)
{
    // Looks at every fourth pixel both ways to keep large areas quick: 500 × 150 takes 125 × 38 =
    // 4,750 samples. The bounds are inclusive because QRect's right and bottom are its last column
    // and row. The rectangle must lie inside the image.
    double sum = 0;
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); y += 4)
        for (int x = rect.left(); x <= rect.right(); x += 4, ++n)
            sum += luminance(image.pixel(x, y));
    // An empty rectangle takes no samples, and would otherwise divide by zero.
    return n ? sum / n : 0;
}

} // namespace

// The whole window at 1920 × 1080 in the scenes it meets, saved for a look.
TEST(WindowBackdrop, RendersItsScenes)
{
    struct Scene {
        const char *name;
        Date at;
        std::optional<Here> a;
        std::optional<Here> b;
        // One weather serves both partners. It has nowhere to go when a scene has no places, as in
        // the two curtain scenes.
        std::optional<Weather> weather;
        BackgroundID background;
    };
    const std::vector<Scene> scenes = {
        {"day-open", noon, paris, london, weatherOf(1, 21), BackgroundID::oat},
        {"golden-open", evening, paris, london, weatherOf(0, 18), BackgroundID::butter},
        {"night-open", night, paris, london, weatherOf(0, 14), BackgroundID::sage},
        {"day-curtains", noon, std::nullopt, std::nullopt, std::nullopt, BackgroundID::oat},
        {"night-curtains", night, std::nullopt, std::nullopt, std::nullopt, BackgroundID::lilac},
        {"day-rain", noon, paris, std::nullopt, weatherOf(63, 9), BackgroundID::sky},
        {"night-snow", night, paris, london, weatherOf(73, -6), BackgroundID::oat},
        {"day-heavy-snow", noon, paris, london, weatherOf(75, -6), BackgroundID::butter},
        {"golden-together", evening, paris, parisNear, weatherOf(2, 17), BackgroundID::blush},
    };
    // Kept for the comparisons after the loop, which look scenes up by name. A misspelt name there
    // would not fail to compile: the map would add an empty image and return that.
    std::map<std::string, QImage> renders;
    for (const Scene &scene : scenes) {
        // A new window for each scene, so no fade, photo or presence carries over from the one
        // before.
        Window window;
        window.at(scene.at);
        // Copies, because the scenes are const and the weather has to be written into the places.
        std::optional<Here> a = scene.a, b = scene.b;
        if (a)
            a->weather = scene.weather;
        if (b)
            b->weather = scene.weather;
        window.backdrop.setBackground(scene.background);
        // Presence has to be set before the photos are stored, since the layout's views supply the
        // keys they are stored under. A pane that holds something other than a view is passed
        // over.
        window.backdrop.setPresence(presenceWith(a, b));
        // Every view has its photo, taken a minute ago.
        for (const WindowLayout::Pane &pane : window.backdrop.layout().panes)
            if (const auto *view = std::get_if<WindowLayout::View>(&pane.content))
                window.store.setPhoto(view->key, madeUpPhoto(window.clock.now().addingSeconds(-60)));
        const QImage image = window.render();
        ASSERT_EQ(image.size(), QSize(1920, 1080)) << scene.name;
        saveRender(image, QStringLiteral("backdrop-%1").arg(QLatin1String(scene.name)));
        renders[scene.name] = image;
        // The frame stands on every side.
        EXPECT_NE(image.pixel(8, 540), image.pixel(960, 540)) << scene.name;
    }
    // The caption reads in heavy snow as it does on an open day: the white
    // words have about as dark a ground around them.
    {
        // Drawn nowhere, this window just lends its geometry: its first pane is taken to lie where
        // the first pane of the rendered scenes does.
        Window window;
        const WindowLayout::Pane &pane = window.backdrop.layout().panes.front();
        // The caption's measures grow with the pane but never shrink below 0.6. A pane 990 high
        // gives 1.1, so the sampled box is 286 wide and 50.6 high, starts 24.2 in from the
        // caption's edge and has its top 72.6 above the pane's bottom.
        const double u = std::max(0.6, pane.rect.height() / 900);
        const bool leading = pane.captionEdge == WindowLayout::Edge::leading;
        // On the trailing side the box's own width is taken off too, so that its right end, not
        // its left, keeps the margin from the edge.
        const double left = leading ? pane.rect.left() + 22 * u : pane.rect.right() - 22 * u - 260 * u;
        const QRect words = QRectF(left, pane.rect.bottom() - 66 * u, 260 * u, 46 * u).toAlignedRect();
        const double open = meanLuminance(renders["day-open"], words);
        const double snow = meanLuminance(renders["day-heavy-snow"], words);
        EXPECT_LT(snow, open + 20) << "open day " << open << ", heavy snow " << snow;
        // Snow at night is held to the open day as well, not to an open night, so the same ceiling
        // covers both snow scenes.
        EXPECT_LT(meanLuminance(renders["night-snow"], words), open + 20);
    }
    // Daylight is brighter than night, in the sky above the city and on the frame.
    const QRect sky(200, 150, 500, 150);
    // The margin of 40 levels out of 255 keeps a slight difference in tint from passing as
    // daylight. The frame check below asks just for brighter, over the 30 leftmost columns.
    EXPECT_GT(meanLuminance(renders["day-open"], sky), meanLuminance(renders["night-open"], sky) + 40);
    EXPECT_GT(meanLuminance(renders["day-curtains"], QRect(0, 0, 30, 1080)),
              meanLuminance(renders["night-curtains"], QRect(0, 0, 30, 1080)));
}

TEST(WindowBackdrop, StyleFollowsTheBackgroundUnlessTheEnvironmentNamesOne)
{
    const std::vector<std::pair<BackgroundID, QLatin1String>> table = {
        {BackgroundID::lilac, DS::Window::Style::blush.id},
        {BackgroundID::butter, DS::Window::Style::oak.id},
        {BackgroundID::oat, DS::Window::Style::cream.id},
        {BackgroundID::sky, DS::Window::Style::house.id},
    };
    // One window goes through all the rows, so each background must also replace the style the
    // previous one gave.
    Window window;
    for (const auto &[background, id] : table) {
        window.backdrop.setBackground(background);
        EXPECT_EQ(window.backdrop.style().id, id) << toString(background).toStdString();
    }
    // The last row left the sky background, which gives the house style, so sage can come from
    // nowhere but the environment.
    window.setEnvironment([](BoardEnvironment &e) { e.windowStyle = DS::Window::Style::sage; });
    EXPECT_EQ(window.backdrop.style().id, DS::Window::Style::sage.id);
}

TEST(WindowBackdrop, ANewStyleCrossFadesOverTheOldFrame)
{
    Window window;
    // The first background is where the board starts: nothing fades.
    window.render();
    // Still counts as the first background although the window has been rendered once already. The
    // next change is the one that has something to fade from.
    window.backdrop.setBackground(BackgroundID::sage);
    EXPECT_FALSE(window.backdrop.isCrossfading());
    window.render();
    window.backdrop.setBackground(BackgroundID::butter);
    EXPECT_TRUE(window.backdrop.isCrossfading());
    window.clock.advance(0.6);
    window.driver.advance(AnimationDriver::Cadence::frame);
    const QImage halfway = window.render();
    saveRender(halfway, QStringLiteral("backdrop-style-crossfade"));
    EXPECT_TRUE(window.backdrop.isCrossfading());
    // Brings the total to 1.3 s. The fade must still run at 0.6 s and be over by now, so a new
    // duration has to stay between the two or these steps must change with it.
    window.clock.advance(0.7);
    window.driver.advance(AnimationDriver::Cadence::frame);
    EXPECT_FALSE(window.backdrop.isCrossfading());
}

TEST(WindowBackdrop, FrameIsDrawnOncePerIdentityAndWaitsWhileUnseen)
{
    Window window;
    window.at(noon);
    window.backdrop.setPresence(presenceWith(paris, std::nullopt));
    window.render();
    ASSERT_TRUE(window.backdrop.frameImage());
    // A baseline rather than a fixed number: the checks below count draws from here, however many
    // the set-up took.
    const int first = window.backdrop.frameRenders();
    // Quantised to 1/256: the stored uniforms are whole 256ths.
    for (float v : window.backdrop.frameImage()->id.uniforms)
        EXPECT_EQ(v * 256, std::round(v * 256));

    // The same identity draws nothing again.
    window.backdrop.setPresence(presenceWith(paris, std::nullopt));
    // A second later the window clock has changed but the frame must not be drawn again, so a time
    // step this small may not alter the identity.
    window.at(noon.addingSeconds(1));
    window.render();
    EXPECT_EQ(window.backdrop.frameRenders(), first);

    // Hidden, the lamp coming on waits; seen again, the frame is drawn anew.
    window.setEnvironment([](BoardEnvironment &e) { e.isSeen = false; });
    // The helper copies the present environment, so the window stays hidden while the time jumps
    // to night.
    window.at(night);
    window.render();
    EXPECT_EQ(window.backdrop.frameRenders(), first);
    window.setEnvironment([](BoardEnvironment &e) { e.isSeen = true; });
    window.render();
    EXPECT_EQ(window.backdrop.frameRenders(), first + 1);
    EXPECT_EQ(window.backdrop.frameImage()->id.uniforms[28], 1.0f); // the lamp is on

    // Hidden, a new size still draws.
    window.setEnvironment([](BoardEnvironment &e) { e.isSeen = false; });
    // Size is the exception to waiting: the count goes up although the window is still hidden,
    // where the change to night had to wait until it was seen.
    window.backdrop.setSize(QSizeF(1600, 1000));
    window.render();
    EXPECT_EQ(window.backdrop.frameRenders(), first + 2);
}

TEST(WindowBackdrop, TinyOrInlineOrWithoutPicturesStoresNoFrame)
{
    // One point wide, too narrow to have a frame picture made for it, though it still has to go
    // through painting without trouble.
    Window tiny(QSizeF(1, 500));
    tiny.render();
    EXPECT_FALSE(tiny.backdrop.frameImage());

    Window live(QSizeF(1920, 1080),
                [](BoardEnvironment &e, CityViewStore &) { e.windowRendering = WindowRendering::inline_; });
    const QImage image = live.render();
    EXPECT_FALSE(live.backdrop.frameImage());
    EXPECT_EQ(qAlpha(image.pixel(8, 540)), 255);
    EXPECT_NE(image.pixel(8, 540), image.pixel(200, 540)); // the frame, drawn live

    // The shaders are taken away in the set-up, before the backdrop has a size, so no frame can
    // have been made earlier.
    Window bare(QSizeF(1920, 1080),
                [](BoardEnvironment &, CityViewStore &store) { store.setHasShaders(false); });
    bare.backdrop.setPresence(presenceWith(std::nullopt, std::nullopt));
    const QImage plain = bare.render();
    saveRender(plain, QStringLiteral("backdrop-without-pictures"));
    EXPECT_FALSE(bare.backdrop.frameImage());
    // No frame and no cloth: nothing is drawn outside the panes, and the
    // curtain pane shows its waiting sky.
    EXPECT_EQ(plain.pixel(8, 540), qRgb(0, 0, 0));
    EXPECT_NE(plain.pixel(400, 300), qRgb(0, 0, 0));
}

TEST(WindowBackdrop, CurtainWordsByStateAndTheirButtons)
{
    struct Case {
        const char *name;
        BoardPresence presence;
        // Whose curtain is read. Set against the presence's own partner, it decides between the
        // words for my side and those for theirs.
        PartnerID slot;
        bool editable;
        QString words;
        WindowCurtainWords::Button button;
    };
    BoardPresence base;
    base.me = PartnerID::a;
    // The spaces around the name are deliberate: the expected words say "Bo" without them, so the
    // name must be trimmed on the way. Partner a has no name here, and a's own curtain needs none.
    base.names = {{PartnerID::b, QStringLiteral("  Bo ")}};
    // Each row changes its own copy of the base, so no row sees another's changes.
    auto with = [&](auto change) {
        BoardPresence p = base;
        change(p);
        return p;
    };
    using B = WindowCurtainWords::Button;
    const std::vector<Case> cases = {
        {"not joined", with([](BoardPresence &p) { p.paired = {PartnerID::a}; }), PartnerID::b, true,
         QStringLiteral("nobody's here yet"), B::none},
        {"waiting", base, PartnerID::b, true, QStringLiteral("waiting for Bo\nto open theirs"), B::none},
        {"mine closed", base, PartnerID::a, true, QStringLiteral("your side of the window"), B::connect},
        {"mine closed, read only", base, PartnerID::a, false, QStringLiteral("your side of the window"),
         B::none},
        {"mine asking", with([](BoardPresence &p) { p.locationSharing = LocationSharing::asking; }),
         PartnerID::a, true, QStringLiteral("opening…"), B::none},
        {"mine sharing, no place yet",
         with([](BoardPresence &p) { p.locationSharing = LocationSharing::sharing; }), PartnerID::a, true,
         QStringLiteral("opening…"), B::none},
        {"mine denied", with([](BoardPresence &p) { p.locationSharing = LocationSharing::denied; }),
         PartnerID::a, true, QStringLiteral("the system is saying no"), B::openPrivacy},
        {"theirs closed, no me", with([](BoardPresence &p) {
             // With nobody marked as me and no names, the words can't fall back on "Bo" and must
             // say "your person" instead.
             p.me.reset();
             p.names.clear();
         }),
         PartnerID::b, true, QStringLiteral("waiting for your person\nto open theirs"), B::none},
    };
    for (const Case &c : cases) {
        const WindowCurtainWords words = WindowCurtainWords::forSlot(c.presence, c.slot, c.editable, 1);
        EXPECT_EQ(words.words(), c.words) << c.name;
        EXPECT_EQ(words.button(), c.button) << c.name;
    }
    // Someone else's closed window reads by their possessive.
    WindowCurtainWords closed;
    // Filled in by hand, without going through a presence, to reach the wording that uses the
    // possessive.
    closed.state = WindowCaption::Closed{};
    closed.possessive = QStringLiteral("their");
    EXPECT_EQ(closed.words(), QStringLiteral("their side"));
}

TEST(WindowBackdrop, PressingTheCurtainButtonsCallsTheActions)
{
    Window window;
    // Needed for any button to appear: a read-only curtain in the same state has the same words
    // and no button.
    window.backdrop.setEditable(true);
    BoardPresence presence = presenceWith(std::nullopt, std::nullopt);
    window.backdrop.setPresence(presence);
    // The button for a is worked out inside the first pane, so this counts on a's curtain being
    // first while neither partner has a place.
    const QRectF pane = window.backdrop.layout().panes[0].rect;
    const auto words = window.backdrop.curtainWords(PartnerID::a);
    ASSERT_TRUE(words);
    const QPointF button = words->layout(pane).button.center();
    // A press on bare cloth, five points in from the corner, reports that it wasn't taken. The
    // count of exactly one after the next press shows that it called nothing either.
    EXPECT_FALSE(window.backdrop.press(pane.topLeft() + QPointF(5, 5)));
    EXPECT_TRUE(window.backdrop.press(button));
    EXPECT_EQ(window.connects, 1);
    // Under the pointer the button grows, eased over 0.15 s.
    window.backdrop.hover(button);
    EXPECT_TRUE(window.driver.isRunning(AnimationDriver::Cadence::frame));
    // 0.2 s is past the 0.15 s of the easing, so one tick both finishes it and lets the driver
    // stop its frame cadence. A cadence left running would keep waking an idle window.
    window.clock.advance(0.2);
    window.driver.advance(AnimationDriver::Cadence::frame);
    EXPECT_FALSE(window.driver.isRunning(AnimationDriver::Cadence::frame));
    saveRender(window.render(), QStringLiteral("backdrop-open-my-window"));

    presence.locationSharing = LocationSharing::denied;
    window.backdrop.setPresence(presence);
    // The words are fetched again because they belong to the new state: both the button's action
    // and its place may differ from the connect button's.
    const QPointF privacy = window.backdrop.curtainWords(PartnerID::a)->layout(pane).button.center();
    EXPECT_TRUE(window.backdrop.press(privacy));
    EXPECT_EQ(window.privacies, 1);
    saveRender(window.render(), QStringLiteral("backdrop-denied"));

    // Hidden words offer nothing; the curtain is still drawn.
    window.setEnvironment([](BoardEnvironment &e) { e.windowCurtainWordsHidden = true; });
    // The very point that worked a moment ago, so what has changed is that the words are hidden.
    EXPECT_FALSE(window.backdrop.press(privacy));
    const QImage hidden = window.render();
    saveRender(hidden, QStringLiteral("backdrop-words-hidden"));
    EXPECT_EQ(window.privacies, 1);
}

TEST(WindowBackdrop, CurtainsBreatheOnlyWhileAmbientMotionIsAllowedAndSeen)
{
    Window window;
    window.backdrop.setPresence(presenceWith(std::nullopt, std::nullopt));
    EXPECT_TRUE(window.backdrop.isCurtainMoving());
    window.setEnvironment([](BoardEnvironment &e) { e.reduceMotion = true; });
    EXPECT_FALSE(window.backdrop.isCurtainMoving());
    // The earlier flag is put back in the same call, so that one condition alone stands in the way
    // at each step: reduced motion, then ambient motion switched off, then not being seen.
    window.setEnvironment([](BoardEnvironment &e) {
        e.reduceMotion = false;
        e.ambientEnabled = false;
    });
    EXPECT_FALSE(window.backdrop.isCurtainMoving());
    window.setEnvironment([](BoardEnvironment &e) {
        e.ambientEnabled = true;
        e.isSeen = false;
    });
    EXPECT_FALSE(window.backdrop.isCurtainMoving());
    // No curtain, nothing to breathe.
    window.setEnvironment([](BoardEnvironment &e) { e.isSeen = true; });
    // Motion is allowed again and the window is seen, so the curtain having gone is the one reason
    // left for stillness.
    window.backdrop.setPresence(presenceWith(paris, london));
    EXPECT_FALSE(window.backdrop.isCurtainMoving());
}

TEST(WindowBackdrop, BreathingCurtainsAskForPaintOnlyAtANewStepAndOnlyOverTheCloth)
{
    Window window;
    window.backdrop.setPresence(presenceWith(std::nullopt, std::nullopt));
    ASSERT_TRUE(window.backdrop.isCurtainMoving());
    QRegion asked;
    QObject::connect(&window.backdrop, &WindowBackdrop::changed, [&](const QRegion &area) { asked += area; });
    QImage shown = window.render();
    // Drops whatever setting up and the first render asked for, so that later requests come from
    // the breathing alone.
    asked = QRegion();

    // Ticks within one step of the breath ask for nothing.
    const double step = LinenCurtain::stepSeconds;
    // Two ticks of a third of a step reach 2/3 of the way. The half step after them makes 7/6,
    // just past the boundary, and the loop's first tick is what delivers it.
    for (int tick = 0; tick < 2; ++tick) {
        window.clock.advance(step / 3);
        window.driver.advanceAll();
    }
    EXPECT_TRUE(asked.isEmpty());
    window.clock.advance(step / 2);

    // Step after step, each asks only over the cloth, down to the hem; the
    // window painted only where asked, as the window system does, stays
    // within a colour level of the window drawn afresh at that step.
    int asking = 0;
    // The clock moves on after each round, so the rounds fall at 1 1/6, 2 1/6 and so on up to 12
    // 1/6 steps: each in a new step, and clear of its edges.
    for (int n = 0; n < 12; ++n, window.clock.advance(step)) {
        window.driver.advanceAll();
        if (!asked.isEmpty())
            ++asking;
        // The cloth and a point of margin: never the sill below the hem.
        EXPECT_GE(asked.boundingRect().top(), -1);
        // A round that asks for nothing passes both bounds, since an empty region's bounding
        // rectangle has its top at 0 and its bottom at -1.
        EXPECT_LT(asked.boundingRect().bottom(), 1080);
        // Taken and cleared before painting, so a request made during the paint counts towards the
        // next round instead of being lost.
        const QRegion region = asked;
        asked = QRegion();
        {
            QPainter painter(&shown);
            painter.setClipRegion(region);
            window.backdrop.paint(painter);
        }
        Window afresh;
        afresh.backdrop.setPresence(presenceWith(std::nullopt, std::nullopt));
        // A new window starts at noon, so it is moved by the whole time that has passed, not by
        // one step.
        afresh.clock.advance(window.clock.now().secondsSince(afresh.clock.now()));
        afresh.driver.advanceAll();
        const QImage expected = afresh.render();
        const int worst = levelsApart(shown, expected);
        ASSERT_LE(worst, 1) << "step " << n;
    }
    // Guards against passing by silence: a curtain that never asked could stay within a level of
    // the fresh one if the breath were faint enough. Not every step has to ask.
    EXPECT_GT(asking, 0);
}

// Rain on both panes, frame after frame, each painted only where the panes
// ask and under the window system's clip of it, as a window paints: what is
// seen stays the window drawn afresh at that moment.
TEST(WindowBackdrop, RainPaintedWhereAskedStaysTheWindowDrawnAfresh)
{
    Here rainyParis = paris, rainyLondon = london;
    rainyParis.weather = weatherOf(63, 8);
    rainyLondon.weather = weatherOf(63, 8);
    Window window;
    window.backdrop.setPresence(presenceWith(rainyParis, rainyLondon));
    QRegion asked;
    QObject::connect(&window.backdrop, &WindowBackdrop::changed, [&](const QRegion &area) { asked += area; });
    QImage shown = window.render();
    // Both panes must have moving glass before the loop starts, because each frame in it is
    // required to ask for some area.
    for (const QString &id : {QStringLiteral("a"), QStringLiteral("b")}) {
        ASSERT_TRUE(window.backdrop.pane(id)) << id.toStdString();
        ASSERT_TRUE(window.backdrop.pane(id)->isGlassMoving()) << id.toStdString();
    }
    asked = QRegion();
    for (int frame = 0; frame < 6; ++frame) {
        // Six frames of 1/12 s cover half a second of rain.
        window.clock.advance(1.0 / 12);
        window.driver.advanceAll();
        const QRegion region = asked;
        asked = QRegion();
        ASSERT_FALSE(region.isEmpty()) << "frame " << frame;
        // Set before the painter begins. Unlike the painter's own clip, which painting code may
        // replace, this one still holds when a pane sets a clip of its own.
        shown.paintEngine()->setSystemClip(region);
        {
            QPainter painter(&shown);
            painter.setClipRegion(region);
            window.backdrop.paint(painter);
        }
        // An empty region takes the system clip off again.
        shown.paintEngine()->setSystemClip(QRegion());
        Window afresh;
        afresh.backdrop.setPresence(presenceWith(rainyParis, rainyLondon));
        afresh.clock.advance(window.clock.now().secondsSince(afresh.clock.now()));
        afresh.driver.advanceAll();
        const QImage expected = afresh.render();
        const int worst = levelsApart(shown, expected);
        // The same image is carried through all the frames, so an area that should have been asked
        // for and wasn't stays stale and can still be caught in a later frame.
        ASSERT_LE(worst, 1) << "frame " << frame;
    }
    saveRender(shown, QStringLiteral("window-rain"));
}

TEST(WindowBackdrop, PanesGetTheirCaptionsFacesAndHearts)
{
    Window window;
    window.backdrop.setPresence(presenceWith(paris, parisNear));
    // Two places in one city share a single pane under its own id, and its heart stands where a
    // partner's initial would.
    WindowPane *whole = window.backdrop.pane(QStringLiteral("whole"));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->inputs().caption, QStringLiteral("together · Paris"));
    EXPECT_EQ(whole->inputs().initial, QStringLiteral("♥"));
    EXPECT_TRUE(whole->inputs().face.isNull());
    EXPECT_EQ(whole->inputs().creditShare, 0.42);
    EXPECT_EQ(whole->inputs().heartX, 0.62);

    // London lies west of Paris, so Bo's pane is on the left.
    window.backdrop.setPresence(presenceWith(paris, london));
    // Looked up by partner now that the places are apart. The pointer to the shared pane isn't
    // used after this change of presence.
    WindowPane *left = window.backdrop.pane(QStringLiteral("b"));
    WindowPane *right = window.backdrop.pane(QStringLiteral("a"));
    ASSERT_TRUE(left && right);
    // The two values mirror each other, 0.82 being 1 - 0.18. The shared pane has its own value,
    // 0.62.
    EXPECT_EQ(left->inputs().heartX, 0.82);
    EXPECT_EQ(right->inputs().heartX, 0.18);
    EXPECT_EQ(left->inputs().initial, QStringLiteral("B"));
    EXPECT_EQ(left->inputs().caption, QStringLiteral("Bo · Shoreditch"));
    // Partner a is the one looking, so a's own pane names just the place, while the other pane
    // puts the partner's name before it.
    EXPECT_EQ(right->inputs().caption, QStringLiteral("Le Marais"));
}
