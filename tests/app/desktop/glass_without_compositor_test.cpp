// The tray heart and the tray menu on a real X display without a compositing
// manager (bare Xvfb, as under openbox or i3), in an XEmbed tray that asks
// for icons with an alpha channel: what the screen shows has no black where
// the pictures are clear.
// A compositing manager is stood in for by a second X client owning the
// selection _NET_WM_CM_S0, as a compositor does: then the heart keeps its
// clear pixels.
#include "app/menus/menu_bar_label.h"
#include "app/shell/compositing_manager.h"
#include "app/shell/menu_bar_extra.h"
#include "app/shell/x11_desktop_hints.h"

#include "support/event_loop.h"
#include "support/render_folder.h"
#include "support/widget_waits.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace quillet;
using namespace quillet::test;

namespace {

QString renderDir()
{
    return renderFolder(QStringLiteral("glass-renders"));
}

// A stand-in compositing manager: another X client that owns _NET_WM_CM_S0
// through a window of its own, for as long as it lives.
class StandInCompositor {
public:
    StandInCompositor() : m_x(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data;
        m_window = xcb_generate_id(m_x);
        xcb_create_window(m_x, XCB_COPY_FROM_PARENT, m_window, screen->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const char *name = "_NET_WM_CM_S0";
        auto *reply =
            xcb_intern_atom_reply(m_x, xcb_intern_atom(m_x, 0, uint16_t(std::strlen(name)), name), nullptr);
        xcb_set_selection_owner(m_x, m_window, reply->atom, XCB_CURRENT_TIME);
        std::free(reply);
        xcb_flush(m_x);
    }
    ~StandInCompositor() { xcb_disconnect(m_x); } // the selection goes with the client
    StandInCompositor(const StandInCompositor &) = delete;
    StandInCompositor &operator=(const StandInCompositor &) = delete;

private:
    xcb_connection_t *m_x;
    xcb_window_t m_window = 0;
};

// A stand-in XEmbed tray whose icons are to be drawn with an alpha channel,
// as trays announce through _NET_SYSTEM_TRAY_VISUAL (a 32-bit visual): it
// owns _NET_SYSTEM_TRAY_S0 and tells the root window so, as a tray does. It
// leaves docked icons where they are, mapped on the screen.
class StandInArgbTray {
public:
    StandInArgbTray() : m_x(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data;
        xcb_visualid_t argb = 0;
        for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem && !argb;
             xcb_depth_next(&depths)) {
            if (depths.data->depth != 32)
                continue;
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                 xcb_visualtype_next(&visuals))
                if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                    argb = visuals.data->visual_id;
                    break;
                }
        }
        m_window = xcb_generate_id(m_x);
        xcb_create_window(m_x, XCB_COPY_FROM_PARENT, m_window, screen->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t visual = intern("_NET_SYSTEM_TRAY_VISUAL");
        xcb_change_property(m_x, XCB_PROP_MODE_REPLACE, m_window, visual, XCB_ATOM_VISUALID, 32, 1, &argb);
        const xcb_atom_t selection = intern("_NET_SYSTEM_TRAY_S0");
        xcb_set_selection_owner(m_x, m_window, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = screen->root;
        manager.type = intern("MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection;
        manager.data.data32[2] = m_window;
        xcb_send_event(m_x, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&manager));
        xcb_flush(m_x);
        hasArgbVisual = argb != 0;
        m_opcode = intern("_NET_SYSTEM_TRAY_OPCODE");
    }
    ~StandInArgbTray() { xcb_disconnect(m_x); }

    // Takes the dock requests that came in: each icon is put at (100, 100)
    // and mapped, as an embedding tray maps what it embeds.
    void pump()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_x)) {
            const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->type == m_opcode &&
                message->data.data32[1] == 0) {
                const xcb_window_t icon = message->data.data32[2];
                const uint32_t at[] = {100, 100};
                xcb_configure_window(m_x, icon, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
                xcb_map_window(m_x, icon);
                xcb_flush(m_x);
            }
            std::free(event);
        }
    }
    StandInArgbTray(const StandInArgbTray &) = delete;
    StandInArgbTray &operator=(const StandInArgbTray &) = delete;

    bool hasArgbVisual = false;

private:
    xcb_atom_t intern(const char *name)
    {
        auto *reply =
            xcb_intern_atom_reply(m_x, xcb_intern_atom(m_x, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    xcb_connection_t *m_x;
    xcb_window_t m_window = 0;
    xcb_atom_t m_opcode = 0;
};

// What the screen shows in `area` (root coordinates): without a compositing
// manager, a translucent window's clear pixels are black here.
QImage onScreen(const QRect &area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

double blackShare(const QImage &image)
{
    qint64 black = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            black += qRed(p) < 24 && qGreen(p) < 24 && qBlue(p) < 24;
        }
    return image.isNull() ? 1.0 : double(black) / double(image.width() * image.height());
}

QWidget *trayIconWindow()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->objectName() == QLatin1String("QSystemTrayIconSys") && top->isVisible())
            return top;
    return nullptr;
}

class GlassWithoutCompositor : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!X11DesktopHints::connection())
            GTEST_SKIP() << "needs an X display";
        // (a stand-in of an earlier test may take a moment to be gone)
        ASSERT_TRUE(runUntil([] { return !CompositingManager::shared().isRunning(); }, 2000))
            << "the display already has a compositor";
    }
};

} // namespace

TEST_F(GlassWithoutCompositor, TheSelectionIsFollowedAsACompositorComesAndGoes)
{
    CompositingManager &manager = CompositingManager::shared();
    QList<bool> heard;
    QObject listening;
    QObject::connect(&manager, &CompositingManager::runningChanged, &listening,
                     [&](bool running) { heard << running; });
    {
        StandInCompositor compositor;
        EXPECT_TRUE(runUntil([&] { return manager.isRunning(); }, 3000)) << "a compositor took the selection";
    }
    EXPECT_TRUE(runUntil([&] { return !manager.isRunning(); }, 3000)) << "its client went away";
    EXPECT_EQ(heard, QList<bool>({true, false}));
}

TEST_F(GlassWithoutCompositor, TheTrayHeartShowsNoBlackAndKeepsItsClearPixelsUnderACompositor)
{
    StandInArgbTray tray;
    ASSERT_TRUE(tray.hasArgbVisual) << "the display has no 32-bit visual";
    ASSERT_TRUE(runUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 3000));
    MenuBarExtra extra;
    extra.setIcon(MenuBarLabel::iconNamed(QStringLiteral("heart")));
    QWidget *icon = nullptr;
    const auto docked = [&] {
        tray.pump();
        icon = trayIconWindow();
        if (!icon)
            return false;
        xcb_connection_t *x = X11DesktopHints::connection();
        auto *attributes =
            xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, icon->winId()), nullptr);
        const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return mapped;
    };
    ASSERT_TRUE(runUntil(docked, 5000)) << "the heart is docked and shown";
    ASSERT_TRUE(icon->testAttribute(Qt::WA_TranslucentBackground)) << "the tray asked for icons with alpha";
    // (Qt may make the tray's window again as it docks; the stand-in maps
    // the new one, which then draws)
    const auto dockedAndDrawn = [&] { return docked() && runUntilRepainted(*icon, 500) && docked(); };
    ASSERT_TRUE(runUntil(dockedAndDrawn, 5000));
    const QRect area(icon->mapToGlobal(QPoint(0, 0)), icon->size());
    const QImage shown = onScreen(area);
    shown.save(QDir(renderDir()).filePath(QStringLiteral("tray-heart-no-compositor.png")));
    EXPECT_LT(blackShare(shown), 0.02) << "the heart's clear pixels show black";

    // Its menu, opened from the heart as a right click does.
    QMenu menu;
    for (const char *title : {"Not on a board yet", "Open Board", "Quick Note", "Show Board on Desktop"})
        menu.addAction(QString::fromUtf8(title));
    extra.setMenu(&menu);
    QTest::mousePress(icon, Qt::RightButton, {}, QPoint(10, 10));
    ASSERT_TRUE(runUntil([&] { return menu.isVisible(); }, 3000)) << "the heart's menu opens";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    ASSERT_TRUE(runUntilRepainted(menu));
    const QImage opened = onScreen(menu.geometry());
    opened.save(QDir(renderDir()).filePath(QStringLiteral("tray-menu-from-heart-no-compositor.png")));
    EXPECT_LT(blackShare(opened), 0.02) << "the menu shows black";
    menu.hide();
    QTest::mouseRelease(icon, Qt::RightButton, {}, QPoint(10, 10));

    // Where a compositor runs, the heart is drawn clear around it again.
    StandInCompositor compositor;
    ASSERT_TRUE(runUntil([] { return CompositingManager::shared().isRunning(); }, 3000));
    // The heart follows: drawn clear around it once it is.
    const auto clearCorner = [&] {
        icon = trayIconWindow();
        return icon && qAlpha(icon->grab().toImage().convertToFormat(QImage::Format_ARGB32).pixel(0, 0)) == 0;
    };
    EXPECT_TRUE(runUntil(clearCorner, 3000));
    ASSERT_TRUE(icon);
    const QImage own = icon->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    own.save(QDir(renderDir()).filePath(QStringLiteral("tray-heart-compositor.png")));
    EXPECT_EQ(qAlpha(own.pixel(0, 0)), 0) << "the corner is clear under a compositor";
}

TEST_F(GlassWithoutCompositor, TheTrayMenuShowsNoBlack)
{
    QMenu menu;
    for (const char *title : {"Not on a board yet", "Open Board", "Quick Note", "Show Board on Desktop"})
        menu.addAction(QString::fromUtf8(title));
    menu.popup(QPoint(200, 200));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    ASSERT_TRUE(runUntilRepainted(menu));
    const QImage shown = onScreen(menu.geometry());
    shown.save(QDir(renderDir()).filePath(QStringLiteral("tray-menu-no-compositor.png")));
    EXPECT_LT(blackShare(shown), 0.02) << "the menu shows black";
    menu.hide();
}
