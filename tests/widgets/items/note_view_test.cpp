/*
 * Checks a note's face in two ways: as numbers taken straight from NoteView, NoteTape, LettingGo
 * and BoardSeed, and as pixels of faces drawn by renderFace. The numeric tests fix the seeded tape
 * placement, the tilt before a note's end, the repaint schedule and the origin of the text. The
 * render tests build a payload with note(), draw it at a chosen instant, then probe single pixels,
 * count inked ones or compare whole images. Positions are given in the units of the 280 wide
 * sheet, and the pixel loops add the margin before multiplying by the scale.
 */
#include "face_render.h"

#include "widgets/items/board_seed.h"
#include "widgets/items/note_view.h"

#include "design/paper.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quillet;
using namespace quillet::test;

namespace {

const QUuid zero;
const QUuid someId = QUuid::fromString(QStringLiteral("6f1c1c8e-2d4b-4bb4-9a55-0c2d7a3b9e11"));

// Turns each line of the text into a paragraph of its own, so "a\nb" gives two. An empty text
// still gives one paragraph, since splitting an empty string yields one empty part. Leaving out
// the expiry makes a kept note.
NotePayload note(const QString &text, const QString &paper = "butter", std::optional<Date> expires = {})
{
    NotePayload n;
    std::vector<PMNode> paragraphs;
    for (const QString &line : text.split(u'\n'))
        paragraphs.push_back(PMNode::paragraph({PMNode::textNode(line)}));
    n.pm = PMNode::doc(std::move(paragraphs));
    n.paper = paper;
    n.pin = QStringLiteral("masking");
    n.expiresAt = expires;
    return n;
}

// Compares channel by channel, so one channel outside the tolerance is enough to fail. Alpha is
// not looked at.
bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The box of pixels that differ from the paper colour inside the text area.
QRectF inkBox(const FaceRender &render, QColor paper)
{
    // Starts as a null rectangle, which a union replaces with the first inked pixel. If no pixel
    // differs from the paper it stays null and the result is empty, which callers can test for.
    QRect box;
    for (int y = int((40 + render.margin) * render.scale); y < int((258 + render.margin) * render.scale); ++y)
        for (int x = int((22 + render.margin) * render.scale); x < int((258 + render.margin) * render.scale);
             ++x)
            if (!near(render.image.pixelColor(x, y), paper, 40))
                box |= QRect(x, y, 1, 1);
    // Undoes the mapping of the loops, so callers compare in sheet units whatever margin and scale
    // the render used.
    return QRectF(box.x() / render.scale - render.margin, box.y() / render.scale - render.margin,
                  box.width() / render.scale, box.height() / render.scale);
}

} // namespace

TEST(BoardSeed, KnownValuesOfTheZeroId)
{
    // Exact values pin the hash behind the seed: if it changed, the placement of everything seeded
    // from an id would move. The same id with another salt gives an unrelated value, so one id can
    // drive several independent choices.
    EXPECT_DOUBLE_EQ(BoardSeed::unit(zero, 0x54415045), 0.3294283950803839);
    EXPECT_DOUBLE_EQ(BoardSeed::unit(zero, 0x50494E58), 0.2586949823986495);
    EXPECT_DOUBLE_EQ(BoardSeed::unit(zero, 0), 0.5071144008545478);
    const double other = BoardSeed::unit(someId, 0x54415045);
    EXPECT_GE(other, 0);
    EXPECT_LT(other, 1);
    EXPECT_NE(other, BoardSeed::unit(zero, 0x54415045));
}

TEST(NoteTape, KeptNotesGetCornerTapesExpiringOnesATopTape)
{
    // The two seed values fixed in the test above. 2 * u - 1 spreads a value from 0 to 1 over -1
    // to 1, so the angle stays within 7 degrees and the offset within 30 units: here about -2.388
    // degrees and -14.478 units.
    const double u = 0.3294283950803839, v = 0.2586949823986495;
    EXPECT_NEAR(NoteView::tapeAngle(zero), (2 * u - 1) * 7, 1e-12);
    EXPECT_NEAR(NoteView::tapeOffset(zero), (2 * v - 1) * 30, 1e-12);

    const auto kept = NoteTape{"pin2", zero, true}.placements();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].centre, QPointF(16, 16));
    // The corner tapes stand near 42 degrees and take a share of the seeded angle: -42.796 is -42
    // plus a third of -2.388, while the right one turns the other way by a quarter, to about
    // 42.597.
    EXPECT_NEAR(kept[0].angle, -42.796, 0.001);
    EXPECT_EQ(kept[1].centre, QPointF(264, 16));
    EXPECT_NEAR(kept[1].angle, 42 + (2 * u - 1) * 7 * -0.25, 1e-12);

    const auto top = NoteTape{"pin2", zero, false}.placements();
    ASSERT_EQ(top.size(), 1u);
    // The single top tape uses the seeded angle in full, and its centre is the middle of the sheet
    // moved by the offset: 140 - 14.478 = 125.522.
    EXPECT_NEAR(top[0].angle, -2.388, 0.001);
    EXPECT_NEAR(top[0].centre.x(), 125.522, 0.001);
    EXPECT_LT(top[0].centre.y(), 1.1);
    EXPECT_GT(top[0].centre.y(), 1.0999999);
}

TEST(LettingGo, TiltFollowsTheLastTwoHours)
{
    const Date end = Date::fromSeconds(1'700'000'000);
    struct Case {
        double secondsBeforeEnd;
        double degrees;
    };
    // The tilt is flat until 7200 seconds before the end and holds at 12 degrees after it. Halfway
    // it is 3.9585, not 6, so it starts slowly and gathers speed; the value equals 12 * 0.5^1.6.
    for (const Case &c : std::vector<Case>{{9000, 0}, {7200, 0}, {3600, 3.9585}, {0, 12}, {-500, 12}}) {
        EXPECT_NEAR(LettingGo::angle(end, end.addingSeconds(-c.secondsBeforeEnd)), c.degrees, 1e-4)
            << c.secondsBeforeEnd;
    }
    // A note without an end has nothing to let go of, so the tilt is exactly zero.
    EXPECT_EQ(LettingGo::angle(std::nullopt, end), 0);

    // The projection keeps the top edge and brings the bottom edge nearer:
    // wider, and shorter than the flat note only by less than the cosine.
    const QTransform t = LettingGo::projection(12, NoteView::size);
    EXPECT_TRUE(t.type() == QTransform::TxProject);
    EXPECT_EQ(t.map(QPointF(0, 0)), QPointF(0, 0));
    EXPECT_EQ(t.map(QPointF(280, 0)), QPointF(280, 0));
    const QPointF bottomLeft = t.map(QPointF(0, 280));
    const QPointF bottomRight = t.map(QPointF(280, 280));
    EXPECT_NEAR(bottomLeft.x() + bottomRight.x(), 280, 1e-9); // symmetric about the middle
    // Works the perspective out by hand with the eye 280 / 0.45, about 622 units, away. At 12
    // degrees the bottom edge comes forward by about 58 units, so w is about 0.906, which puts
    // that edge at y = 302 with a width of about 309.
    const double eye = 280 / 0.45, s = std::sin(12 * M_PI / 180), c = std::cos(12 * M_PI / 180);
    const double w = 1 - 280 * s / eye;
    EXPECT_NEAR(bottomRight.x() - bottomLeft.x(), 280 / w, 1e-9);
    EXPECT_NEAR(bottomLeft.y(), 280 * c / w, 1e-9);
    EXPECT_TRUE(LettingGo::projection(0, NoteView::size).isIdentity());
}

TEST(LettingGo, ScheduleRunsOnTheMinuteGridAndEndsAtTheEnd)
{
    const Date until = Date::fromSeconds(1'700'000'000);
    const Date from = until.addingSeconds(-7200);
    const LettingGoSchedule schedule{from, until};

    // The list opens with the asked instant, goes on with the later minutes counted from the start
    // of the window, and closes with the end. Thirty seconds before the end no minute is left
    // between the two.
    EXPECT_EQ(schedule.entries(until.addingSeconds(-30)),
              (std::vector<Date>{until.addingSeconds(-30), until}));
    const std::vector<Date> early = schedule.entries(from.addingSeconds(-10));
    // One asked instant plus the 121 grid points from 0 to 7200 seconds in steps of 60 makes 122.
    // Entry k, from 1 on, is therefore from + 60 * (k - 1) seconds.
    ASSERT_EQ(early.size(), 122u);
    EXPECT_EQ(early[0], from.addingSeconds(-10));
    EXPECT_EQ(early[1], from);
    EXPECT_EQ(early[2], from.addingSeconds(60));
    EXPECT_EQ(early[120], until.addingSeconds(-60));
    EXPECT_EQ(early[121], until);
    EXPECT_EQ(schedule.entries(until.addingSeconds(5)), (std::vector<Date>{until.addingSeconds(5)}));

    // The next entry is strictly later than the asked instant, so asking at the end itself gives
    // nothing and repainting stops.
    EXPECT_EQ(schedule.next(from.addingSeconds(-10)), from);
    EXPECT_EQ(schedule.next(until.addingSeconds(-30)), until);
    EXPECT_EQ(schedule.next(until), std::nullopt);

    NotePayload expiring = note("bye", "sky", until);
    const NoteView face(expiring, zero);
    // Without a tape swap in progress, the face's next change comes from the tilt schedule: the
    // start of the last two hours is announced an hour ahead, and a note past its end or without
    // one asks for nothing.
    EXPECT_EQ(face.nextChange({from.addingSeconds(-3600)}), from);
    EXPECT_EQ(face.nextChange({until.addingSeconds(1)}), std::nullopt);
    EXPECT_EQ(NoteView(note("kept"), zero).nextChange({until}), std::nullopt);
}

TEST(NoteLayout, CentredBelow168TopLeftFrom168)
{
    const QSizeF text(100, 50);
    // The text area is 236 wide and 218 high, from (22, 40) to (258, 258). A 100 by 50 text
    // therefore sits (236 - 100) / 2 = 68 in and (218 - 50) / 2 = 84 down. The second argument,
    // not the size's own height, picks between centred and top left.
    EXPECT_EQ(NoteView::textOrigin(text, 167.9), QPointF(22 + 68, 40 + 84));
    EXPECT_EQ(NoteView::textOrigin(text, 168), QPointF(22, 40));

    // Measured at the full 280 width: a text that wraps at 236 but fits on
    // fewer lines at 280 measures lower than it draws.
    const QString words = QStringLiteral("a long note that wraps many times over the width of the paper ");
    const NotePayload wrapping = note(words.repeated(2));
    const NoteView face(wrapping, zero);
    EXPECT_EQ(face.textHeight(), NoteView::measure(wrapping.pm, 280));
    EXPECT_LT(face.textHeight(), NoteView::measure(wrapping.pm, 236));
    EXPECT_GT(face.textSize().height(), 0);
}

TEST(NoteRender, ShortTextCentredLongTextTopLeft)
{
    const QColor butter(0xf7, 0xdf, 0xa6);
    const Date now = Date::fromSeconds(1'700'000'000);

    const FaceRender shortNote = renderFace(NoteView(note("hi you"), someId), NoteView::size, {now});
    shortNote.save(QStringLiteral("note-short"));
    const QRectF shortBox = inkBox(shortNote, butter);
    ASSERT_FALSE(shortBox.isEmpty());
    // The middle of the text area is 22 + 118 = 140 across and 40 + 109 = 149 down. The tolerances
    // leave room for glyph shapes, whose ink is rarely centred in its line box.
    EXPECT_NEAR(shortBox.center().x(), 140, 6);
    EXPECT_NEAR(shortBox.center().y(), 40 + 109, 8);

    const QString longText =
        QStringLiteral("dear you,\nthe kettle is on and the plants are watered. ") +
        QStringLiteral("remember the market on saturday, bring the blue bag. ").repeated(4);
    const NoteView longFace(note(longText), someId);
    // Guards the sample text: below 168 the note would be centred and the top left checks that
    // follow would mean nothing.
    ASSERT_GE(longFace.textHeight(), 168);
    const FaceRender longNote = renderFace(longFace, NoteView::size, {now});
    longNote.save(QStringLiteral("note-long"));
    const QRectF longBox = inkBox(longNote, butter);
    EXPECT_NEAR(longBox.left(), 22, 3);
    EXPECT_NEAR(longBox.top(), 40, 8);
    // Cut at the last whole line: nothing is drawn below the text area.
    EXPECT_LE(longBox.bottom(), 258.5);
}

// The note's hand has only its bold cut, so bold is drawn heavier than it:
// a bold run inks clearly more of the paper than the same words without it,
// in ink and in a colour of its own.
TEST(NoteRender, BoldShowsHeavierThanTheHandItself)
{
    const QColor butter(0xf7, 0xdf, 0xa6);
    const Date now = Date::fromSeconds(1'700'000'000);
    // Counts the pixels in the text area that stand clearly off the paper. The tolerance of 60 is
    // wider than in inkBox, so faint glyph edges and shading weigh less in the comparison.
    const auto inked = [&](const FaceRender &render) {
        qint64 count = 0;
        for (int y = int((40 + render.margin) * render.scale); y < int((258 + render.margin) * render.scale);
             ++y)
            for (int x = int((22 + render.margin) * render.scale);
                 x < int((258 + render.margin) * render.scale); ++x)
                count += !near(render.image.pixelColor(x, y), butter, 60);
        return count;
    };
    for (const std::optional<QString> &colour :
         {std::optional<QString>(), std::optional<QString>("#d14d72")}) {
        const auto face = [&](bool bold) {
            std::vector<PMMark> marks;
            if (bold)
                marks.push_back(PMMark::bold());
            if (colour)
                marks.push_back(PMMark::textColor(*colour));
            // note() cannot set marks, so its document is replaced by one whose single run carries
            // them. Plain and bold differ in that one mark alone, with the same words, id and
            // instant.
            NotePayload n = note(QString());
            n.pm = PMNode::doc(
                {PMNode::paragraph({PMNode::textNode(QStringLiteral("see you at eight"), marks)})});
            return renderFace(NoteView(n, someId), NoteView::size, {now});
        };
        const FaceRender plain = face(false), bold = face(true);
        const QString name = colour ? QStringLiteral("coloured") : QStringLiteral("ink");
        plain.save(QStringLiteral("note-plain-") + name);
        bold.save(QStringLiteral("note-bold-") + name);
        EXPECT_GT(double(inked(bold)), 1.2 * double(inked(plain)))
            << name.toStdString() << ": bold inks " << inked(bold) << " pixels, plain " << inked(plain);
    }
}

TEST(NoteRender, EveryPaperShowsItsColourUnderTheTape)
{
    const Date now = Date::fromSeconds(1'700'000'000);
    for (const QLatin1String id : Paper::ids) {
        NotePayload n = note("paper");
        n.paper = id;
        const FaceRender paper = renderFace(NoteView(n, someId), NoteView::size, {now});
        paper.save(QStringLiteral("note-paper-") + id);
        const Rgba expected = Paper::color(QString(id));
        // Mid-left of the sheet, away from text, sheen and curl extremes.
        const QColor seen = paper.at(40, 140);
        // The shading on the sheet keeps the pixel from matching the paper exactly, hence the
        // tolerance of 10 in each channel.
        EXPECT_TRUE(near(seen, QColor::fromRgbF(float(expected.r), float(expected.g), float(expected.b)), 10))
            << id.data() << " " << seen.name().toStdString();
        // Kept notes carry corner tapes reaching beyond the top-left corner.
        EXPECT_GT(paper.at(6, 6).alpha(), 100) << id.data();
    }
    // The contact shadow shows below the paper.
    const FaceRender plain = renderFace(NoteView(note("x"), someId), NoteView::size, {now});
    // The sheet ends at 280, so these two points are 4 and 20 units below it: the shadow must
    // reach the first and have run out by the second.
    EXPECT_GT(plain.at(140, 284).alpha(), 10);
    EXPECT_EQ(plain.at(140, 300).alpha(), 0);
}

TEST(NoteRender, PeelTiltsTheBottomTowardTheEye)
{
    const Date until = Date::fromSeconds(1'700'000'000);
    const NoteView face(note("letting go", "blush", until), someId);
    // 8000 seconds before the end is still outside the 7200 second window, so this render is flat;
    // the one at the end has the full 12 degrees.
    const FaceRender flat = renderFace(face, NoteView::size, {until.addingSeconds(-8000)});
    const FaceRender peeled = renderFace(face, NoteView::size, {until});
    flat.save(QStringLiteral("note-peel-flat"));
    peeled.save(QStringLiteral("note-peel-end"));
    // Flat: the sheet ends at 280 on both sides. Peeled: its bottom corners
    // spread past the sides and its bottom edge lies lower.
    EXPECT_EQ(flat.at(-6, 250).alpha(), 0);
    EXPECT_EQ(flat.at(286, 250).alpha(), 0);
    // At full tilt the bottom corners lie about 14 units outside the sides at y = 302, so a point
    // 6 units out at y = 290 is on the sheet. Asking for alpha above 200 tells paper from mere
    // shadow.
    EXPECT_GT(peeled.at(-6, 290).alpha(), 200);
    EXPECT_GT(peeled.at(286, 290).alpha(), 200);
    EXPECT_EQ(flat.at(140, 12).alpha(), 255);
    EXPECT_EQ(peeled.at(140, 12).alpha(), 255);
}

// A note that gains an end swaps its two corner tapes for one top tape: the
// old ones shrink and fade as the new one pops in on the chrome-pop spring,
// and it lands on the look a note first drawn that way has. With less motion
// or with motion held it lands at once, and a settled note asks for no frames.
TEST(NoteTape, SwapPopsAndSettles)
{
    const Date t0 = Date::fromSeconds(1'760'000'000);
    const Date ends = t0.addingSeconds(86'400);
    const auto context = [](Date at, bool reduceMotion, bool paused) {
        PaintContext c;
        c.now = at;
        c.animationsPaused = paused;
        c.isSeen = !paused;
        c.reduceMotion = reduceMotion;
        return c;
    };
    // Draws the final look for comparison: this view is new and shares no tape memory, so it has
    // no earlier tapes to swap from.
    const auto settled = [&](Date at) {
        const NoteView fresh(note("hello", "sky", ends), someId);
        return renderFace(fresh, NoteView::size, context(at, false, false)).image;
    };
    struct Case {
        const char *name;
        bool reduceMotion;
        bool paused;
        bool moves;
    };
    for (const Case &c : {Case{"motion", false, false, true}, Case{"reduce motion", true, false, false},
                          Case{"paused", false, true, false}}) {
        SCOPED_TRACE(c.name);
        // The memory outlives the views and is what links them. The kept note is drawn once to
        // record its tapes; without that render the expiring view would have nothing to swap from.
        // The order of the renders matters for the same reason.
        const auto memory = std::make_shared<NoteTapeMemory>();
        const NoteView kept(note("hello", "sky"), someId, memory);
        renderFace(kept, NoteView::size, context(t0, c.reduceMotion, c.paused));
        const NoteView ending(note("hello", "sky", ends), someId, memory);
        const Date swap = t0.addingSeconds(5);
        renderFace(ending, NoteView::size, context(swap, c.reduceMotion, c.paused));
        const Date mid = swap.addingSeconds(0.08);
        const QImage midFrame =
            renderFace(ending, NoteView::size, context(mid, c.reduceMotion, c.paused)).image;
        const auto next = ending.nextChange(context(mid, c.reduceMotion, c.paused));
        if (c.moves) {
            EXPECT_LT(ending.tapeSwap(mid), 1);
            EXPECT_NE(midFrame, settled(mid));
            ASSERT_TRUE(next);
            // While the tapes move, the face asks for another frame within a sixtieth of a second;
            // the tiny extra allows for rounding in the dates.
            EXPECT_LE(next->secondsSince(mid), 1.0 / 60 + 1e-9);
            renderFace(ending, NoteView::size, context(mid, c.reduceMotion, c.paused))
                .save("note-tapes-swapping");
        } else {
            EXPECT_EQ(midFrame, settled(mid));
            // At rest the next thing to happen is the tilt, 7200 seconds before the end and so
            // about 22 hours away. Anything under a minute would mean the face is still asking for
            // animation frames.
            EXPECT_TRUE(!next || next->secondsSince(mid) > 60);
        }
        const Date after = swap.addingSeconds(2);
        // Two seconds on, the picture must equal the fresh one pixel for pixel, so no trace of the
        // old tapes or of the spring may remain.
        EXPECT_EQ(renderFace(ending, NoteView::size, context(after, c.reduceMotion, c.paused)).image,
                  settled(after));
        const auto rest = ending.nextChange(context(after, c.reduceMotion, c.paused));
        EXPECT_TRUE(!rest || rest->secondsSince(after) > 60);
    }
}
