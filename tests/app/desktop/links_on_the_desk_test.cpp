// Links do what they say, and the person sees it happen. The real executable
// on an X display of its own (under openbox where a window must come
// forward), against the loopback room:
// copies launched at one instant, each with its own invite link (as a person
// double-clicking links while the app starts), with and without a stale
// socket left by a killed copy; and a link opened while the board window is
// closed, for a free seat, a full board and a computer that had left.
#include "board_server_call.h"
#include "left_board.h"
#include "own_desk.h"

#include "support/event_loop.h"
#include "support/loopback_pairing.h"
#include "support/loopback_room.h"
#include "support/render_folder.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>

using namespace quillet;
using namespace quillet::test;

namespace {

const QString renders = QStringLiteral("links-on-the-desk");

QString inviteIdOf(const QString &link)
{
    return QUrlQuery(QUrl(link)).queryItemValue(QStringLiteral("i"), QUrl::FullyDecoded);
}

// Someone else's board on the loopback server, made through its own requests.
class OtherBoard {
public:
    explicit OtherBoard(const QString &server) : m_server(server) {}

    // Started by Ana, whose computer holds seat a; its invite link.
    QString start()
    {
        const QJsonObject started = callBoardServer(m_network, "POST", QUrl(m_server + "/couples"),
                                                    R"({"deviceId":"ana","name":"Ana"})");
        m_link = "plimsy://join-invite?i=" + QString::fromUtf8(QUrl::toPercentEncoding(
                                                 started.value("invite").toObject().value("id").toString()));
        return m_link;
    }
    // Bo's computer takes the other seat: the board is full.
    void fill()
    {
        callBoardServer(m_network, "POST", QUrl(m_server + "/invites/" + inviteIdOf(m_link) + "/claim"),
                        R"({"v":2,"deviceId":"bo","name":"Bo"})");
    }

private:
    QString m_server;
    QNetworkAccessManager m_network;
    QString m_link;
};

// The board's server for one test: the loopback room with its pairing
// endpoints, and what reached them.
class LinksDesk {
public:
    LinksDesk() : pairing(room) {}

    bool start()
    {
        if (!room.start())
            return false;
        server = room.serverUrl().toString();
        return true;
    }
    QStringList serverArguments() const { return {QStringLiteral("-serverURL"), server}; }
    int claimsOf(const QString &link) const
    {
        return int(pairing.requests("/invites/" + inviteIdOf(link) + "/claim").size());
    }

    LoopbackRoom room;
    LoopbackPairing pairing;
    QString server;
};

// ---- launches at one instant, each with its own link ---------------------------

struct RaceCase {
    const char *name;
    int copies;
    // A copy was killed before, leaving its hand-over socket behind.
    bool staleSocket;
};

void PrintTo(const RaceCase &race, std::ostream *out)
{
    *out << race.name;
}

class LaunchRace : public ::testing::TestWithParam<RaceCase> {
protected:
    // One person's computer, new to any board, where the copies race.
    void race(LinksDesk &desk, const RaceCase &race)
    {
        Person mira(QStringLiteral("Mira"));
        if (race.staleSocket) {
            ASSERT_TRUE(mira.launch(desk.serverArguments())) << mira.transcript();
            const auto pid = mira.session().waitFor(QStringLiteral("pid:"));
            ASSERT_TRUE(pid);
            ASSERT_EQ(::kill(pid_t(pid->toLongLong()), SIGKILL), 0);
            ASSERT_TRUE(mira.session().waitForEnd()) << mira.transcript();
            ASSERT_FALSE(QDir(mira.session().runtimeDir()).entryList({"*.instance"}, QDir::System).isEmpty())
                << "the killed copy left no socket behind";
        }

        // Boards whose starters left: each link has a board of its own to claim.
        QStringList links;
        QStringList arguments;
        for (int copy = 0; copy < race.copies; ++copy) {
            links.append(LeftBoard::on(desk.server).link);
            if (copy > 0)
                arguments << QStringLiteral("--and") << QStringLiteral(QUILLET_EXECUTABLE);
            arguments << desk.serverArguments() << links.last();
        }
        ASSERT_TRUE(mira.launch(arguments)) << mira.transcript();

        // Each link is acted on: claimed at the room. A link that comes once
        // the computer is on a board asks before moving it; the person says yes.
        const auto allClaimed = [&] {
            return std::all_of(links.cbegin(), links.cend(),
                               [&](const QString &link) { return desk.claimsOf(link) > 0; });
        };
        const QString move = QStringLiteral("text:move to that board");
        // The room's claims are counted here, the question is on her screen:
        // between two looks at it, the claims are waited for.
        QDeadlineTimer deadline(60'000);
        while (!allClaimed() && !deadline.hasExpired()) {
            if (mira.ask(move).value(QStringLiteral("found")).toBool())
                mira.click(move);
            runUntil(allClaimed, 100);
        }
        for (const QString &link : links)
            EXPECT_GE(desk.claimsOf(link), 1) << "never claimed: " << link.toStdString() << "\n"
                                              << mira.transcript();

        // Nothing claims again later: the app ends, then the counts are final.
        mira.session().send("click Quit quillet");
        ASSERT_TRUE(mira.session().waitForEnd()) << mira.transcript();
        for (const QString &link : links)
            EXPECT_EQ(desk.claimsOf(link), 1) << link.toStdString();
        EXPECT_EQ(mira.session().transcript().count(QStringLiteral("ui probe listening")),
                  race.staleSocket ? 2 : 1)
            << "more than one copy ran";
    }
};

// A link is lost only when it comes in the short while before the app takes
// links, so the race is run on several computers, one after another.
TEST_P(LaunchRace, OneCopyRunsAndClaimsEveryCopysLinkOnceAtTheRoom)
{
    if (!hasDeskWithWindowManager())
        GTEST_SKIP() << "needs Xvfb, xdotool and openbox";
    LinksDesk desk;
    ASSERT_TRUE(desk.start());
    constexpr int computers = 8;
    for (int computer = 0; computer < computers && !HasFailure(); ++computer) {
        SCOPED_TRACE(computer);
        race(desk, GetParam());
    }
}

const RaceCase races[] = {
    {"twoCopies", 2, false},
    {"threeCopies", 3, false},
    {"twoCopiesPastAStaleSocket", 2, true},
    {"threeCopiesPastAStaleSocket", 3, true},
};
INSTANTIATE_TEST_SUITE_P(AtOneInstant, LaunchRace, ::testing::ValuesIn(races),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- a link opened while the board window is closed -----------------------------

class ALinkWithTheWindowClosed : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!hasDeskWithWindowManager())
            GTEST_SKIP() << "needs Xvfb, xdotool and openbox";
        ASSERT_TRUE(desk.start());
        board = std::make_unique<OtherBoard>(desk.server);
        link = board->start();
    }

    // The board window is on the screen with `question` showing in it; what
    // the screen shows is kept for a look.
    void seesInTheWindow(const QString &question, const QString &shot)
    {
        const auto found = mira.waitFor(question);
        ASSERT_TRUE(found) << "not shown: " << question.toStdString() << "\n"
                           << (mira.session().waitFor(QStringLiteral("(the rest)"), {}, 500),
                               mira.transcript());
        // Qt counts the window shown before the X server has mapped it.
        const QRect widget(found->value("x").toInt(), found->value("y").toInt(),
                           found->value("width").toInt(), found->value("height").toInt());
        QRect onScreen;
        const bool mapped = QTest::qWaitFor(
            [&] {
                const xcb_window_t window = mira.appWindow("quillet");
                onScreen = window ? mira.screenRect(window) : QRect();
                return window && mira.isViewable(window) && onScreen.contains(widget.center());
            },
            10'000);
        mira.framebuffer().save(QDir(renderFolder(renders)).filePath(shot + ".png"));
        ASSERT_TRUE(mapped) << "no board window on screen holding " << question.toStdString()
                            << " (window at " << onScreen.x() << "," << onScreen.y() << ")\n"
                            << mira.xdotoolOutput({"search", "--name", "quillet"}).toStdString() << "\n"
                            << (mira.session().waitFor(QStringLiteral("(the rest)"), {}, 500),
                                mira.transcript());
    }

    LinksDesk desk;
    std::unique_ptr<OtherBoard> board;
    QString link;
    Person mira{QStringLiteral("Mira"), QStringLiteral("1400x1000x24"), true};
};

TEST_F(ALinkWithTheWindowClosed, ForAFreeSeatBringsTheWindowForwardOnTheJoinsOutcome)
{
    // Launched by the link itself, as a browser opens it: the app has a tray,
    // so it opens no window by itself.
    ASSERT_TRUE(mira.launch(desk.serverArguments() + QStringList{link})) << mira.transcript();
    seesInTheWindow(QStringLiteral("makeItYours"), QStringLiteral("free-seat"));
    EXPECT_EQ(desk.claimsOf(link), 1);
}

TEST_F(ALinkWithTheWindowClosed, ForAFullBoardAsksWhichPersonThisComputerIsWhereItIsSeenAndAnswered)
{
    board->fill();
    ASSERT_TRUE(mira.launch(desk.serverArguments())) << mira.transcript();
    // Handed over to the copy running in the tray.
    ASSERT_EQ(mira.session().launchAgain({link}), 0);
    seesInTheWindow(QStringLiteral("text:which of you is this computer?"), QStringLiteral("full-board"));
    // Answered where it shows: the seat is claimed again as the one chosen,
    // and the board shows in the window.
    ASSERT_TRUE(mira.click(QStringLiteral("suggested"))) << mira.transcript();
    seesInTheWindow(QStringLiteral("class:BoardEditorView"), QStringLiteral("full-board-answered"));
    // (Bo's claim, then hers and hers again as the seat she chose.)
    const auto claims = desk.pairing.requests("/invites/" + inviteIdOf(link) + "/claim");
    ASSERT_EQ(claims.size(), 3);
    EXPECT_EQ(QJsonDocument::fromJson(claims.last().body).object().value("as").toString(), "b");
}

TEST_F(ALinkWithTheWindowClosed, OnAComputerThatLeftShowsTheJoinsProgressAndOutcomeOnTheJoinCard)
{
    // Mira joined the board, then left it from the page about the two of
    // you; she quits, and the app starts again in the tray.
    ASSERT_TRUE(mira.launch(desk.serverArguments() + QStringList{link}) && mira.openApp())
        << mira.transcript();
    ASSERT_TRUE(mira.makeItYours(QStringLiteral("Mira"))) << mira.transcript();
    ASSERT_TRUE(mira.leaveTheCouple()) << mira.transcript();
    mira.session().send("click Quit quillet");
    ASSERT_TRUE(mira.session().waitForEnd()) << mira.transcript();
    ASSERT_TRUE(mira.launch(desk.serverArguments())) << mira.transcript();

    // The link again, while the room is slow to answer its claim: the join
    // card shows the join under way.
    desk.pairing.answerNext(QStringLiteral("/claim"), LoopbackPairing::Response::never());
    ASSERT_EQ(mira.session().launchAgain({link}), 0);
    seesInTheWindow(QStringLiteral("text:join their board"), QStringLiteral("left-working"));
    ASSERT_TRUE(mira.waitFor(QStringLiteral("class:Spinner"))) << "no progress shown";
    // The board never answered: the failure shows on the card once the
    // request gives up.
    const QStringList unanswered = {
        QStringLiteral("text:couldn't reach the board. it'll work once you're online."),
        QStringLiteral("text:you're online, but the board isn't answering. try again in a little while?")};
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(unanswered.cbegin(), unanswered.cend(), [&](const QString &sentence) {
                return mira.ask(sentence).value(QStringLiteral("found")).toBool();
            });
        },
        40'000))
        << mira.transcript();
    for (const QString &sentence : unanswered)
        if (mira.ask(sentence).value(QStringLiteral("found")).toBool())
            seesInTheWindow(sentence, QStringLiteral("left-failed"));

    // Closed again, and the link once more: this time she is back on the board.
    // (By the window manager's own close key.)
    const xcb_window_t window = mira.appWindow("quillet");
    ASSERT_TRUE(
        mira.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)}));
    ASSERT_TRUE(mira.key(QStringLiteral("alt+F4")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mira.isViewable(window); }, 10'000));
    ASSERT_EQ(mira.session().launchAgain({link}), 0);
    seesInTheWindow(QStringLiteral("makeItYours"), QStringLiteral("left-joined"));
}

// How many pixels of a widget's rectangle on the screen are near the thread's
// red, the colour of a glass button's keyboard ring.
int threadRedIn(const QImage &screen, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = screen.pixelColor(x, y);
            if (pixel.red() > 170 && pixel.red() - pixel.green() > 60 && pixel.red() - pixel.blue() > 40)
                ++count;
        }
    return count;
}

TEST_F(ALinkWithTheWindowClosed, OnAComputerOnAnotherBoardAsksOnACardAnsweredFromTheKeyboard)
{
    // Mira is on a board of her own when the link to Ana's comes.
    ASSERT_TRUE(mira.launch(desk.serverArguments()) && mira.openApp()) << mira.transcript();
    ASSERT_TRUE(mira.click(QStringLiteral("name"))) << mira.transcript();
    ASSERT_TRUE(mira.type(QStringLiteral("Mira")));
    ASSERT_TRUE(mira.waitForText(QStringLiteral("primary"), QStringLiteral("start our board")));
    ASSERT_TRUE(mira.click(QStringLiteral("primary"))) << mira.transcript();
    ASSERT_TRUE(mira.click(QStringLiteral("sendLater"))) << mira.transcript();
    ASSERT_TRUE(mira.click(QStringLiteral("done"))) << mira.transcript();
    ASSERT_EQ(mira.session().launchAgain({link}), 0);

    // The question is a card of the window, with its two glass buttons; the
    // keyboard is on the one that keeps things as they are, and shows so.
    seesInTheWindow(QStringLiteral("text:move this computer to the board in this link?"),
                    QStringLiteral("move-boards"));
    const auto keep = mira.waitFor(QStringLiteral("keep"));
    const auto confirm = mira.waitFor(QStringLiteral("confirm"));
    ASSERT_TRUE(keep && confirm) << mira.transcript();
    EXPECT_TRUE(keep->value("focused").toBool());
    const auto ringOn = [&](const QJsonObject &button) {
        const double scale = mira.scale();
        const QRect rect = rectOf(button);
        return threadRedIn(mira.framebuffer(), QRect(rect.topLeft() * scale, rect.size() * scale));
    };
    int keepRing = 0;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (keepRing = ringOn(*keep)) > 20; }, 5000))
        << keepRing << " red pixels: the focused button shows no ring";

    // Shift+Tab takes the keyboard to "move to that board", whose ring then
    // shows instead; Return presses it, and the join goes ahead.
    ASSERT_TRUE(mira.key(QStringLiteral("shift+Tab")));
    ASSERT_TRUE(mira.waitFor(QStringLiteral("confirm"),
                             [](const QJsonObject &button) { return button.value("focused").toBool(); }, 5000))
        << QJsonDocument(mira.ask(QStringLiteral("focus"))).toJson().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ringOn(*keep) < keepRing / 4; }, 5000))
        << "the ring stays on the button that lost the keyboard";
    ASSERT_TRUE(mira.key(QStringLiteral("Return")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return desk.claimsOf(link) == 1; }, 20'000)) << mira.transcript();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !mira.ask(QStringLiteral("confirm")).value("found").toBool(); },
                                10'000))
        << "the question stays after its answer";
    seesInTheWindow(QStringLiteral("class:BoardEditorView"), QStringLiteral("moved"));
}

} // namespace
