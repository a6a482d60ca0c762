// The page about the two of you over a real pair on the loopback server: the
// presence lines, the confirmations' words and what each answer does, closing,
// and renders before and after the other person joined.
#include "app/menus/board_page.h"
#include "app/model/app_device.h"
#include "app/pairing/board_membership.h"
#include "support/loopback_pairing.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;
using Confirmation = BoardPage::Confirmation;

namespace {

QString renderDir()
{
    QString dir = qEnvironmentVariable("QUILLET_RENDER_DIR");
    if (dir.isEmpty())
        dir = QDir::current().filePath(QStringLiteral("menus-renders"));
    QDir().mkpath(dir);
    return dir;
}

void render(QWidget &widget, const QString &name)
{
    widget.resize(760, 900);
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.show();
    runFor(30);
    widget.grab().toImage().save(QDir(renderDir()).filePath(name + QStringLiteral(".png")));
}

QString labelText(QWidget &parent, const char *name)
{
    const auto *label = parent.findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}

class BoardPageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(room.start()); }

    AppModel &launched(AppDevice &device, const QString &name)
    {
        AppModel &model = device.launch();
        EXPECT_TRUE(runUntil([&] { return !model.isSettling(); }));
        model.setMyDisplayName(name);
        return model;
    }

    template <class F> void await(F call)
    {
        runTask([call](CancellationToken) { return call(); });
    }

    LoopbackRoom room;
    std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>(Date{1800000000});
    LoopbackPairing pairing{room, [s = sleeper] { return s->now().secondsSince1970 * 1000; }};
    QNetworkAccessManager network;
    AppDevice a{room, sleeper, network, QStringLiteral("page-a")};
    AppDevice b{room, sleeper, network, QStringLiteral("page-b")};
};

} // namespace

TEST(BoardPageWords, ConfirmationsNameThePerson)
{
    const auto leave = BoardPage::dialog(Confirmation::leave, QStringLiteral("your person"));
    EXPECT_EQ(leave.title, "disconnect this computer?");
    EXPECT_EQ(leave.message,
              "the board keeps going for your person. this computer can come back any time with our link.");
    EXPECT_EQ(leave.action, "disconnect");
    const auto release = BoardPage::dialog(Confirmation::release, QStringLiteral("Ben"));
    EXPECT_EQ(release.title, "let Ben's computers go?");
    EXPECT_EQ(release.action, "let them go");
    const auto newLink = BoardPage::dialog(Confirmation::newLink, QStringLiteral("Ben"));
    EXPECT_EQ(newLink.title, "make a new link?");
    EXPECT_EQ(newLink.action, "make a new link");
    EXPECT_EQ(BoardPage::keepIt, "keep it as it is");
}

TEST_F(BoardPageTest, BeforeAndAfterTheyJoinAndEachConfirmation)
{
    AppModel &ana = launched(a, QStringLiteral("Ana"));
    await([&] { return ana.membership().startOurBoard(); });
    ASSERT_TRUE(a.connected());
    ASSERT_TRUE(runUntil([&] { return !ana.presence().isPaired(PartnerID::b); }));

    int closes = 0;
    BoardPage::Hooks hooks;
    hooks.onClose = [&] { ++closes; };
    BoardPage page(ana, sleeper, hooks);
    render(page, QStringLiteral("board-page-alone"));
    EXPECT_EQ(labelText(page, "myStatus"), "this computer");
    EXPECT_EQ(labelText(page, "theirStatus"), "not here yet");
    EXPECT_EQ(labelText(page, "theirName"), "your person");
    EXPECT_EQ(page.findChild<QAbstractButton *>(QStringLiteral("release")), nullptr);

    // "keep it as it is" calls nothing.
    const auto linkBefore = ana.boardLink();
    page.ask(Confirmation::newLink);
    EXPECT_EQ(page.confirming(), Confirmation::newLink);
    page.answer(false);
    EXPECT_EQ(page.confirming(), std::nullopt);
    runFor(50);
    EXPECT_EQ(ana.boardLink(), linkBefore);

    // Ben joins with the link; the page changes live.
    AppModel &ben = launched(b, QStringLiteral("Ben"));
    await([&] { return ben.membership().join(BoardMembership::JoinDoor::link(ana.boardLink()->inviteId)); });
    ASSERT_TRUE(runUntil([&] { return ana.presence().isPaired(PartnerID::b); }));
    ASSERT_TRUE(runUntil([&] { return labelText(page, "theirStatus") != "not here yet"; }));
    ASSERT_TRUE(page.findChild<QAbstractButton *>(QStringLiteral("release")));
    render(page, QStringLiteral("board-page-paired"));

    // A new link: only the invite changes, Ben stays.
    page.ask(Confirmation::newLink);
    page.answer(true);
    ASSERT_TRUE(runUntil([&] { return ana.boardLink() && ana.boardLink() != linkBefore; }));
    EXPECT_TRUE(ana.presence().isPaired(PartnerID::b));

    // Escape and a click on the surround close the page.
    QTest::keyClick(&page, Qt::Key_Escape);
    QTest::mouseClick(&page, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(closes, 2);

    // Disconnecting leaves: the token goes and the page is no longer presented.
    ana.setPresentingBoardPage(true);
    page.ask(Confirmation::leave);
    page.answer(true);
    ASSERT_TRUE(runUntil([&] { return !ana.token().has_value(); }, 8000));
    EXPECT_FALSE(ana.isPresentingBoardPage());
}
