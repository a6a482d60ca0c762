/*
 * Runs the desktop windows against a live X display and judges them by what the X server reports
 * as well as by what Qt says. Each of the three window tests builds its own controller from the
 * fixture's builder, switches it on, then disturbs it: off and on again, a monitor split by
 * xrandr, or a wake signal sent over D-Bus. Mapping, screen changes and bus signals arrive through
 * the event loop, so checks on them wait with a timeout. A missing display or session bus, or a
 * server that doesn't report monitors as screens, skips a test instead of failing it.
 */
#include "app/shell/desktop_board_window.h"
#include "app/shell/sleep_watcher.h"
#include "app/shell/wallpaper_controller.h"
#include "app/shell/x11_desktop_hints.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>

using namespace quillet;

namespace {

xcb_atom_t atom(const char *name)
{
    xcb_connection_t *x = X11DesktopHints::connection();
    // The 0 means "create it if missing", so an unknown name still yields an atom; XCB_ATOM_NONE
    // comes back only when there is no reply.
    auto *reply = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

// The atoms under `property` of `window`, read back from the X server.
QList<xcb_atom_t> atomsOf(WId window, const char *property)
{
    xcb_connection_t *x = X11DesktopHints::connection();
    // The length counts 32-bit units, so at most 64 atoms are read. A property that is unset or of
    // another type gives an empty list.
    auto *reply = xcb_get_property_reply(
        x, xcb_get_property(x, 0, xcb_window_t(window), atom(property), XCB_ATOM_ATOM, 0, 64), nullptr);
    QList<xcb_atom_t> atoms;
    if (reply) {
        const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        // The value length is in bytes: three atoms are 12 bytes, hence 3 entries.
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            atoms.append(values[i]);
        std::free(reply);
    }
    return atoms;
}

// How many rectangles make the window's input shape (0: clicks go through).
int inputRectangles(WId window)
{
    xcb_connection_t *x = X11DesktopHints::connection();
    auto *reply = xcb_shape_get_rectangles_reply(
        x, xcb_shape_get_rectangles(x, xcb_window_t(window), XCB_SHAPE_SK_INPUT), nullptr);
    // -1 keeps a failed request apart from an empty shape, which the tests expect as 0.
    const int count = reply ? reply->rectangles_len : -1;
    std::free(reply);
    return count;
}

bool isMapped(WId window)
{
    xcb_connection_t *x = X11DesktopHints::connection();
    auto *reply =
        xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, xcb_window_t(window)), nullptr);
    // Viewable means the ancestors are mapped too. A destroyed window gives no reply and so counts
    // as not mapped.
    const bool mapped = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return mapped;
}

int xrandr(const QStringList &arguments)
{
    // Blocks until xrandr exits, so Qt handles the screen change only once the test waits
    // afterwards. A program that can't start gives a negative result, not 0.
    return QProcess::execute(QStringLiteral("xrandr"), arguments);
}

class DesktopWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!X11DesktopHints::connection())
            GTEST_SKIP() << "needs an X display";
    }

    // Counts the roots built and numbers their names; each test has a fresh fixture, so the first
    // is "root1".
    int built = 0;
    WallpaperController::RootBuilder builder = [this](QScreen *) {
        ++built;
        auto *root = new QWidget;
        root->setObjectName(QStringLiteral("root%1").arg(built));
        return root;
    };
};

TEST_F(DesktopWindows, OneDesktopTypeClickThroughWindowPerScreen)
{
    // Declared before the controller, whose callback holds a reference to it, so it outlives the
    // controller.
    QList<QWidget *> refreshed;
    WallpaperController controller(builder, nullptr,
                                   [&](QWidget *root, QScreen *) { refreshed.append(root); });
    controller.setEnabled(true);
    ASSERT_EQ(controller.windowCount(), QGuiApplication::screens().size());
    QScreen *screen = QGuiApplication::primaryScreen();
    DesktopBoardWindow *window = controller.window(*Display::id(screen));
    ASSERT_NE(window, nullptr);

    // Kept as a plain id so the X server can still be asked about it once the window is gone.
    const WId id = window->winId();
    EXPECT_TRUE(QTest::qWaitFor([&] { return isMapped(id); }, 5000));
    EXPECT_EQ(atomsOf(id, "_NET_WM_WINDOW_TYPE"), QList<xcb_atom_t>{atom("_NET_WM_WINDOW_TYPE_DESKTOP")});
    const auto states = atomsOf(id, "_NET_WM_STATE");
    EXPECT_TRUE(states.contains(atom("_NET_WM_STATE_BELOW")));
    EXPECT_TRUE(states.contains(atom("_NET_WM_STATE_STICKY")));
    EXPECT_TRUE(states.contains(atom("_NET_WM_STATE_SKIP_TASKBAR")));
    EXPECT_EQ(inputRectangles(id), 0) << "every click goes through to the desktop";
    EXPECT_EQ(window->geometry(), screen->geometry());
    EXPECT_EQ(window->rootWidget()->objectName(), "root1");
    EXPECT_EQ(window->rootWidget()->geometry(), window->rect());

    // Switching on again changes nothing; refresh updates each root in place.
    controller.setEnabled(true);
    controller.refresh();
    EXPECT_EQ(controller.window(*Display::id(screen)), window);
    // Equal counts show that the second setEnabled(true) built no further roots.
    EXPECT_EQ(built, controller.windowCount());
    EXPECT_EQ(refreshed.size(), controller.windowCount());
    EXPECT_TRUE(refreshed.contains(window->rootWidget()));

    // Off: every window goes; on again: new windows with new roots.
    controller.setEnabled(false);
    EXPECT_EQ(controller.windowCount(), 0);
    EXPECT_FALSE(isMapped(id));
    controller.refresh();
    EXPECT_EQ(controller.windowCount(), 0);
    EXPECT_EQ(refreshed.size(), built) << "nothing to refresh while off";
    controller.setEnabled(true);
    // With one screen, built has gone from 1 to 2, so a new root reads "root2" where a reused one
    // would read "root1".
    EXPECT_EQ(controller.window(*Display::id(screen))->rootWidget()->objectName(),
              QStringLiteral("root%1").arg(built));
}

TEST_F(DesktopWindows, FollowScreensAddedResizedAndRemoved)
{
    // Split the virtual display into two monitors, then join them again.
    WallpaperController controller(builder);
    controller.setEnabled(true);
    const int before = controller.windowCount();
    const QStringList idsBefore = controller.displayIDs();

    QSignalSpy added(qGuiApp, &QGuiApplication::screenAdded);
    // However the test ends, the display is split no more.
    const auto joinAgain = qScopeGuard([] { xrandr({"--delmonitor", "QUILLET-RIGHT"}); });
    // Width/mm x height/mm + x + y: 960 by 1080 pixels starting at x 960, the QRect expected
    // below. "none" ties the monitor to no output.
    ASSERT_EQ(xrandr({"--setmonitor", "QUILLET-RIGHT", "960/254x1080/286+960+0", "none"}), 0);
    const bool sawScreen = added.wait(3000);
    if (!sawScreen)
        GTEST_SKIP() << "this X server does not report monitors as screens";
    // The window may come after the screen signal and get its place later still, so null and a
    // wrong geometry both mean "keep waiting".
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const DesktopBoardWindow *placed = controller.window("QUILLET-RIGHT");
            return placed && placed->geometry() == QRect(960, 0, 960, 1080);
        },
        5000));
    EXPECT_EQ(controller.windowCount(), QGuiApplication::screens().size());
    EXPECT_TRUE(controller.displayIDs().contains("QUILLET-RIGHT"));
    DesktopBoardWindow *right = controller.window("QUILLET-RIGHT");
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right->geometry(), QRect(960, 0, 960, 1080));
    EXPECT_EQ(atomsOf(right->winId(), "_NET_WM_WINDOW_TYPE"),
              QList<xcb_atom_t>{atom("_NET_WM_WINDOW_TYPE_DESKTOP")});

    QSignalSpy removed(qGuiApp, &QGuiApplication::screenRemoved);
    ASSERT_EQ(xrandr({"--delmonitor", "QUILLET-RIGHT"}), 0);
    // wait() sees only a further signal, so one that has already arrived is looked for first.
    EXPECT_TRUE(removed.count() > 0 || removed.wait(3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.windowCount() == before; }, 5000));
    EXPECT_EQ(controller.displayIDs(), idsBefore);
}

TEST_F(DesktopWindows, WakingFromSleepReassertsTheWindows)
{
    // logind speaks on the system bus; handing the watcher the session bus lets the test send the
    // signal itself.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "needs a session bus";
    SleepWatcher sleep(bus);
    ASSERT_TRUE(sleep.isListening());
    WallpaperController controller(builder, &sleep);
    controller.setEnabled(true);
    DesktopBoardWindow *window = controller.window(*Display::id(QGuiApplication::primaryScreen()));
    ASSERT_NE(window, nullptr);
    // Hidden and misplaced by hand, so waking has to restore both visibility and geometry.
    window->hide();
    window->setGeometry(10, 10, 100, 100);

    QSignalSpy woke(&sleep, &SleepWatcher::didWake);
    auto signal = [&](bool sleeping) {
        QDBusMessage message = QDBusMessage::createSignal(
            "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        message << sleeping;
        bus.send(message);
    };
    // Messages from one sender keep their order, so once the wake is seen the sleep signal has
    // been handled too, and a count of 1 proves it raised nothing.
    signal(true);
    signal(false);
    ASSERT_TRUE(woke.wait(3000));
    EXPECT_EQ(woke.count(), 1) << "going to sleep is not waking";
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 5000));
    EXPECT_EQ(window->geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_EQ(controller.windowCount(), QGuiApplication::screens().size()) << "no new windows on waking";
}

TEST(SleepWatcher, StaysQuietWithoutABus)
{
    // No connection was registered under this name, so the object is a disconnected one.
    SleepWatcher watcher(QDBusConnection(QStringLiteral("not-connected")));
    EXPECT_FALSE(watcher.isListening());
}

} // namespace
