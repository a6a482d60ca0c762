#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>

#include <functional>
#include <gtest/gtest.h>

namespace quillet::test {

// Runs the event loop until `condition` holds or `timeoutMs` passes; returns
// whether it held. Checks the condition first, so a condition that already
// holds returns at once.
bool runUntil(const std::function<bool()> &condition, int timeoutMs = 5000);

// Runs the event loop for `ms` milliseconds of real time.
void runFor(int ms);

// The Qt platform plugin in use ("offscreen", "xcb", …); empty without a GUI application.
QString platformName();

} // namespace quillet::test

// Skips the current test cleanly when a platform facility is absent.
#define QUILLET_SKIP_UNLESS(condition, reason)                                                     \
    do {                                                                                           \
        if (!(condition))                                                                          \
            GTEST_SKIP() << (reason);                                                              \
    } while (false)

#define QUILLET_SKIP_UNLESS_PLATFORM(name)                                                         \
    QUILLET_SKIP_UNLESS(::quillet::test::platformName() == QStringLiteral(name),                  \
                        "needs the " name " platform, running on "                                 \
                            + ::quillet::test::platformName().toStdString())
