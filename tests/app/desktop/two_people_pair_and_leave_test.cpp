// End to end through the UI alone: two real quillet processes, each on an X
// display of its own, driven by real X input (xdotool). Ana starts a board
// from the first-run card, opens the six digits on her onboarding card; Ben
// types them into his code boxes; both finish onboarding and see each other on
// the page about the two of you; Ben disconnects from that page through its
// confirmation, and both see it. The app only tells the test where its widgets
// are (the UI probe); every click and key is a real input event.
#include "own_desk.h"

#include "support/loopback_pairing.h"
#include "support/loopback_room.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

TEST(TwoPeople, PairThroughTheFirstRunCardAndTheCodeBoxesThenLeaveFromTheBoardPage)
{
    if (!isAvailable(QStringLiteral("Xvfb")) || !isAvailable(QStringLiteral("xdotool")))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    LoopbackRoom room;
    LoopbackPairing pairing(room);
    room.setSendsNames(true);
    ASSERT_TRUE(room.start());
    const QString server = room.serverUrl().toString();

    Person ana(QStringLiteral("Ana")), ben(QStringLiteral("Ben"));
    ASSERT_TRUE(ana.start(server)) << ana.transcript();

    // Ana's first launch: the first-run card. Her name, then "start our board".
    ASSERT_TRUE(ana.click(QStringLiteral("name"))) << ana.transcript();
    ASSERT_TRUE(ana.type(QStringLiteral("Ana")));
    ASSERT_TRUE(ana.waitForText(QStringLiteral("name"), QStringLiteral("Ana")));
    ASSERT_TRUE(ana.waitForText(QStringLiteral("primary"), QStringLiteral("start our board")));
    ASSERT_TRUE(ana.click(QStringLiteral("primary")));

    // Onboarding over her editor: "bring them over", and the six digits.
    ASSERT_TRUE(ana.click(QStringLiteral("openCode"))) << ana.transcript();
    static const QRegularExpression sixDigits(QStringLiteral("^\\d{3} \\d{3}$"));
    const auto code = ana.waitFor(QStringLiteral("code"), [](const QJsonObject &label) {
        return sixDigits.match(label.value(QStringLiteral("text")).toString()).hasMatch();
    });
    ASSERT_TRUE(code) << ana.transcript();
    const QString digits = code->value(QStringLiteral("text")).toString().remove(u' ');

    // Ben's first launch: "i have their link or code", then the digits into the boxes.
    ASSERT_TRUE(ben.start(server)) << ben.transcript();
    ASSERT_TRUE(ben.click(QStringLiteral("haveLink"))) << ben.transcript();
    ASSERT_TRUE(ben.click(QStringLiteral("class:CodeBoxes"))) << ben.transcript();
    ASSERT_TRUE(ben.type(digits));

    // Ben is welcomed: he names himself and moves on with Return, then "done".
    ASSERT_TRUE(ben.waitFor(QStringLiteral("makeItYours"))) << ben.transcript();
    ben.snapshot(QStringLiteral("welcome"));
    ASSERT_TRUE(ben.click(QStringLiteral("name")));
    ASSERT_TRUE(ben.type(QStringLiteral("Ben")));
    ASSERT_TRUE(ben.waitForText(QStringLiteral("name"), QStringLiteral("Ben")))
        << QJsonDocument(ben.ask(QStringLiteral("name"))).toJson().toStdString()
        << QJsonDocument(ben.ask(QStringLiteral("focus"))).toJson().toStdString();
    ASSERT_TRUE(ben.key(QStringLiteral("Return")));
    ASSERT_TRUE(ben.click(QStringLiteral("done"))) << ben.transcript();
    // Ana's card moved on by itself when Ben arrived.
    ASSERT_TRUE(ana.click(QStringLiteral("done"))) << ana.transcript();

    // Each opens the page about the two of you from the presence pill and sees the other.
    for (auto [person, other] :
         {std::pair{&ana, QStringLiteral("Ben")}, std::pair{&ben, QStringLiteral("Ana")}}) {
        ASSERT_TRUE(person->click(QStringLiteral("class:PresencePill"))) << person->transcript();
        EXPECT_TRUE(person->waitForText(QStringLiteral("theirName"), other)) << person->transcript();
        EXPECT_TRUE(person->waitForText(QStringLiteral("theirStatus"), QStringLiteral("here now")))
            << person->transcript();
        EXPECT_TRUE(person->waitForText(QStringLiteral("myStatus"), QStringLiteral("this computer")));
    }
    // The membership actions are at the page's foot.
    for (Person *person : {&ana, &ben}) {
        ASSERT_TRUE(person->scrollDown(QStringLiteral("boardPage")));
        person->snapshot(QStringLiteral("board-page-paired"));
    }
    EXPECT_TRUE(ana.waitFor(QStringLiteral("release")));

    // Ben disconnects this computer, through the confirmation.
    ASSERT_TRUE(ben.click(QStringLiteral("leave")));
    ASSERT_TRUE(ben.waitFor(QStringLiteral("text:keep it as it is")));
    ben.snapshot(QStringLiteral("confirmation"));
    ASSERT_TRUE(ben.click(QStringLiteral("text:disconnect"))) << ben.transcript();

    // Ben is back at the first-run card; Ana's page shows nobody on the other side.
    EXPECT_TRUE(ben.waitForText(QStringLiteral("primary"), QStringLiteral("come back to our board")))
        << ben.transcript() << QJsonDocument(ben.ask(QStringLiteral("primary"))).toJson().toStdString();
    EXPECT_TRUE(ana.waitForText(QStringLiteral("theirStatus"), QStringLiteral("not here yet")))
        << ana.transcript();
    EXPECT_TRUE(ana.waitForText(QStringLiteral("theirName"), QStringLiteral("your person")));
    EXPECT_FALSE(ana.ask(QStringLiteral("release")).value(QStringLiteral("found")).toBool());
    ana.snapshot(QStringLiteral("board-page-after-they-left"));
    ben.snapshot(QStringLiteral("first-run-after-leaving"));
}

} // namespace
