#include "app/shell/global_shortcut.h"
#include "app/shell/x11_desktop_hints.h"

#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

TEST(GlobalShortcut, CtrlAltNFromAnyWindowIsReportedOnRelease)
{
    if (!X11DesktopHints::connection())
        GTEST_SKIP() << "needs an X display";
    std::unique_ptr<GlobalShortcut> shortcut(GlobalShortcut::quickNote());
    ASSERT_TRUE(shortcut->registerShortcut());
    QSignalSpy released(shortcut.get(), &GlobalShortcut::released);

    // Synthesised key presses through XTEST, as a keyboard would send them.
    ASSERT_EQ(QProcess::execute("xdotool", {"key", "ctrl+alt+n"}), 0);
    ASSERT_TRUE(released.wait(3000));
    EXPECT_EQ(released.count(), 1);

    // Other combinations are not it.
    ASSERT_EQ(QProcess::execute("xdotool", {"key", "ctrl+n", "alt+n", "ctrl+alt+m"}), 0);
    EXPECT_FALSE(released.wait(300));

    shortcut->unregisterShortcut();
    ASSERT_EQ(QProcess::execute("xdotool", {"key", "ctrl+alt+n"}), 0);
    EXPECT_FALSE(released.wait(300)) << "released keys are not reported";
}

} // namespace
