// The tray heart and the tray menu on a real X display without a compositing
// manager (bare Xvfb, as under openbox or i3), in a real XEmbed tray
// (trayer): what the screen shows has no black where the pictures are clear.
// A compositing manager is stood in for by a second X client owning the
// selection _NET_WM_CM_S0, as a compositor does: then the heart keeps its
// clear pixels.
#include "app/menus/menu_bar_label.h"
#include "app/shell/compositing_manager.h"
#include "app/shell/menu_bar_extra.h"
#include "app/shell/x11_desktop_hints.h"

#include "support/event_loop.h"
#include "support/render_folder.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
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
        ASSERT_FALSE(CompositingManager::shared().isRunning()) << "the display already has a compositor";
    }
    void TearDown() override
    {
        if (m_tray.state() != QProcess::NotRunning) {
            m_tray.terminate();
            m_tray.waitForFinished(3000);
        }
    }

    // Brings up an XEmbed tray (trayer) and waits until it owns the tray selection.
    bool startTray()
    {
        const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
        if (trayer.isEmpty())
            return false;
        m_tray.start(trayer, {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                              QStringLiteral("right"), QStringLiteral("--height"), QStringLiteral("24"),
                              QStringLiteral("--SetDockType"), QStringLiteral("true")});
        return m_tray.waitForStarted(5000) && runUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 5000);
    }

    QProcess m_tray;
};

} // namespace

TEST_F(GlassWithoutCompositor, TheSelectionIsFollowedAsACompositorComesAndGoes)
{
    CompositingManager &manager = CompositingManager::shared();
    QList<bool> heard;
    QObject::connect(&manager, &CompositingManager::runningChanged, [&](bool running) { heard << running; });
    {
        StandInCompositor compositor;
        EXPECT_TRUE(runUntil([&] { return manager.isRunning(); }, 3000)) << "a compositor took the selection";
    }
    EXPECT_TRUE(runUntil([&] { return !manager.isRunning(); }, 3000)) << "its client went away";
    EXPECT_EQ(heard, QList<bool>({true, false}));
}

TEST_F(GlassWithoutCompositor, TheTrayHeartShowsNoBlackAndKeepsItsClearPixelsUnderACompositor)
{
    ASSERT_TRUE(startTray()) << "an XEmbed tray (trayer) is needed; scripts/setup installs it";
    MenuBarExtra extra;
    extra.setIcon(MenuBarLabel::iconNamed(QStringLiteral("heart")));
    QWidget *icon = nullptr;
    ASSERT_TRUE(runUntil([&] { return (icon = trayIconWindow()) && extra.trayIcon()->geometry().isValid(); }, 5000))
        << "the heart is docked in the tray";
    runFor(300);
    const QRect area = extra.trayIcon()->geometry();
    const QImage shown = onScreen(area);
    shown.save(QDir(renderDir()).filePath(QStringLiteral("tray-heart-no-compositor.png")));
    EXPECT_LT(blackShare(shown), 0.02) << "the heart's clear pixels show black";

    // Where a compositor runs, the heart is drawn clear around it again.
    StandInCompositor compositor;
    ASSERT_TRUE(runUntil([] { return CompositingManager::shared().isRunning(); }, 3000));
    runFor(200);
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
    runFor(300);
    const QImage shown = onScreen(menu.geometry());
    shown.save(QDir(renderDir()).filePath(QStringLiteral("tray-menu-no-compositor.png")));
    EXPECT_LT(blackShare(shown), 0.02) << "the menu shows black";
    menu.hide();
}
