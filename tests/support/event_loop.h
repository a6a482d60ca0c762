#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>

#include <functional>
#include <gtest/gtest.h>

namespace quillet::test {

// Runs the event loop until `condition` holds or `timeoutMs` passes; returns
// whether it held. Checks the condition first, so a condition that already
// holds returns at once. The bound only says when to give up on a fault: it is
// generous, because a loaded machine (sanitizers, busy loops beside the suite)
// can take many times longer than a quiet one, and a passing test never waits
// for it.
constexpr int failureBoundMs = 30000;
bool runUntil(const std::function<bool()> &condition, int timeoutMs = failureBoundMs);

// Runs the event loop until all the work posted to it before the call has run:
// tasks spawned or woken before it have then run up to their next wait (work
// on the loop runs in the order it was posted). Returns whether that happened
// within `timeoutMs`.
bool runPostedWork(int timeoutMs = failureBoundMs);

// A bounded check that nothing more comes: runs the event loop for `ms`, so
// that whatever was already on its way (a second answer, a late paint) would
// have arrived; the test then asserts that it did not. Never a wait for
// something that should come: wait for that with runUntil.
void runToSeeNothingMoreComes(int ms);

// A stated pace: runs the event loop for `ms` as a person lets time pass
// between two steps (a pause between keys, a look at the screen), or between
// two looks of a poll at what sends no signal (another process's screen or
// answers), inside a loop with its own failure bound. What the test then
// asserts must not depend on the pause being long enough.
void keepPace(int ms);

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
