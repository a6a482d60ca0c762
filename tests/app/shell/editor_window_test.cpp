#include "app/shell/editor_window.h"

#include <QAction>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

TEST(EditorWindow, IsTheBoardWindowAt1216By820)
{
    EditorWindow window;
    EXPECT_EQ(window.objectName(), "board");
    EXPECT_EQ(window.windowTitle(), "quillet");
    EXPECT_EQ(window.size(), QSize(1216, 820));
    EXPECT_FALSE(window.testAttribute(Qt::WA_QuitOnClose));

    auto *content = new QWidget;
    content->setMinimumSize(900, 600);
    window.setContent(content);
    window.show();
    window.resize(300, 200);
    EXPECT_GE(window.width(), 900) << "never smaller than its content";
    EXPECT_GE(window.height(), 600);
    // The commands' shortcuts belong to the window.
    EXPECT_TRUE(window.actions().contains(window.commands().action(BoardCommand::send)));
}

// The content replaced stays on show as it was last drawn until the new one
// has drawn: whatever it does meanwhile (a button it had made wait coming
// back, ready to be pressed again) never shows.
TEST(EditorWindow, ShowsTheReplacedContentAsItWasUntilTheNewOneHasDrawn)
{
    EditorWindow window;
    auto *card = new QPushButton(QStringLiteral("one moment\u2026"));
    card->setEnabled(false);
    window.setContent(card);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage waiting = window.grab().toImage();

    auto *editor = new QWidget;
    editor->setAutoFillBackground(true);
    editor->setPalette(QPalette(Qt::darkCyan));
    window.setContent(editor);
    const QPointer<QPushButton> replaced(card);
    if (replaced) {
        replaced->setText(QStringLiteral("start our board"));
        replaced->setEnabled(true);
    }
    EXPECT_EQ(window.grab().toImage(), waiting) << "the replaced content showed what it did after it went";
    EXPECT_TRUE(replaced.isNull() || !replaced->isVisible()) << "the replaced content still takes part";

    // Once the window has drawn, the new content is what it shows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.grab().toImage() != waiting; }, 5000));
    EXPECT_EQ(window.grab().toImage().pixelColor(window.width() / 2, window.height() / 2),
              QColor(Qt::darkCyan));
}

} // namespace
