#include "app_session.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>

using namespace quillet;
using namespace quillet::test;

namespace {

TEST(AppSmoke, ShowsTheStarterBoardAnswersALinkAndQuitsFromTheTray)
{
    if (!X11DesktopHints::connection())
        GTEST_SKIP() << "needs an X display";
    AppSession session;
    // A server that refuses at once keeps the first-run check short.
    session.start({"-serverURL", "http://127.0.0.1:9"});
    const auto pid = session.waitFor("pid:");
    ASSERT_TRUE(pid) << session.transcript().toStdString();
    ASSERT_TRUE(session.waitFor("log:", "desktop window: first frame")) << session.transcript().toStdString();
    ASSERT_TRUE(session.waitFor("item:")) << "the tray icon registers\n"
                                          << session.transcript().toStdString();

    // One desktop window per screen, showing the board: not one flat colour.
    QList<xcb_window_t> windows;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !(windows = desktopWindowsOf(pid->toLongLong())).isEmpty(); }, 5000));
    EXPECT_EQ(windows.size(), QGuiApplication::screens().size());
    // The board's first pictures load after the first frame; on a busy
    // machine that can take a few seconds.
    QImage shot;
    QSet<QRgb> colours;
    const bool drawn = QTest::qWaitFor(
        [&] {
            shot = grab(windows.first());
            colours.clear();
            for (int y = 0; y < shot.height(); y += 8)
                for (int x = 0; x < shot.width(); x += 8)
                    colours.insert(shot.pixel(x, y) & 0xffffff);
            return colours.size() > 50;
        },
        10000);
    ASSERT_FALSE(shot.isNull());
    const QDir out(QDir::current().filePath("shell-renders"));
    QDir().mkpath(out.path());
    shot.save(out.filePath("desktop_window_starter_board.png"));
    EXPECT_TRUE(drawn) << colours.size() << " colours: the board is drawn, not a blank window";

    // A later launch hands its link over and opens no windows of its own.
    EXPECT_EQ(session.launchAgain({"plimsy://note?text=hello"}), 0);
    EXPECT_TRUE(session.waitFor("log:", "opening a link: plimsy://note"))
        << session.transcript().toStdString();
    EXPECT_EQ(desktopWindowsOf(pid->toLongLong()).size(), windows.size());

    session.send("menu");
    const auto menu = session.waitFor("menu:");
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->contains("Quit quillet")) << menu->toStdString();
    EXPECT_FALSE(menu->contains("Check for Updates")) << "no update feed is set: the updater does not run";
    session.send("click Quit quillet");
    const auto status = session.waitFor("exit:");
    ASSERT_TRUE(status) << session.transcript().toStdString();
    EXPECT_EQ(*status, "0");
}

// A tray host shows the menu as it was when it drew it: a Quit clicked there
// after the menu changed (a row came or went, a check mark turned) still
// ends the app.
TEST(AppSmoke, QuitClickedInAMenuDrawnBeforeItChangedEndsTheApp)
{
    if (!X11DesktopHints::connection())
        GTEST_SKIP() << "needs an X display";
    AppSession session;
    session.start({"-serverURL", "http://127.0.0.1:9"});
    ASSERT_TRUE(session.waitFor("item:")) << session.transcript().toStdString();
    ASSERT_TRUE(session.request("hold Quit quillet", "held:")) << session.transcript().toStdString();

    // The menu changes under the host's picture of it.
    ASSERT_TRUE(session.request("click Show Board on Desktop", "clicked:")) << session.transcript().toStdString();
    QDeadlineTimer deadline(10'000);
    std::optional<QString> mark;
    while ((mark = session.request("checked Show Board on Desktop", "checked:")) &&
           !mark->startsWith(u'0') && !deadline.hasExpired())
        keepPace(50); // the poll's pace
    ASSERT_TRUE(mark && mark->startsWith(u'0')) << session.transcript().toStdString();

    ASSERT_TRUE(session.request("press", "pressed:")) << session.transcript().toStdString();
    const auto status = session.waitFor("exit:");
    ASSERT_TRUE(status) << "the app went on after Quit\n" << session.transcript().toStdString();
    EXPECT_EQ(*status, "0");
}

} // namespace
