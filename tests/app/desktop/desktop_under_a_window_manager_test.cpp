// The real app on a desktop as people have it, each case on an X display of
// its own: under openbox (a reparenting, non-compositing window manager) or
// none, on a scaled HiDPI screen, with and without a system tray. What the
// screen shows is read from the root window; where the app's widgets are,
// from the UI probe; every key is real X input.
#include "left_board.h"
#include "own_desk.h"

#include "support/event_loop.h"
#include "support/loaded_machine.h"
#include "support/loopback_pairing.h"
#include "support/loopback_room.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

const QString renders = QStringLiteral("desktop-screens");

bool canRun(bool windowManager)
{
    return isAvailable(QStringLiteral("Xvfb")) && isAvailable(QStringLiteral("xdotool")) &&
           (!windowManager || isAvailable(QStringLiteral("openbox")));
}

// The share of pixels of `area` that are black, and how many colours it has.
std::pair<double, int> blackShareAndColours(const QImage &area)
{
    int black = 0, all = 0;
    QSet<QRgb> colours;
    for (int y = 0; y < area.height(); y += 4) {
        for (int x = 0; x < area.width(); x += 4) {
            const QRgb pixel = area.pixel(x, y) & 0xffffff;
            black += qRed(pixel) + qGreen(pixel) + qBlue(pixel) < 24;
            colours.insert(pixel);
            ++all;
        }
    }
    return {all ? double(black) / all : 1.0, int(colours.size())};
}

// ---- Ctrl+Alt+N from anywhere ----

enum class EditorLeft { minimised, closed };

class QuickNoteFromAnywhere : public ::testing::TestWithParam<EditorLeft> {};

TEST_P(QuickNoteFromAnywhere, BringsTheEditorToTheFrontWithANoteOpenForWriting)
{
    if (!canRun(true))
        GTEST_SKIP() << "needs Xvfb, xdotool and openbox";
    LoopbackRoom room;
    LoopbackPairing pairing(room);
    ASSERT_TRUE(room.start());
    const QString server = room.serverUrl().toString();

    Person ana(QStringLiteral("Ana"), QStringLiteral("1400x1000x24"), true);
    ASSERT_TRUE(ana.display().hasWindowManager());
    ASSERT_TRUE(ana.launch({QStringLiteral("-serverURL"), server, LeftBoard::on(server).link}))
        << ana.transcript();
    ASSERT_TRUE(ana.openApp());
    // Welcomed by the board she joined: her name, Return, then "done" puts her on the board.
    ASSERT_TRUE(ana.waitFor(QStringLiteral("makeItYours"))) << ana.transcript();
    ASSERT_TRUE(ana.click(QStringLiteral("name"))) << ana.transcript();
    ASSERT_TRUE(ana.type(QStringLiteral("Ana")));
    ASSERT_TRUE(ana.waitForText(QStringLiteral("name"), QStringLiteral("Ana")));
    ASSERT_TRUE(ana.key(QStringLiteral("Return")));
    ASSERT_TRUE(ana.click(QStringLiteral("done"))) << ana.transcript();
    const xcb_window_t editor = ana.appWindow("quillet");
    ASSERT_NE(editor, 0u);

    const bool minimised = GetParam() == EditorLeft::minimised;
    if (minimised) {
        ASSERT_TRUE(ana.xdotool({QStringLiteral("windowminimize"), QString::number(editor)}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ana.isViewable(editor); }, 5000));
        EXPECT_EQ(ana.property(editor, "WM_STATE", ana.atom("WM_STATE")), 3u) << "iconic";
    } else {
        // The window manager's own close key.
        ASSERT_TRUE(ana.xdotool(
            {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(editor)}));
        ASSERT_TRUE(ana.key(QStringLiteral("alt+F4")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ana.isViewable(editor); }, 5000));
    }

    // Another program has the focus: a small window of its own.
    QProcess other;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), ana.display().name());
    other.setProcessEnvironment(environment);
    other.setStandardOutputFile(QProcess::nullDevice());
    other.start(QStringLiteral("xev"), {QStringLiteral("-geometry"), QStringLiteral("300x200+50+50")});
    ASSERT_TRUE(other.waitForStarted());
    const auto activeWindow = [&] { return ana.property(ana.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW); };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto active = activeWindow();
            return active && *active != 0 && *active != editor;
        },
        5000));
    ana.snapshot(minimised ? "before-shortcut-minimised" : "before-shortcut-closed", renders);

    ASSERT_TRUE(ana.key(QStringLiteral("ctrl+alt+n")));
    // A closed window's X window is gone (Qt destroys it on close): the
    // editor comes back in a new one. A minimised editor keeps its own.
    xcb_window_t shown = editor;
    if (!minimised) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                shown = ana.appWindow("quillet");
                return shown != 0 && shown != editor;
            },
            5000))
            << ana.transcript();
    }
    const bool active = QTest::qWaitFor([&] { return activeWindow() == shown; }, 5000);
    const QImage after =
        ana.snapshot(minimised ? "after-shortcut-minimised" : "after-shortcut-closed", renders);
    EXPECT_TRUE(active) << "the window manager made the editor the active window; active: "
                        << activeWindow().value_or(0) << "\n"
                        << ana.transcript();
    EXPECT_TRUE(ana.isViewable(shown));
    EXPECT_EQ(ana.property(shown, "WM_STATE", ana.atom("WM_STATE")), 1u) << "normal, not iconic";
    // A note open for writing, with the keyboard in the board window: the
    // web view draws in a window of its own laid into it, and the overlay
    // hands it its keys.
    EXPECT_TRUE(ana.waitFor(QStringLiteral("class:NoteComposerView")));
    EXPECT_TRUE(ana.waitFor(QStringLiteral("focus"), [](const QJsonObject &focus) {
        return focus.value(QStringLiteral("window")).toString() ==
                   QStringLiteral("quillet::EditorWindow quillet") &&
               focus.value(QStringLiteral("focus"))
                   .toString()
                   .startsWith(QStringLiteral("quillet::NoteEditingOverlay"));
    })) << QJsonDocument(ana.ask(QStringLiteral("focus"))).toJson().toStdString();
    // The web view joined the window it found: no new X window placed afresh.
    EXPECT_EQ(ana.appWindow("quillet"), shown) << "the board window was made again";
    ana.snapshot(minimised ? "note-open-minimised" : "note-open-closed", renders);
    EXPECT_FALSE(ana.session().transcript().contains("did not bring the board window"));

    other.terminate();
    other.waitForFinished(3000);
}

INSTANTIATE_TEST_SUITE_P(Desktop, QuickNoteFromAnywhere,
                         ::testing::Values(EditorLeft::minimised, EditorLeft::closed), [](const auto &info) {
                             return info.param == EditorLeft::minimised ? "Minimised" : "Closed";
                         });

// ---- the board window shows from its first frame ----

class BoardWindowOnScreen : public ::testing::TestWithParam<bool> {};

TEST_P(BoardWindowOnScreen, ShowsTheFirstRunCardNotBlack)
{
    const bool windowManager = GetParam();
    if (!canRun(windowManager))
        GTEST_SKIP() << "needs Xvfb, xdotool and openbox";
    Person ana(QStringLiteral("Ana"), QStringLiteral("1400x1000x24"), windowManager);
    ASSERT_EQ(ana.display().hasWindowManager(), windowManager);
    // A server that refuses at once keeps the first-run check short.
    ASSERT_TRUE(ana.launch({QStringLiteral("-serverURL"), QStringLiteral("http://127.0.0.1:9")}))
        << ana.transcript();
    ASSERT_TRUE(ana.openApp());
    ASSERT_TRUE(ana.waitFor(QStringLiteral("primary"))) << ana.transcript();
    const xcb_window_t window = ana.appWindow("quillet");
    ASSERT_NE(window, 0u);
    // The card's entrance has played: its button, drawn, holds still (the
    // backdrop around it may move).
    const auto button = ana.waitFor(QStringLiteral("primary"));
    ASSERT_TRUE(button) << ana.transcript();
    ASSERT_TRUE(ana.waitForSteadyScreen(rectOf(*button), 20'000, true)) << "the card's entrance has played";

    const QImage screen =
        ana.snapshot(windowManager ? "first-run-card-openbox" : "first-run-card-no-window-manager", renders);
    const QRect where = ana.screenRect(window).intersected(screen.rect());
    ASSERT_FALSE(where.isEmpty());
    const auto [black, colours] = blackShareAndColours(screen.copy(where));
    EXPECT_LT(black, 0.2) << "the screen shows the card, not a black window";
    EXPECT_GT(colours, 30);
}

INSTANTIATE_TEST_SUITE_P(Desktop, BoardWindowOnScreen, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Openbox" : "NoWindowManager"; });

// ---- a scaled HiDPI screen ----

TEST(EditorOnAScaledScreen, FitsTheScreenAtScaleTwo)
{
    if (!canRun(true))
        GTEST_SKIP() << "needs Xvfb, xdotool and openbox";
    Person ana(QStringLiteral("Ana"), QStringLiteral("2560x1440x24"), true);
    ASSERT_TRUE(ana.launch({QStringLiteral("-serverURL"), QStringLiteral("http://127.0.0.1:9")},
                           {{QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2")}}))
        << ana.transcript();
    ASSERT_TRUE(ana.openApp());
    ASSERT_TRUE(ana.waitFor(QStringLiteral("primary"))) << ana.transcript();
    const xcb_window_t window = ana.appWindow("quillet");
    ASSERT_NE(window, 0u);
    const QRect screen(0, 0, 2560, 1440);
    // Fitted once the manager has framed it, however long that takes.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QRect placed = ana.screenRect(window);
            return screen.contains(placed) && placed.top() >= 1;
        },
        10'000));
    ana.snapshot("scale-2-board-window", renders);

    const QRect client = ana.screenRect(window);
    EXPECT_TRUE(screen.contains(client)) << "the window in device pixels: " << client.x() << "," << client.y()
                                         << " " << client.width() << "×" << client.height();
    // The frame too: the window manager's title bar stays on the screen.
    const auto frame = ana.xdotoolOutput({QStringLiteral("getwindowgeometry"), QString::number(window)});
    EXPECT_GE(client.top(), 1) << "room above the window for its title bar\n" << frame.toStdString();
}

// The frame a window manager has put round `window`: its left, right, top
// and bottom widths, in device pixels; none while no manager has framed it.
std::optional<QMargins> frameExtents(Person &person, xcb_window_t window)
{
    auto *reply = xcb_get_property_reply(
        person.x(),
        xcb_get_property(person.x(), 0, window, person.atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4),
        nullptr);
    std::optional<QMargins> extents;
    if (reply && xcb_get_property_value_length(reply) >= 16) {
        const auto *value = static_cast<const quint32 *>(xcb_get_property_value(reply));
        extents = QMargins(int(value[0]), int(value[2]), int(value[1]), int(value[3]));
    }
    std::free(reply);
    return extents;
}

// On a busy machine the window manager takes the board window late, long
// after it showed: once the frame is there, the window and its frame are
// made to fit the scaled screen, however late that is.
TEST(EditorOnAScaledScreen, EndsInsideTheScreenWhenABusyManagerFramesItLate)
{
    if (!canRun(true))
        GTEST_SKIP() << "needs Xvfb, xdotool and openbox";
    Person ana(QStringLiteral("Ana"), QStringLiteral("2560x1440x24"), false);
    const LoadedMachine busy{2};
    ASSERT_TRUE(ana.launch({QStringLiteral("-serverURL"), QStringLiteral("http://127.0.0.1:9")},
                           {{QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2")}}))
        << ana.transcript();
    ASSERT_TRUE(ana.openApp());
    ASSERT_TRUE(ana.waitFor(QStringLiteral("primary"), {}, 90'000)) << ana.transcript();
    const xcb_window_t window = ana.appWindow("quillet");
    ASSERT_NE(window, 0u);
    // The manager comes to the window only once it is on the screen and the
    // app has taken in its being shown, as a busy one does.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ana.isViewable(window); }, 20'000));
    ASSERT_TRUE(ana.caughtUp());
    ASSERT_TRUE(ana.startWindowManager());

    const QRect screen(0, 0, 2560, 1440);
    const auto framed = [&] {
        const auto extents = frameExtents(ana, window);
        return extents ? std::optional<QRect>(ana.screenRect(window).marginsAdded(*extents)) : std::nullopt;
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto frame = framed();
            return frame && !frame->isEmpty() && screen.contains(*frame);
        },
        20'000))
        << "the window with its frame, in device pixels: "
        << (framed() ? QStringLiteral("%1,%2 %3×%4")
                           .arg(framed()->x())
                           .arg(framed()->y())
                           .arg(framed()->width())
                           .arg(framed()->height())
                           .toStdString()
                     : std::string("not framed"));
    ana.snapshot("scale-2-framed-late", renders);
}

// ---- a desktop without a tray ----

TEST(DesktopWithoutATray, OpensTheBoardWindowAndShowsTheHeartOnceATrayComes)
{
    if (!canRun(false))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    Person ana(QStringLiteral("Ana"));
    ASSERT_TRUE(ana.launch({QStringLiteral("-serverURL"), QStringLiteral("http://127.0.0.1:9")}, {}, true))
        << ana.transcript();
    EXPECT_TRUE(ana.session().waitFor("log:", "no system tray on this desktop: opening the board window"))
        << ana.transcript();
    EXPECT_TRUE(ana.waitFor(QStringLiteral("primary"))) << "the first-run card, without asking";
    ASSERT_TRUE(QTest::qWaitFor([&] { return ana.appWindow("quillet") != 0; }, 5000));
    ana.snapshot("no-tray-at-launch", renders);

    // A tray host comes up later: the heart registers with it.
    ana.session().send("tray");
    EXPECT_TRUE(ana.session().waitFor("item:")) << ana.transcript();
    EXPECT_TRUE(ana.session().waitFor("log:", "a system tray appeared"));
    ana.session().send("menu");
    const auto menu = ana.session().waitFor("menu:");
    ASSERT_TRUE(menu) << ana.transcript();
    EXPECT_TRUE(menu->contains("Open Board"));
}

TEST(DesktopWithATray, LeavesTheBoardWindowToTheHeart)
{
    if (!canRun(false))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    Person ana(QStringLiteral("Ana"));
    ASSERT_TRUE(ana.launch({QStringLiteral("-serverURL"), QStringLiteral("http://127.0.0.1:9")}))
        << ana.transcript();
    ASSERT_TRUE(ana.session().waitFor("item:")) << ana.transcript();
    ASSERT_TRUE(ana.session().waitFor("log:", "desktop window: first frame"));
    quillet::test::runToSeeNothingMoreComes(1000); // a board window would be shown by now
    EXPECT_EQ(ana.appWindow("quillet"), 0u);
    EXPECT_FALSE(ana.session().transcript().contains("no system tray"));
}

} // namespace
