/*
 * Checks how the app folder's name is derived from an optional bundle identifier, and that the
 * current name is the same rule applied to the running identifier.
 */
#include "core/app_folder.h"

#include <gtest/gtest.h>

using namespace quillet;

TEST(AppFolder, NameFromTheBundleIdentifier)
{
    // Text after the known prefix and its dot is added behind a hyphen, even when it is empty.
    // Without that dot, in other letter case or with a foreign identifier, the plain name is used.
    const struct {
        std::optional<QString> bundleID;
        QString name;
    } cases[] = {
        {std::nullopt, "Plimsy"},
        {"com.hallowby.plimsy", "Plimsy"},
        {"com.hallowby.plimsy.beta", "Plimsy-beta"},
        {"com.hallowby.plimsy.Dev.2", "Plimsy-Dev.2"},
        {"com.hallowby.plimsy.", "Plimsy-"},
        {"com.hallowby.plimsyx", "Plimsy"},
        {"COM.HALLOWBY.PLIMSY.beta", "Plimsy"},
        {"org.example.other", "Plimsy"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppFolder::name(c.bundleID), c.name) << c.bundleID.value_or("(none)").toStdString();
    EXPECT_EQ(AppFolder::current(), AppFolder::name(AppFolder::runningBundleID()));
}
