#include <QApplication>
#include <gtest/gtest.h>

// Views render offscreen unless the program was built to need a real X display
// (QUILLET_TEST_NEEDS_DISPLAY), in which case it runs on the session's Xvfb.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#ifndef QUILLET_TEST_NEEDS_DISPLAY
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
