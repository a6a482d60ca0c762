// End to end: two real quillet processes, each in a throwaway session of its
// own, join one couple through an invite link against the loopback board
// server and both come online in its room.
#include "app_session.h"
#include "left_board.h"

#include "support/loopback_pairing.h"
#include "support/loopback_room.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

TEST(TwoComputers, JoinOneCoupleByAnInviteLinkAndBothComeOnline)
{
    if (!X11DesktopHints::connection())
        GTEST_SKIP() << "needs an X display";
    LoopbackRoom room;
    LoopbackPairing pairing(room);
    ASSERT_TRUE(room.start());
    const QString server = room.serverUrl().toString();

    // A board whose starter left its seat: all the two computers have is its invite.
    const LeftBoard board = LeftBoard::on(server);
    const QString coupleId = board.coupleId, link = board.link;

    AppSession first, second;
    first.start({"-serverURL", server, link});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pairing.couples().value(coupleId).seats.value("a").tokens.size() == 1; }, 20'000))
        << first.transcript().toStdString();
    second.start({"-serverURL", server, link});
    // Both in the room: each was welcomed, and the first heard that the
    // second came online.
    const auto welcomed = [&](const QString &slot) {
        for (const auto &frame : room.framesOfType("welcome", false)) {
            if (frame.slot == slot)
                return true;
        }
        return false;
    };
    const auto firstSawBothOnline = [&] {
        for (const auto &frame : room.framesOfType("roster", false)) {
            const QJsonArray online =
                QJsonDocument::fromJson(frame.text.toUtf8()).object().value("online").toArray();
            if (frame.slot == "a" && online.contains(QJsonValue("a")) && online.contains(QJsonValue("b")))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return welcomed("a") && welcomed("b") && firstSawBothOnline() && room.openSocketCount() == 2; },
        20'000))
        << first.transcript().toStdString() << "\n---\n"
        << second.transcript().toStdString();
    EXPECT_EQ(pairing.couples().value(coupleId).seats.value("b").tokens.size(), 1);
}

} // namespace
