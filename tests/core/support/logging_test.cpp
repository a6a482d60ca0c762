/*
 * Checks that log categories print under one shared prefix and that LogCapture collects them as
 * whole lines of category, colon and message, without added quotes.
 */
#include "core/support/logging.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

TEST(Logging, CategoriesLiveUnderTheAppSubsystemAndAreCaptured)
{
    quillet::test::LogCapture capture;
    qCInfo(lcSync) << "connect: opening";
    qCWarning(lcLocation) << "place naming failed";
    const QStringList lines = capture.lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("com.hallowby.plimsy.sync: connect: opening"));
    EXPECT_TRUE(capture.contains(QStringLiteral("com.hallowby.plimsy.location: place naming failed")));
}
