// What a screenshot of the desktop shows, as the X11 screenshot and
// screen-sharing tools take it (the root window's image), against what the
// screen shows (the X server's frame buffer, as a monitor is fed): the real
// app under openbox with the heart in an XEmbed tray (trayer) and no
// compositing manager, joined to a board on the loopback room, its board
// window open, then the heart's menu open.
#include "left_board.h"
#include "own_desk.h"

#include "support/loopback_pairing.h"
#include "support/loopback_room.h"

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

const QString renders = QStringLiteral("screen-capture");

// The share of `area`'s pixels where the root's image shows other colours
// than the screen did, either just before or just after it was taken (the
// curtains may breathe in between). The screen's pointer is drawn into the
// frame buffer but not into the root's image: it is kept away from `area`.
double unlikeShare(const QImage &before, const QImage &root, const QImage &after, const QRect &area)
{
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
               std::abs(qBlue(a) - qBlue(b)) <= 2;
    };
    const QRect inside = area.intersected(root.rect());
    if (inside.isEmpty() || before.size() != root.size() || after.size() != root.size())
        return 1;
    qint64 unlike = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb shot = root.pixel(x, y);
            unlike += !near(shot, before.pixel(x, y)) && !near(shot, after.pixel(x, y));
        }
    return double(unlike) / double(inside.width() * inside.height());
}

// How a screenshot tool reads the root window: by asking the server for the
// root's image (as screen-sharing tools do), or through `xwd`, which reads
// each window with its own colour map.
enum class RootReader { getImage, xwd };

class ScreenCapture : public ::testing::TestWithParam<RootReader> {
protected:
    void SetUp() override
    {
        for (const char *program : {"Xvfb", "xdotool", "openbox", "trayer", "xwd"})
            if (!isAvailable(QString::fromLatin1(program)))
                GTEST_SKIP() << "needs Xvfb, xdotool, openbox, trayer and xwd";
        ASSERT_TRUE(room.start());
        ASSERT_FALSE(mira.display().name().isEmpty());
        // An XEmbed tray along the top of the screen, as a panel holds it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), mira.display().name());
        tray.setProcessEnvironment(environment);
        tray.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tray.start(QStringLiteral("trayer"),
                   {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                    QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                    QStringLiteral("--height"), QStringLiteral("24")});
        ASSERT_TRUE(tray.waitForStarted(5000));
    }
    void TearDown() override
    {
        if (tray.state() != QProcess::NotRunning) {
            tray.terminate();
            if (!tray.waitForFinished(5000))
                tray.kill();
        }
    }

    // Reads the screen, the root's image and the screen again, saves them for
    // a look, and says how much of `area` the root's image shows otherwise.
    double unlike(const QRect &area, const QString &name)
    {
        const QImage before = mira.framebuffer();
        const QImage root = GetParam() == RootReader::xwd ? mira.screenThroughXwd() : mira.screen();
        const QImage after = mira.framebuffer();
        const QString prefix = readerName() + QLatin1Char('-') + name;
        before.copy(area).save(QDir(renderFolder(renders)).filePath(prefix + QStringLiteral("-screen.png")));
        root.copy(area).save(QDir(renderFolder(renders)).filePath(prefix + QStringLiteral("-root-image.png")));
        return unlikeShare(before, root, after, area);
    }
    QString readerName() const
    {
        return GetParam() == RootReader::xwd ? QStringLiteral("xwd") : QStringLiteral("get-image");
    }

    LoopbackRoom room;
    LoopbackPairing pairing{room};
    Person mira{QStringLiteral("Mira"), QStringLiteral("1400x1000x24"), true};
    QProcess tray;
};

TEST_P(ScreenCapture, TheRootImageShowsTheBoardWindowTheHeartAndItsMenuAsTheScreenDoes)
{
    const QString server = room.serverUrl().toString();
    const LeftBoard left = LeftBoard::on(server);
    // No StatusNotifierItem host: the heart goes into the XEmbed tray.
    ASSERT_TRUE(mira.launch({QStringLiteral("-serverURL"), server, left.link}, {}, true))
        << mira.transcript();
    ASSERT_TRUE(mira.openApp());
    ASSERT_TRUE(mira.makeItYours(QStringLiteral("Mira"))) << mira.transcript();
    ASSERT_TRUE(mira.waitFor(QStringLiteral("class:SendSeal"))) << mira.transcript();
    const xcb_window_t editor = mira.appWindow("quillet");
    ASSERT_NE(editor, 0u);
    const auto heart = mira.waitFor(QStringLiteral("class:QSystemTrayIconSys"));
    ASSERT_TRUE(heart) << "the heart is in the tray\n" << mira.transcript();
    ASSERT_TRUE(mira.xdotool({QStringLiteral("mousemove"), QStringLiteral("2"), QStringLiteral("990")}));
    ASSERT_TRUE(mira.waitForStill()) << "the board window's entrance has played\n" << mira.transcript();

    const QRect board = mira.screenRect(editor);
    EXPECT_LT(unlike(board, QStringLiteral("board-window")), 0.01)
        << "the root's image shows the board window otherwise than the screen";
    // With a note open for writing its page draws through OpenGL in a small
    // window of its own laid into the board window: still the same picture.
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+alt+n")));
    ASSERT_TRUE(mira.waitFor(QStringLiteral("class:NoteComposerView"))) << mira.transcript();
    ASSERT_TRUE(mira.xdotool({QStringLiteral("mousemove"), QStringLiteral("2"), QStringLiteral("990")}));
    ASSERT_TRUE(mira.waitForStill());
    // The note's page, drawn by a process of its own, has drawn and holds still.
    const auto pageBox = mira.waitFor(QStringLiteral("notePageBox"));
    ASSERT_TRUE(pageBox) << mira.transcript();
    ASSERT_TRUE(mira.waitForSteadyScreen(rectOf(*pageBox), 20'000, true)) << "the note's page has drawn";
    EXPECT_LT(unlike(board, QStringLiteral("board-window-writing")), 0.01)
        << "the root's image shows the board window with a note open otherwise than the screen";
    EXPECT_LT(unlike(rectOf(*heart), QStringLiteral("heart")), 0.02)
        << "the root's image shows the heart otherwise than the screen";

    // The heart's menu, opened as a person opens it.
    const QRect icon = rectOf(*heart);
    ASSERT_TRUE(
        mira.xdotool({QStringLiteral("mousemove"), QString::number(icon.center().x()),
                      QString::number(icon.center().y()), QStringLiteral("click"), QStringLiteral("3")}));
    const auto menu = mira.waitFor(QStringLiteral("class:QMenu"));
    ASSERT_TRUE(menu) << "the heart's menu opens\n" << mira.transcript();
    ASSERT_TRUE(mira.xdotool({QStringLiteral("mousemove"), QStringLiteral("2"), QStringLiteral("990")}));
    ASSERT_TRUE(mira.waitForSteadyScreen(rectOf(*menu))) << "the menu has drawn";
    EXPECT_LT(unlike(rectOf(*menu), QStringLiteral("menu")), 0.01)
        << "the root's image shows the menu otherwise than the screen";
    mira.key(QStringLiteral("Escape"));
}

INSTANTIATE_TEST_SUITE_P(Readers, ScreenCapture, ::testing::Values(RootReader::getImage, RootReader::xwd),
                         [](const ::testing::TestParamInfo<RootReader> &info) {
                             return info.param == RootReader::xwd ? std::string("xwd") : std::string("getImage");
                         });

} // namespace
