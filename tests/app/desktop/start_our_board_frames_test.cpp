// "start our board" in the real board window on the X display, against the
// loopback server: the window is grabbed from the X server every 100 ms from
// the press until the editor has shown for a while, and no grab may be one
// plain colour (the window's bare grey, or black): the card, then the
// editor, is drawn throughout.
#include "app/model/app_device.h"
#include "app/onboarding/first_run_view.h"
#include "app/shell/editor_window.h"
#include "app/shell/quillet_app.h"
#include "app/shell/x11_desktop_hints.h"
#include "widgets/window/window_backdrop.h"

#include "support/event_loop.h"
#include "support/loopback_pairing.h"
#include "support/render_folder.h"
#include "support/widget_waits.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

// The share of the picture taken by its most common colour.
double plainShare(const QImage &image)
{
    QHash<QRgb, qint64> counts;
    qint64 most = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            most = std::max(most, ++counts[image.pixel(x, y) & 0xfcfcfc]);
    const qint64 all = qint64((image.width() + 1) / 2) * ((image.height() + 1) / 2);
    return all ? double(most) / double(all) : 1.0;
}

} // namespace

TEST(StartOurBoard, TheBoardWindowIsNeverAPlainFrameOnTheWayToTheEditor)
{
    if (!X11DesktopHints::connection())
        GTEST_SKIP() << "needs an X display";
    LoopbackRoom room;
    ASSERT_TRUE(room.start());
    auto sleeper = std::make_shared<ManualSleeper>(Date{1800000000});
    LoopbackPairing pairing{room, [s = sleeper] { return s->now().secondsSince1970 * 1000; }};
    QNetworkAccessManager network;
    AppDevice device{room, sleeper, network, QStringLiteral("frames")};
    AppModel &model = device.launch();
    ASSERT_TRUE(runUntil([&] { return !model.isSettling() && pairing.requests("/handoff").size() > 0; }));

    auto app = std::make_unique<QuilletApp>(model, nullptr);
    EditorWindow &window = app->editorWindow();
    window.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *first = qobject_cast<FirstRunView *>(window.content());
    ASSERT_TRUE(first);
    first->backdrop().waitForPictures();
    ASSERT_TRUE(runUntilRepainted(window)); // the card with its backdrop is on the screen
    auto *name = first->findChild<QLineEdit *>(QStringLiteral("name"));
    auto *primary = first->findChild<QAbstractButton *>(QStringLiteral("primary"));
    ASSERT_TRUE(name && primary);
    QTest::keyClicks(name, QStringLiteral("Ana"));
    const QDir out(renderFolder(QStringLiteral("start-our-board-frames")));
    QScreen *screen = QGuiApplication::primaryScreen();
    const QImage before = screen->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    before.save(out.filePath(QStringLiteral("before.png")));
    ASSERT_LT(plainShare(before), 0.9) << "the card is drawn before the press";
    QTest::mouseClick(primary, Qt::LeftButton);

    QElapsedTimer since;
    since.start();
    std::optional<qint64> editorAt;
    int frame = 0;
    double worst = 0;
    // Until the editor has been there two seconds (at most ten in all).
    while (since.elapsed() < 10000 && (!editorAt || since.elapsed() - *editorAt < 2000)) {
        keepPace(100); // the sampling's pace
        if (!editorAt && model.token() && !qobject_cast<FirstRunView *>(window.content()))
            editorAt = since.elapsed();
        const QImage image =
            screen->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const double plain = plainShare(image);
        if (plain > worst) {
            worst = plain;
            image.save(out.filePath(QStringLiteral("plainest.png")));
        }
        image.save(out.filePath(QStringLiteral("frame-%1.png").arg(frame++, 3, 10, QLatin1Char('0'))));
    }
    ASSERT_TRUE(editorAt) << "the editor never came";
    EXPECT_EQ(window.findChild<FirstRunView *>(), nullptr) << "the card stays after the editor came";
    const QImage last = screen->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_NE(last, before) << "the editor is not on screen";
    EXPECT_LT(worst, 0.9) << "a grab was one plain colour; see " << out.path().toStdString()
                          << "/plainest.png";
    app.reset();
}
