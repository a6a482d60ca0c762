#include "app/shell/editor_window.h"

#include <QAction>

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

} // namespace
