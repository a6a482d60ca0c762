#include "app/shell/global_shortcut.h"
#include "app/shell/x11_desktop_hints.h"

#include <QKeyEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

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

// A window that notes the text of every key press it is handed.
class KeyRecorder : public QWidget {
public:
    QString typed;
    KeyRecorder() { setFocusPolicy(Qt::StrongFocus); }

protected:
    void keyPressEvent(QKeyEvent *event) override { typed += event->text(); }
};

// Keys typed in a burst around the shortcut, pressed twice, all read from X
// at once (the app busy meanwhile, as on a loaded machine): each release is
// reported once every key typed before it has reached its window, and
// before any key typed after it has, so what the shortcut opens takes only
// the keys typed after it, up to the next press.
TEST(GlobalShortcut, EachReleaseIsReportedBetweenTheKeysTypedBeforeItAndThoseAfter)
{
    if (!X11DesktopHints::connection())
        GTEST_SKIP() << "needs an X display";
    std::unique_ptr<GlobalShortcut> shortcut(GlobalShortcut::quickNote());
    ASSERT_TRUE(shortcut->registerShortcut());
    KeyRecorder window;
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    window.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.hasFocus(); }, 3000));

    QStringList typedAtEachRelease;
    QObject::connect(shortcut.get(), &GlobalShortcut::released,
                     [&] { typedAtEachRelease.append(window.typed); });
    // Each runs to its end before the app takes any of its keys in.
    for (const QStringList &keys : {QStringList{"type", "--delay", "2", "one"},
                                    QStringList{"key", "--delay", "2", "ctrl+alt+n"},
                                    QStringList{"type", "--delay", "2", "two"},
                                    QStringList{"key", "--delay", "2", "ctrl+alt+n"},
                                    QStringList{"type", "--delay", "2", "three"}})
        ASSERT_EQ(QProcess::execute("xdotool", keys), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.typed.size() >= 11 && typedAtEachRelease.size() >= 2; },
                                5000))
        << "typed: " << window.typed.toStdString();
    EXPECT_EQ(window.typed.toStdString(), "onetwothree");
    EXPECT_EQ(typedAtEachRelease, (QStringList{"one", "onetwo"}));
}

} // namespace
