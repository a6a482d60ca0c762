/*
 * Checks what a default-built board environment hands to a view placed on no board, and that
 * pointing it at an image store of its own replaces the shared one and makes it differ from the
 * default.
 */
#include "widgets/support/board_environment.h"
#include "widgets/support/board_image_store.h"

#include <gtest/gtest.h>

using namespace quillet;

TEST(BoardEnvironment, AViewOutsideEveryBoardTreeSeesTheDefaults)
{
    const BoardEnvironment outside;
    // The shared store, which never loads anything.
    EXPECT_EQ(&outside.imageStore(), &BoardImageStore::shared());
    EXPECT_FALSE(outside.imageStore().mediaLoader);
    EXPECT_EQ(outside.cityViews, nullptr);
    EXPECT_TRUE(outside.ambientEnabled);
    EXPECT_TRUE(outside.isSeen);
    EXPECT_EQ(outside.boardScale, 1);
    EXPECT_FALSE(outside.windowClock);
    EXPECT_EQ(outside.windowRendering, WindowRendering::cached);
    EXPECT_FALSE(outside.windowStyle);
    EXPECT_FALSE(outside.windowCurtainWordsHidden);

    BoardImageStore own;
    BoardEnvironment inside;
    // Only a pointer is set, so the store is declared before the environment and outlives it.
    inside.images = &own;
    EXPECT_EQ(&inside.imageStore(), &own);
    EXPECT_NE(inside, outside);
}
