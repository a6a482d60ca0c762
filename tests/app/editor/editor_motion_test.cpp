// The editor's chrome on the virtual clock: what each piece draws at a moment
// of its motion, and that a still window asks for no frames.

#include "editor_fixture.h"

#include "app/composers/note_composer_view.h"
#include "app/composers/note_editing_overlay.h"
#include "app/composers/photo_picker.h"
#include "app/editor/board_editor_view.h"
#include "app/editor/presence_pill.h"
#include "app/editor/send_seal.h"
#include "app/editor/trash_well.h"
#include "app/editor/tray_overlay.h"
#include "app/editor/wallpaper_switch.h"
#include "app/editor/widget_tray.h"
#include "design/tokens.h"
#include "support/event_loop.h"
#include "widgets/board/board_view.h"
#include "widgets/support/animation_driver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace quillet::test {
namespace {

struct MotionTest : ::testing::Test, EditorFixture {
    AnimationDriver driver{*sleeper};
    // Moves virtual time on and lets the driver step what moves.
    void frames(double seconds)
    {
        pass(seconds);
        driver.advanceAll();
    }
};

TEST_F(MotionTest, TheWellRisesAndOpensByItsSprings)
{
    TrashWell well(nullptr, &driver);
    EXPECT_DOUBLE_EQ(well.drawnOpacity(), 0);
    EXPECT_DOUBLE_EQ(well.drawnScale(), 0.6);
    EXPECT_FALSE(driver.isRunning()); // still: no frames asked for

    well.setPresent(true);
    EXPECT_TRUE(driver.isRunning(AnimationDriver::Cadence::frame));
    frames(0.08);
    EXPECT_GT(well.drawnOpacity(), 0);
    EXPECT_LT(well.drawnOpacity(), 1);
    frames(1.5);
    EXPECT_NEAR(well.drawnOpacity(), 1, 1e-3);
    EXPECT_NEAR(well.drawnScale(), 1, 1e-3);
    EXPECT_FALSE(driver.isRunning()); // settled: the frames stop

    well.setNear(true);
    frames(0.05);
    EXPECT_GT(well.drawnOpenness(), 0);
    EXPECT_LT(well.drawnOpenness(), 1);
    frames(1.5);
    EXPECT_NEAR(well.drawnOpenness(), 1, 1e-3);
    EXPECT_NEAR(well.drawnScale(), 1.1, 1e-3);

    // Near while not present: hidden at 0.6, though the lid is open.
    well.setPresent(false);
    frames(1.5);
    EXPECT_NEAR(well.drawnOpacity(), 0, 1e-3);
    EXPECT_NEAR(well.drawnScale(), 0.6, 1e-3);
    EXPECT_NEAR(well.drawnOpenness(), 1, 1e-3);
}

TEST_F(MotionTest, TheSealPopsStampsShakesAndRings)
{
    int sends = 0;
    SendSeal seal([&] { ++sends; },
                  [this](double s, std::function<void()> f) { editor->after(s, std::move(f)); }, nullptr,
                  &driver);
    EXPECT_DOUBLE_EQ(seal.drawnPresence(), 0);
    EXPECT_DOUBLE_EQ(seal.ringPhase(), 0); // no ring before the first pulse

    seal.setCount(2);
    frames(0.05);
    EXPECT_GT(seal.badgePop(), 0);
    EXPECT_LT(seal.badgePop(), 1); // the badge pops in
    frames(1.5);
    EXPECT_NEAR(seal.drawnPresence(), 1, 1e-3);
    EXPECT_NEAR(seal.badgePop(), 1, 1e-3);
    EXPECT_FALSE(seal.isMoving());

    // Queued: one shake, which dies away.
    seal.setQueued(true);
    frames(0.1);
    EXPECT_GT(std::abs(seal.shakeOffset()), 0.5);
    frames(1);
    EXPECT_NEAR(seal.shakeOffset(), 0, 1e-9);
    seal.setQueued(false);

    // A press pushes it in, then stamps it (bigger, turned) with a ring.
    seal.send();
    EXPECT_EQ(sends, 1);
    frames(0.06);
    EXPECT_LT(seal.drawnPress(), 1);
    frames(0.04); // 0.1 s: stamping
    EXPECT_TRUE(seal.isStamping());
    frames(0.1);
    EXPECT_GT(seal.drawnPress(), 1);
    EXPECT_GT(seal.drawnTurn(), 0);
    EXPECT_GT(seal.ringPhase(), 0);
    EXPECT_LT(seal.ringPhase(), 1);
    frames(1.5);
    EXPECT_FALSE(seal.isStamping());
    EXPECT_NEAR(seal.drawnPress(), 1, 1e-3);
    EXPECT_NEAR(seal.drawnTurn(), 0, 1e-3);
    EXPECT_DOUBLE_EQ(seal.ringPhase(), 1); // faded out

    // The draft went: the seal shrinks away with a ring of its own.
    seal.setCount(0);
    frames(0.1);
    EXPECT_GT(seal.ringPhase(), 0);
    EXPECT_LT(seal.ringPhase(), 1);
    frames(1.5);
    EXPECT_NEAR(seal.drawnPresence(), 0, 1e-3);
    EXPECT_FALSE(driver.isRunning());
}

TEST_F(MotionTest, TheDesktopSwitchSlidesItsKnob)
{
    bool on = true;
    std::vector<bool> hovers;
    WallpaperSwitch toggle([&] { return on; }, [&](bool value) { on = value; },
                           [&](bool hovering) { hovers.push_back(hovering); }, nullptr, &driver);
    EXPECT_DOUBLE_EQ(toggle.knob(), 1);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_FALSE(on);
    EXPECT_EQ(toggle.accessibleValue(), QStringLiteral("off"));
    frames(0.05);
    EXPECT_GT(toggle.knob(), 0);
    EXPECT_LT(toggle.knob(), 1);
    frames(1.5);
    EXPECT_NEAR(toggle.knob(), 0, 1e-3);
    on = true; // changed elsewhere: the host tells it
    toggle.follow();
    frames(1.5);
    EXPECT_NEAR(toggle.knob(), 1, 1e-3);
    EXPECT_FALSE(driver.isRunning());
}

struct MotionWindowTest : ::testing::Test, EditorFixture {
    std::unique_ptr<BoardEditorView> window;
    void open()
    {
        window = std::make_unique<BoardEditorView>(*model, sleeper, haptics);
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->show();
        QCoreApplication::processEvents();
    }
    void frames(double seconds)
    {
        pass(seconds);
        window->animationDriver().advanceAll();
    }
    void save(const QString &name)
    {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/renders");
        QDir().mkpath(folder);
        window->grab().toImage().save(QStringLiteral("%1/%2.png").arg(folder, name));
    }
};

TEST_F(MotionWindowTest, APlacedIconRefusesWithAWobble)
{
    live({itemOf(CountdownPayload{Date{1'900'000'000}, QStringLiteral("x")}, {400, 300}, 1)});
    open();
    WidgetTray &tray = window->tray();
    const int countdown = 4; // photo, carousel, note, music, countdown, …
    ASSERT_EQ(widgetIconStrip[countdown], WidgetIcon::countdown);
    QTest::mousePress(&tray, Qt::LeftButton, {}, tray.cell(countdown).center().toPoint());
    EXPECT_TRUE(tray.isRefusing(countdown));
    frames(0.08);
    EXPECT_GT(tray.iconTurn(countdown), 0.5);
    QTest::mouseRelease(&tray, Qt::LeftButton, {}, tray.cell(countdown).center().toPoint());
    EXPECT_FALSE(window->editor().hands().ghost()); // no drag starts
    frames(0.2);                                    // 0.28 s
    EXPECT_FALSE(tray.isRefusing(countdown));
    frames(2);
    EXPECT_NEAR(tray.iconTurn(countdown), 0, 0.01);
}

TEST_F(MotionWindowTest, ALiftedIconFadesWhileItsItemIsCarried)
{
    live({});
    open();
    WidgetTray &tray = window->tray();
    const int note = 2;
    ASSERT_EQ(widgetIconStrip[note], WidgetIcon::note);
    const QPoint at = tray.cell(note).center().toPoint();
    QTest::mousePress(&tray, Qt::LeftButton, {}, at);
    frames(1);
    EXPECT_NEAR(tray.iconScale(note), DS::TrayIcon::pressScale, 1e-3); // pressed in
    QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(0, 3)),
                     tray.mapToGlobal(QPointF(at + QPoint(0, 3))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&tray, &move); // 3 pt: lifted
    ASSERT_TRUE(window->editor().hands().ghost());
    frames(1);
    EXPECT_NEAR(tray.iconOpacity(note), DS::TrayIcon::outOpacity, 1e-3);
    EXPECT_NEAR(tray.iconScale(note), 1, 1e-3);                        // no hover growth while out
    QTest::mouseRelease(&tray, Qt::LeftButton, {}, at + QPoint(0, 3)); // dropped over the tray: home
    frames(1);
    EXPECT_NEAR(tray.iconOpacity(note), 1, 1e-3);
}

TEST_F(MotionWindowTest, TheGhostGrowsShrinksOffTheBoardAndGoesHomeFaded)
{
    live({});
    open();
    BoardEditor &editor = window->editor();
    TrayOverlay &overlay = window->overlay();
    const double scale = window->board().canvasTransform().scale();
    ASSERT_GT(scale, 0);
    const QRectF icon(600, 14, 40, 40);
    const QPointF over = editor.boardFrame().center();
    editor.lift(TrayPayload::of(TrayPayload::Kind::countdown), icon, over);
    // At first it fits its icon, upright.
    EXPECT_NEAR(overlay.ghostScale(), scale * TrayOverlay::drawingScale(icon.size(), {300, 88}, scale), 1e-9);
    EXPECT_DOUBLE_EQ(overlay.ghostTurn(), 0);
    frames(1);
    EXPECT_NEAR(overlay.ghostScale(), scale * 1.035, 1e-3);
    EXPECT_NEAR(overlay.ghostOpacity(), 1, 1e-3);
    save(QStringLiteral("editor-ghost"));

    // Carried off the board: 0.9 of that, a little faint; it follows the pointer at once.
    editor.carry({700, 30});
    EXPECT_EQ(overlay.ghostLocation(), QPointF(700, 30));
    frames(1);
    EXPECT_NEAR(overlay.ghostScale(), scale * 1.035 * 0.9, 1e-3);
    EXPECT_NEAR(overlay.ghostOpacity(), 0.82, 1e-3);

    // Dropped off the board: it flies home, shrinking, upright and fading.
    editor.dropFromTray({700, 30});
    frames(0.1);
    EXPECT_NE(overlay.ghostLocation(), QPointF(700, 30));
    EXPECT_LT(overlay.ghostOpacity(), 0.82);
    pass(0.25);
    EXPECT_FALSE(editor.hands().ghost());
}

TEST_F(MotionWindowTest, WritingStepsTheBoardAndChromeBackAndBack)
{
    open();
    EXPECT_DOUBLE_EQ(window->boardSaturation(), 1);
    EXPECT_EQ(window->board().saturation(), 1);
    model->requestQuickNote();
    frames(1);
    EXPECT_NEAR(window->boardSaturation(), 0.82, 1e-3);
    EXPECT_NEAR(window->chromeOpacity(), 0.55, 1e-3);
    EXPECT_NEAR(window->board().saturation(), 0.82, 1e-3);
    EXPECT_FALSE(window->seal().isEnabled());
    save(QStringLiteral("editor-writing-dimmed"));

    window->editor().requestCloseEditor(true);
    frames(0.5);
    EXPECT_FALSE(window->editor().editing());
    frames(2);
    EXPECT_NEAR(window->boardSaturation(), 1, 1e-3);
    EXPECT_EQ(window->board().saturation(), 1); // plain again
    EXPECT_EQ(window->seal().graphicsEffect(), nullptr);
    EXPECT_TRUE(window->seal().isEnabled());
}

// The other person moving one note of a full board while this person writes
// one: the board, greyed under the note being written, paints again only
// where the note was and is, never the whole board (a flood of such moves
// would keep the window painting the whole board through it).
TEST_F(MotionWindowTest, UnderANoteBeingWrittenAMovedNotePaintsOnlyWhereItWasAndIs)
{
    std::vector<BoardItem> notes;
    for (int i = 0; i < 12; ++i)
        notes.push_back(itemOf(notePayload(QStringLiteral("note %1").arg(i)),
                               {200.0 + 240 * (i % 6), 250.0 + 400 * (i / 6)}, i));
    live(notes);
    // Shown for real: what a paint asks for is what is measured.
    window = std::make_unique<BoardEditorView>(*model, sleeper, haptics);
    window->resize(BoardEditorView::defaultWidth, BoardEditorView::defaultHeight);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Nothing on the board moves by itself: what paints is what the moves ask for.
    window->setReduceMotion(true);
    model->requestQuickNote();
    // The note flies up and the board steps back, on the window's clock, and
    // the note's page takes over from the app's drawing of it (a repaint of
    // its square that no move asks for); then all is still.
    const auto still = [&] {
        const NoteEditingOverlay *overlay = window->noteOverlay();
        return overlay && overlay->composer() && overlay->composer()->isRevealed() &&
               !window->animationDriver().isRunning();
    };
    // The window's clock moves a tenth of a second for every 10 ms the page
    // is given to load and draw (a stated pace), until all is still.
    QElapsedTimer guard;
    guard.start();
    while (!still() && guard.elapsed() < 30000) {
        frames(0.1);
        runUntil(still, 10);
    }
    ASSERT_TRUE(still()) << "the note never came to rest with its page shown";
    ASSERT_LT(window->board().saturation(), 1);

    struct PaintedRegion : QObject {
        QRegion painted;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
    } recorder;
    QWidget *viewport = window->board().viewport();
    // The other person moves the note twice; the second move is watched,
    // until the board has painted it and nothing moves any more.
    const auto move = [&] {
        PaintedRegion moved;
        viewport->installEventFilter(&moved);
        notes[0].center += QPointF(30, 20);
        notes[0].updatedAt = notes[0].updatedAt.addingSeconds(1);
        live(notes);
        EXPECT_TRUE(runUntil(
            [&] {
                frames(0.1);
                return !moved.painted.isEmpty() && !window->animationDriver().isRunning();
            },
            30000))
            << "the move was never painted";
        // The paint asked for by the last step of the move.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        viewport->removeEventFilter(&moved);
    };
    move();
    viewport->installEventFilter(&recorder);
    move();
    viewport->removeEventFilter(&recorder);

    ASSERT_FALSE(recorder.painted.isEmpty()) << "the moved note was never painted";
    qint64 painted = 0;
    for (const QRect &r : recorder.painted)
        painted += qint64(r.width()) * r.height();
    const qint64 whole = qint64(viewport->width()) * viewport->height();
    EXPECT_LT(painted, whole / 4) << "painted " << painted << " of " << whole << " square points";
}

TEST_F(MotionWindowTest, ArrivalLinesComeFromTheBoardsMembership)
{
    open();
    const QString before = window->pill().currentLine();
    EXPECT_FALSE(before.endsWith(QStringLiteral(" ♥")));
    model->environment().partnerArrived(); // the room says the other person joined
    EXPECT_EQ(window->pill().currentLine(), QStringLiteral("you're with your person ♥"));
    pass(6); // the banner's time is over
    EXPECT_EQ(window->pill().currentLine(), before);
}

TEST_F(MotionWindowTest, ReplacingAPhotoGoesThroughThePhotoPicker)
{
    const QUuid photo = QUuid::createUuid();
    live({itemOf(PhotoPayload{QUuid::createUuid(), QString(), std::nullopt, std::nullopt}, {500, 400}, 1,
                 photo)});
    open();
    BoardEditor &editor = window->editor();

    // Cancelled: the sheet goes, nothing waits, the drop centre stays.
    editor.replaceMedia(photo);
    ASSERT_NE(window->photoPicker(), nullptr);
    window->photoPicker()->finishPicking(std::nullopt);
    ASSERT_TRUE(runUntil([&] { return window->photoPicker() == nullptr; }));
    EXPECT_FALSE(editor.pendingPicture());
    EXPECT_EQ(editor.photoDropCentre(), QPointF(500, 400));

    // Picked: the picture waits on its choice at the photo's centre.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString file = dir.filePath(QStringLiteral("picked.png"));
    ASSERT_TRUE(picture.save(file));
    editor.replaceMedia(photo);
    ASSERT_NE(window->photoPicker(), nullptr);
    window->photoPicker()->finishPicking(file);
    ASSERT_TRUE(runUntil([&] { return editor.pendingPicture().has_value(); }));
    EXPECT_EQ(editor.pendingPicture()->centre, QPointF(500, 400));
    EXPECT_EQ(window->photoPicker(), nullptr);
}

} // namespace
} // namespace quillet::test
