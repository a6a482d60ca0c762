// Notes and prints keep a picture of how they look for the next face made
// with the same look. Every change of what a face shows must show at once,
// never the picture kept for the look before it.
#include "face_render.h"

#include "widgets/items/drawn_ink.h"
#include "widgets/items/note_view.h"
#include "widgets/items/photo_print.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

using namespace quillet;
using namespace quillet::test;

namespace {

// The id counts as part of the look: the "another item" cases paint an unchanged payload under
// `otherId` and expect a different picture.
const QUuid noteId = QUuid::fromString(QStringLiteral("6f1c1c8e-2d4b-4bb4-9a55-0c2d7a3b9e11"));
const QUuid otherId = QUuid::fromString(QStringLiteral("93c2d4e1-7a1b-4c55-9f7e-2b1d0c3e4f5a"));
const QUuid mediaA = QUuid::fromString(QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"));
// A fixed moment, so two paints of one look can't differ because the clock moved between them.
const Date now = Date::fromSeconds(1'700'000'000);

// Only the second text run takes `marks` and `text`; the first run, the paper and the pin stay
// put, so a case that rebuilds the note changes just what it names.
NotePayload note(std::vector<PMMark> marks = {}, const QString &text = QStringLiteral("see you soon"))
{
    NotePayload n;
    n.pm = PMNode::doc({PMNode::paragraph(
        {PMNode::textNode(QStringLiteral("the kettle is on, ")), PMNode::textNode(text, std::move(marks))})});
    n.paper = QStringLiteral("sage");
    n.pin = QStringLiteral("pin2");
    return n;
}

// Makes a new NoteView on each call, so a picture kept from an earlier call has to outlive the
// face that painted it.
QImage paintNote(const NotePayload &payload, const QUuid &id, double scale = 1)
{
    return renderFace(NoteView(payload, id), NoteView::size, {now}, 30, scale).image;
}

} // namespace

TEST(KeptFaces, ANoteShowsEveryChangeOfItsLook)
{
    const QImage base = paintNote(note(), noteId);
    // Drawn again, by this face's kept picture, it is the same.
    EXPECT_EQ(paintNote(note(), noteId), base);

    // `change` edits a fresh copy of the base payload. `id` falls back to `noteId`, so a case
    // names one only when the item itself is what differs.
    struct Case {
        const char *name;
        std::function<void(NotePayload &)> change;
        QUuid id = noteId;
    };
    const Case cases[] = {
        {"one letter", [](NotePayload &n) { n = note({}, QStringLiteral("see you soon!")); }},
        {"italic", [](NotePayload &n) { n = note({PMMark::italic()}); }},
        {"underline", [](NotePayload &n) { n = note({PMMark::underline()}); }},
        {"strike", [](NotePayload &n) { n = note({PMMark::strike()}); }},
        {"colour", [](NotePayload &n) { n = note({PMMark::textColor("#c94a66")}); }},
        {"another colour", [](NotePayload &n) { n = note({PMMark::textColor("#c94a67")}); }},
        {"paper", [](NotePayload &n) { n.paper = QStringLiteral("blush"); }},
        {"tape", [](NotePayload &n) { n.pin = QStringLiteral("pin3"); }},
        {"coming down", [](NotePayload &n) { n.expiresAt = now.addingSeconds(20 * 3600); }},
        {"another item", [](NotePayload &) {}, otherId},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NotePayload changed = note();
        c.change(changed);
        const QImage first = paintNote(changed, c.id);
        // The base look has already been painted, so a kept picture matched too loosely would come
        // back here and equal `base`. The second paint then checks that the changed look repeats
        // exactly.
        EXPECT_NE(first, base);
        EXPECT_EQ(paintNote(changed, c.id), first);
    }
    // Each scale keeps its own picture, as sharp as the scale.
    const QImage twice = paintNote(note(), noteId, 2);
    // The margin is scaled along with the note, so the whole image doubles, not just the paper.
    EXPECT_EQ(twice.size(), base.size() * 2);
    EXPECT_EQ(paintNote(note(), noteId, 2), twice);
}

TEST(KeptFaces, APrintShowsEveryChangeOfItsLook)
{
    FakeImages images;
    images.pictures[mediaA] = twoTone({400, 300}, QColor(30, 90, 160), QColor(40, 140, 70));
    // Noon local time keeps the date clear of midnight: a day's 86400 seconds later is still 8
    // March, even if the clocks shift by an hour in between.
    const PhotoPayload base{
        mediaA, QStringLiteral("the lake"),
        Date::fromSeconds(double(QDateTime(QDate(2024, 3, 7), QTime(12, 0)).toMSecsSinceEpoch()) / 1000),
        0.8};
    // Each call makes a new print, but all of them read the one `images` store, so replacing a
    // picture there reaches the next paint without touching the payload. The size follows the
    // aspect, so the "shape" case also changes the image's dimensions.
    const auto paint = [&](const PhotoPayload &photo, const QUuid &id = noteId,
                           PhotoPrint::State state = {}) {
        return renderFace(PhotoPrint(photo, id, &images, state), PhotoPrint::printSize(photo.aspect), {now},
                          30, 1)
            .image;
    };
    const QImage first = paint(base);
    EXPECT_EQ(paint(base), first);

    struct Case {
        const char *name;
        std::function<void(PhotoPayload &)> change;
        QUuid id = noteId;
    };
    const Case cases[] = {
        {"caption", [](PhotoPayload &p) { p.caption = QStringLiteral("the lake!"); }},
        {"no caption", [](PhotoPayload &p) { p.caption.clear(); }},
        {"another day", [](PhotoPayload &p) { p.takenAt = p.takenAt->addingSeconds(86400); }},
        {"no day", [](PhotoPayload &p) { p.takenAt.reset(); }},
        {"shape", [](PhotoPayload &p) { p.aspect = 1.2; }},
        {"another item", [](PhotoPayload &) {}, otherId},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PhotoPayload changed = base;
        c.change(changed);
        const QImage seen = paint(changed, c.id);
        EXPECT_NE(seen, first);
        EXPECT_EQ(paint(changed, c.id), seen);
    }

    // The same picture changed in place, and another picture of its size.
    QImage edited = images.pictures[mediaA];
    // QImage copies share their pixels until one is written to, so this write gives `edited` its
    // own data. The id and the 400 × 300 size stay the same; only the content tells the two
    // pictures apart.
    edited.setPixelColor(200, 150, Qt::red);
    edited.setPixelColor(201, 150, Qt::red);
    images.pictures[mediaA] = edited;
    const QImage touched = paint(base);
    EXPECT_NE(touched, first);
    images.pictures[mediaA] = twoTone({400, 300}, QColor(160, 90, 30), QColor(40, 140, 70));
    // Compared with `touched`, the look painted just before. The right half is the same green as
    // ever; only the left half has its red and blue swapped.
    EXPECT_NE(paint(base), touched);
    // The picture not in the store yet: the placeholder, then the picture.
    images.pictures.clear();
    // With the store empty, media() returns a null image. Painting this first matters: a
    // placeholder kept under the same look would show up again once the picture is back.
    const QImage waiting = paint(base);
    images.pictures[mediaA] = twoTone({400, 300}, QColor(30, 90, 160), QColor(40, 140, 70));
    EXPECT_NE(paint(base), waiting);

    // Hovered on the editor's board, an empty caption shows its prompt.
    PhotoPayload bare = base;
    bare.caption.clear();
    EXPECT_NE(paint(bare, noteId, {true, true, false}), paint(bare));
}

namespace {

// Two strokes inside a 200 × 200 canvas. The cases edit the second, `dash`, at index 1, and leave
// the loop alone, so a change in a single stroke has to be noticed.
DoodlePayload doodle()
{
    InkStroke loop{QStringLiteral("sky"), 6, {}};
    for (int i = 0; i < 60; ++i)
        loop.points.emplace_back(100 + 70 * std::cos(i / 6.0), 90 + 60 * std::sin(i / 5.0));
    InkStroke dash{QStringLiteral("rose"), 4, {{20, 160}, {80, 170}, {150, 150}}};
    return DoodlePayload{200, 200, {loop, dash}, std::nullopt};
}

// Ink on the glass painted at `scale` with the face's origin `shift` device
// pixels into the image.
QImage paintInk(const DrawnInk &face, double scale = 1, QPointF shift = {})
{
    QImage image(QSize(int(220 * scale) + 4, int(220 * scale) + 4), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Shift before scale keeps `shift` in device pixels. The other way round, 0.25 at scale 2
    // would land half a pixel in.
    painter.translate(shift);
    painter.scale(scale, scale);
    face.paint(painter, {200, 200}, {now, scale});
    return image;
}

} // namespace

TEST(KeptFaces, InkShowsEveryChangeOfItsStrokes)
{
    const QImage base = paintInk(DrawnInk(doodle(), true));
    EXPECT_EQ(paintInk(DrawnInk(doodle(), true)), base);

    struct Case {
        const char *name;
        std::function<void(DoodlePayload &)> change;
        // Indexes of strokes left undrawn. They go to the face beside the doodle, so the look can
        // change while the payload stays equal.
        std::set<qsizetype> hidden = {};
    };
    // The canvas case moves ink without editing a point: 180 units stretched over 200 points scale
    // x by 1.11, so the dash's end goes from x 150 to about 166.7.
    const Case cases[] = {
        {"a point moved", [](DoodlePayload &d) { d.strokes[1].points[1].ry() += 2; }},
        {"a point more", [](DoodlePayload &d) { d.strokes[1].points.emplace_back(160, 120); }},
        {"another ink", [](DoodlePayload &d) { d.strokes[1].ink = QStringLiteral("sky"); }},
        {"another width", [](DoodlePayload &d) { d.strokes[1].width = 5; }},
        {"a stroke less", [](DoodlePayload &d) { d.strokes.pop_back(); }},
        {"a stroke being wiped", [](DoodlePayload &) {}, {1}},
        {"another canvas", [](DoodlePayload &d) { d.width = 180; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DoodlePayload changed = doodle();
        c.change(changed);
        const QImage seen = paintInk(DrawnInk(changed, true, c.hidden));
        EXPECT_NE(seen, base);
        EXPECT_EQ(paintInk(DrawnInk(changed, true, c.hidden)), seen);
    }
}

TEST(KeptFaces, InkKeptForOnePlaceOnThePixelsDrawsTheSameAtAnotherOfItsFraction)
{
    // One face serves all three scales and every shift, so its layers must be told apart by scale
    // and by fraction of a pixel.
    const DrawnInk face(doodle(), true);
    for (const double scale : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        // Made at a quarter pixel in, then drawn from the kept layer three
        // whole pixels further: the same picture, moved by those pixels.
        const QImage first = paintInk(face, scale, {0.25, 0.25});
        const QImage moved = paintInk(face, scale, {3.25, 2.25});
        // The shifts differ by (3, 2), so pixel (x, y) of `first` is (x + 3, y + 2) of `moved`.
        // Both crops drop the edge columns and rows that have no partner.
        EXPECT_EQ(moved.copy(3, 2, first.width() - 3, first.height() - 2),
                  first.copy(0, 0, first.width() - 3, first.height() - 2));
        // Half a pixel in is another layer, not the quarter's one moved.
        const QImage half = paintInk(face, scale, {0.5, 0.25});
        EXPECT_NE(half, first);
        // Only x changes its fraction here; y stays at a quarter. From 0.5 to 2.5 is two whole
        // pixels, hence the crop by 2 across and none down.
        EXPECT_EQ(paintInk(face, scale, {2.5, 0.25}).copy(2, 0, first.width() - 2, first.height()),
                  half.copy(0, 0, first.width() - 2, first.height()));
    }
}
