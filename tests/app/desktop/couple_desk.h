#pragma once

// A person at her own desk under openbox, the loopback room, and the other
// person of the couple: where the start and card tests set out from.
#include "own_desk.h"
#include "the_other.h"

#include "support/loopback_pairing.h"
#include "support/loopback_room.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace quillet::test {

class CoupleDesk : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!hasDeskWithWindowManager())
            GTEST_SKIP() << "needs Xvfb, xdotool and openbox";
        room.setSendsNames(true);
        ASSERT_TRUE(room.start());
        server = room.serverUrl().toString();
        other = std::make_unique<TheOther>(server);
    }

    LoopbackRoom room;
    LoopbackPairing pairing{room};
    QString server;
    std::unique_ptr<TheOther> other;
};

} // namespace quillet::test
