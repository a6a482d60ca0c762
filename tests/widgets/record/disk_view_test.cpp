/*
 * Draws the record disk into images at chosen dates and scales, then checks its text, cover, glow
 * and card by reading pixels. The dates derive from one fixed moment passed in through the paint
 * context, so fades, springs and turns can be examined at exact times without waiting. A
 * map-backed artwork store supplies covers at once and notes which ones the view asks to load.
 * Drawing is part of the sequence in the motion tests: they render a state first, and then ask the
 * view when it next changes.
 */
#include "support/face_render.h"
#include "widgets/items/disk_view.h"
#include "widgets/items/turning_art.h"

#include <gtest/gtest.h>

#include <map>

using namespace quillet;
using namespace quillet::test;

namespace {

// Fixed, so that elapsed times are exact and do not depend on the machine's clock.
const Date now = Date::fromSeconds(1'750'000'000);

// Lookups answer straight from the map, while a load request is merely noted and brings no image.
// A test that wants a cover drawn must therefore put it in images itself.
class MapArtwork final : public ArtworkLookup {
public:
    std::optional<QImage> artwork(const QUrl &url) const override
    {
        const auto found = images.find(url);
        return found == images.end() ? std::nullopt : std::optional<QImage>(found->second);
    }
    void loadArtwork(const QUrl &url) override { asked.push_back(url); }

    std::map<QUrl, QImage> images;
    std::vector<QUrl> asked;
};

// Left half red, right half blue: the turn shows where the halves went.
QImage halvedCover()
{
    QImage cover(64, 64, QImage::Format_ARGB32_Premultiplied);
    cover.fill(Qt::blue);
    QPainter painter(&cover);
    painter.fillRect(0, 0, 32, 64, Qt::red);
    return cover;
}

// The sample is taken at now, so a playing track's position at a later date is progressMs plus the
// time since now. The default cover is a web address that passes the fetch check.
NowPlaying sample(bool playing, qint64 progressMs, QUrl art = QUrl("https://covers.example/a.jpg"))
{
    NowPlaying np;
    np.isPlaying = playing;
    np.progressMs = progressMs;
    np.sampledAt = now;
    np.durationMs = 200000;
    np.title = "harvest moon";
    np.artist = "the slow hours";
    np.artworkURL = art;
    return np;
}

} // namespace

TEST(RecordDisk, LinesByWhatIsKnown)
{
    struct Case {
        DiskView::Inputs inputs;
        DiskView::Lines lines;
    };
    // The order of precedence shows in the flags. A known song gives its title and artist. Without
    // one, the last flag gives "waiting for a song" even when the fourth is false. Otherwise a
    // false fourth flag gives "not connected yet" although the third says online, and only then
    // does being offline matter.
    const std::vector<Case> cases = {
        {{sample(true, 0), "mia", true, true, false}, {"harvest moon", "the slow hours"}},
        {{std::nullopt, "you", false, false, true}, {"you", "waiting for a song"}},
        {{std::nullopt, "your person", true, false, false}, {"waiting\u2026", "not connected yet"}},
        {{std::nullopt, "mia", false, true, false}, {"waiting\u2026", "for them to come online"}},
        {{std::nullopt, "mia", true, true, false}, {"mia", "waiting for a song"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DiskView::lines(c.inputs), c.lines) << c.lines.detail.toStdString();
    const auto grooves = DiskView::grooveFractions();
    ASSERT_EQ(grooves.size(), 7u);
    EXPECT_DOUBLE_EQ(grooves.front(), 0.42);
    EXPECT_NEAR(grooves.back(), 0.87, 1e-12);
}

TEST(RecordDisk, OnlyWebCoversAreFetched)
{
    for (const char *url : {"https://covers.example/a.jpg", "http://covers.example/a.jpg"})
        EXPECT_TRUE(isFetchableArtworkUrl(QUrl(url))) << url;
    // Besides other schemes, the list has a web scheme without a host and an empty address, which
    // must be refused too.
    for (const char *url :
         {"file:///etc/passwd", "qrc:/quillet/design/fonts/Gaegu-Bold.ttf", "data:image/png;base64,AAAA",
          "ftp://covers.example/a.jpg", "https:///nohost", ""})
        EXPECT_FALSE(isFetchableArtworkUrl(QUrl(url))) << url;

    MapArtwork store;
    DiskView web({sample(true, 0), "mia", true, true, false}, &store);
    // Building the view is enough to request the cover; nothing has been drawn yet.
    ASSERT_EQ(store.asked.size(), 1u);
    EXPECT_EQ(store.asked[0], QUrl("https://covers.example/a.jpg"));
    // A local file named by the other person is neither fetched nor read.
    store.images[QUrl("file:///tmp/cover.png")] = halvedCover();
    DiskView local({sample(true, 0, QUrl("file:///tmp/cover.png")), "mia", true, true, false}, &store);
    EXPECT_EQ(store.asked.size(), 1u);
    const QImage image = renderFace(local, DiskView::size, contextAt(now, 1));
    // At scale 1 pixels equal points. The two samples lie 30 points either side of the centre, so
    // the halved cover would make one red and the other blue if it were drawn.
    EXPECT_EQ(pixel(image, 110 - 30, 88), pixel(image, 110 + 30, 88)) << "no cover is drawn";
}

TEST(RecordDisk, CoverTurnsWithTheTrackPosition)
{
    // The cover turns 30 degrees a second, so 3000 ms gives 90. The track is paused, so the 50
    // seconds that pass add nothing.
    EXPECT_DOUBLE_EQ(TurningArt::angle(sample(false, 3000), now.addingSeconds(50)), 90);
    // Playing, the two seconds since the sample count as well: 3 s + 2 s = 5 s, or 150 degrees.
    EXPECT_DOUBLE_EQ(TurningArt::angle(sample(true, 3000), now.addingSeconds(2)), 150);
    // Time before the sample counts as zero, where plain arithmetic would give -150 degrees.
    EXPECT_DOUBLE_EQ(TurningArt::angle(sample(true, 0), now.addingSeconds(-5)), 0) << "future sample";
    // 13 s is 390 degrees, one full turn of 12 s and 30 degrees more.
    EXPECT_DOUBLE_EQ(TurningArt::angle(sample(true, 0), now.addingSeconds(13)), 30) << "wrapped";
    EXPECT_DOUBLE_EQ(TurningArt::angle(std::nullopt, now), 0);

    MapArtwork store;
    store.images[QUrl("https://covers.example/a.jpg")] = halvedCover();
    PaintContext calm = contextAt(now, 2);
    calm.reduceMotion = true; // the cover shows at once
    // Both views are paused, so their angles come from progressMs alone: 0 and 90 degrees.
    const DiskView still({sample(false, 0), "mia", false, true, false}, &store);
    const DiskView turned({sample(false, 3000), "mia", false, true, false}, &store);
    const QImage at0 = renderFace(still, DiskView::size, calm);
    const QImage at90 = renderFace(turned, DiskView::size, calm);
    saveRender(at0, "record-cover-0");
    saveRender(at90, "record-cover-90");
    const QPointF centre(110, 88);
    // Red on the left at rest; turned a quarter clockwise, red is on top.
    EXPECT_GT(pixel(at0, 2 * (centre.x() - 25), 2 * centre.y()).red(), 200);
    EXPECT_GT(pixel(at0, 2 * (centre.x() + 25), 2 * centre.y()).blue(), 200);
    EXPECT_GT(pixel(at90, 2 * centre.x(), 2 * (centre.y() - 25)).red(), 200);
    EXPECT_GT(pixel(at90, 2 * centre.x(), 2 * (centre.y() + 25)).blue(), 200);
}

TEST(RecordDisk, FramesOnlyWhileACoverTurnsInView)
{
    MapArtwork store;
    store.images[QUrl("https://covers.example/a.jpg")] = halvedCover();
    const DiskView playing({sample(true, 0), "mia", true, true, false}, &store);
    // The cover fades in over half a second at the frame rate of the fade...
    renderFace(playing, DiskView::size, contextAt(now, 1));
    // The view was drawn at now, so 0.1 s later it is still inside the half-second fade and wants
    // its next frame 1/60 s on.
    const auto fading = playing.nextChange(contextAt(now.addingSeconds(0.1), 1));
    ASSERT_TRUE(fading);
    EXPECT_NEAR(fading->secondsSince(now.addingSeconds(0.1)), 1.0 / 60, 1e-6);
    // ...then turns at 20 frames a second while seen, and not at all unseen.
    const auto turning = playing.nextChange(contextAt(now.addingSeconds(2), 1));
    ASSERT_TRUE(turning);
    EXPECT_NEAR(turning->secondsSince(now.addingSeconds(2)), 1.0 / TurningArt::framesPerSecond, 1e-6);
    // The third argument of contextAt marks the board as unseen. Date and song are the same as
    // above, so that flag alone stops the frames.
    EXPECT_FALSE(playing.nextChange(contextAt(now.addingSeconds(2), 1, true)));

    const DiskView paused({sample(false, 0), "mia", true, true, false}, &store);
    renderFace(paused, DiskView::size, contextAt(now, 1));
    // Two seconds on, the fade is over, and a paused cover has no turn to draw.
    EXPECT_FALSE(paused.nextChange(contextAt(now.addingSeconds(2), 1)));
    // Without a store there is no cover to turn, so even a playing song asks for no frames.
    const DiskView noCover({sample(true, 0), "mia", true, true, false}, nullptr);
    EXPECT_FALSE(noCover.nextChange(contextAt(now.addingSeconds(2), 1)));
}

TEST(RecordDisk, RendersItsStates)
{
    MapArtwork store;
    store.images[QUrl("https://covers.example/a.jpg")] = halvedCover();
    PaintContext context = contextAt(now.addingSeconds(1), 2);
    // Skips the cover's fade, so that each state is captured in its final look by a single draw.
    context.reduceMotion = true;
    struct State {
        const char *name;
        DiskView::Inputs inputs;
    };
    const std::vector<State> states = {
        {"record-playing-online", {sample(true, 42000), "mia", true, true, false}},
        {"record-mine-waiting", {std::nullopt, "you", false, true, true}},
        {"record-not-connected", {std::nullopt, "your person", false, false, false}},
        {"record-long-title",
         {[] {
              NowPlaying np = sample(true, 0, QUrl());
              // Removes the address altogether; sample would otherwise leave an empty one set.
              np.artworkURL.reset();
              np.title = "a very long title that keeps going well past the edge of its little card";
              return np;
          }(),
          "mia", false, true, false}},
    };
    for (const State &state : states) {
        const DiskView view(state.inputs, &store);
        const QImage image = renderFace(view, DiskView::size, context);
        saveRender(image, state.name);
        // The card never grows past 214 points.
        const QRect below = opaqueBounds(image.copy(0, 2 * 186, 440, 2 * 34), 200);
        EXPECT_LE(below.width(), 2 * 214 + 30) << state.name;
        // The online glow shows just outside the disk only while online.
        const int glow = pixel(image, 2 * (110 - 88 - 2), 2 * 88).alpha();
        // Alpha up to 8 counts as no glow. Just the first state is online, so it alone must exceed
        // that.
        EXPECT_EQ(glow > 8, state.inputs.isOnline) << state.name << " " << glow;
    }
}

TEST(RecordDisk, UpdatesSpringTheRingAndRedrawTheCard)
{
    DiskView view({std::nullopt, "mia", false, true, false}, nullptr);
    // Each call draws the view as well as measuring it, so the calls have to follow in order of
    // time.
    const auto glowAt = [&](double seconds) {
        PaintContext context = contextAt(now.addingSeconds(seconds), 2);
        return pixel(renderFace(view, DiskView::size, context), 2 * (110 - 88 - 2), 2 * 88).alpha();
    };
    EXPECT_LE(glowAt(0), 8);
    view.setInputs({std::nullopt, "mia", true, true, false});
    // The result is dropped because the draw is what matters. setInputs receives no date, so the
    // spring can take its start only from a draw; without this one, the next call would not be 20
    // ms into the motion.
    glowAt(1);
    const int early = glowAt(1.02);
    const auto frame = view.nextChange(contextAt(now.addingSeconds(1.02), 1));
    ASSERT_TRUE(frame);
    EXPECT_NEAR(frame->secondsSince(now.addingSeconds(1.02)), 1.0 / 60, 1e-6);
    const int settled = glowAt(3);
    EXPECT_LT(early, settled);
    EXPECT_GT(settled, 8);
    // Once the spring has come to rest the view asks for no more frames.
    EXPECT_FALSE(view.nextChange(contextAt(now.addingSeconds(3), 1)));

    // A new title shows on the card at once.
    const QImage before = renderFace(view, DiskView::size, contextAt(now.addingSeconds(3)));
    // Paused and without a cover, and drawn at the same date as the earlier image, so the card's
    // text is what can differ in the compared strip.
    NowPlaying song = sample(false, 0, QUrl());
    song.artworkURL.reset();
    view.setInputs({song, "mia", true, true, false});
    const QImage after = renderFace(view, DiskView::size, contextAt(now.addingSeconds(3)));
    EXPECT_NE(before.copy(0, 2 * 184, 440, 2 * 36), after.copy(0, 2 * 184, 440, 2 * 36));
}

// The editor shows the board smaller than its points: the record's cached
// layers must be drawn at that scale too, not cut off at their smaller size.
TEST(RecordDisk, DrawsWholeBelowOneDevicePixelPerPoint)
{
    const DiskView view({std::nullopt, "you", false, true, true}, nullptr);
    // Two scales below one pixel per point, then 1 and 2 to show that the same checks hold at
    // ordinary sizes.
    for (const double scale : {0.5, 0.74, 1.0, 2.0}) {
        const QImage image = renderFace(view, DiskView::size, contextAt(now, scale));
        const QRect drawn = opaqueBounds(image, 200);
        // The disk is centred: as much room on its left as on its right.
        EXPECT_NEAR(drawn.left(), image.width() - 1 - drawn.right(), 3) << scale;
        // The light card sits below the dark disk, on the middle line.
        bool cardShows = false;
        // Starts 4 points below the disk and goes down the middle column, so that nothing light on
        // the disk itself can pass for the card.
        for (int y = int((DiskView::diskDiameter + 4) * scale); y < image.height(); ++y) {
            const QColor c = image.pixelColor(image.width() / 2, y);
            cardShows = cardShows || (c.alpha() > 200 && c.lightness() > 200);
        }
        EXPECT_TRUE(cardShows) << scale;
    }
}

// A change drawn while motion is held (the board unseen or resting, or less
// motion asked for) gets no frames after it, so it is drawn as it ends
// rather than frozen part way.
TEST(RecordDisk, HeldMotionDrawsChangesAsTheyEnd)
{
    for (const bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion);
        MapArtwork art;
        art.images[QUrl("https://covers.example/a.jpg")] = halvedCover();
        DiskView view({std::nullopt, "mia", false, true, false}, &art);
        // Exactly one kind of hold applies in each round: an unseen board in the first, reduced
        // motion in the second.
        PaintContext held = contextAt(now, 2, !reduceMotion);
        held.reduceMotion = reduceMotion;
        // Draws the old state first, so that the new inputs are a change from something shown,
        // which would normally be animated.
        renderFace(view, DiskView::size, held);
        view.setInputs({sample(false, 0), "mia", true, true, false});
        held.now = now.addingSeconds(1);
        const QImage changed = renderFace(view, DiskView::size, held);
        EXPECT_FALSE(view.nextChange(held));

        // A fresh view with the final inputs and reduced motion gives the end picture. The whole
        // image must match, so a cover part way through its fade or a ring part way through its
        // spring would fail.
        DiskView settled({sample(false, 0), "mia", true, true, false}, &art);
        PaintContext still = contextAt(now.addingSeconds(1), 2);
        still.reduceMotion = true;
        EXPECT_EQ(changed, renderFace(settled, DiskView::size, still));
    }
}
