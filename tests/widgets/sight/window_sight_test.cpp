/*
 * Checks against a real window system that a board window counts as seen until another window
 * hides it completely, and again once that window goes away. Visibility arrives through the event
 * loop, so each step waits up to three seconds.
 */
#include "support/event_loop.h"
#include "widgets/support/window_sight.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

using namespace quillet;

TEST(WindowSight, AWindowCoveredCompletelyIsNotSeen)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    QWidget board;
    board.setWindowFlag(Qt::FramelessWindowHint);
    board.setGeometry(0, 0, 300, 200);
    WindowSight sight(&board);
    std::vector<bool> reports;
    QObject::connect(&sight, &WindowSightSource::changed, [&](bool visible) { reports.push_back(visible); });
    board.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));
    ASSERT_TRUE(test::runUntil([&] { return sight.isVisible() && !reports.empty(); }, 3000));

    // Shares the board's corner and is twice its size, 600 x 400 over 300 x 200. Having no frame
    // keeps decorations from shifting it and leaving a strip uncovered.
    QWidget cover;
    cover.setWindowFlag(Qt::FramelessWindowHint);
    cover.setGeometry(0, 0, 600, 400);
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    EXPECT_TRUE(test::runUntil([&] { return !sight.isVisible(); }, 3000));

    cover.hide();
    EXPECT_TRUE(test::runUntil([&] { return sight.isVisible(); }, 3000));
    // Only changes are reported.
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_NE(reports[i], reports[i - 1]);
}
