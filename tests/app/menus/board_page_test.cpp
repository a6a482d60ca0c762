// The page about the two of you over a real pair on the loopback server: the
// presence lines, the confirmations' words and what each answer does, closing,
// and renders before and after the other person joined.
#include "app/menus/appear_effect.h"
#include "app/menus/board_page.h"
#include "app/menus/close_button.h"
#include "app/menus/confirmation_card.h"
#include "app/menus/row_symbol.h"
#include "app/model/app_device.h"
#include "app/onboarding/bring_them_over.h"
#include "app/onboarding/bring_them_over_view.h"
#include "app/onboarding/card_parts.h"
#include "app/onboarding/code_boxes.h"
#include "app/onboarding/join_panel.h"
#include "app/pairing/board_membership.h"
#include "support/loopback_pairing.h"
#include "support/widget_waits.h"
#include "support/render_folder.h"
#include "widgets/support/animation_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;
using Confirmation = BoardPage::Confirmation;

namespace {

QString renderDir()
{
    return renderFolder(QStringLiteral("menus-renders"));
}

void render(QWidget &widget, const QString &name)
{
    widget.resize(760, 900);
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.show();
    ASSERT_TRUE(runUntilLaidOut());
    widget.grab().toImage().save(QDir(renderDir()).filePath(name + QStringLiteral(".png")));
}

QString labelText(QWidget &parent, const char *name)
{
    const auto *label = parent.findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}

class SteppedClock final : public Clock {
public:
    Date now() const override { return m_now; }
    void advance(double seconds) { m_now = m_now.addingSeconds(seconds); }

private:
    Date m_now = Date::fromSeconds(1'800'000'000);
};

class BoardPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        room.setSendsNames(true);
        ASSERT_TRUE(room.start());
    }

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
    runToSeeNothingMoreComes(50);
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

// In the board window at its first size the whole page is on show, its
// footer included, with nothing to scroll; in a smaller window the page
// scrolls, with a scroll bar that says so.
TEST_F(BoardPageTest, FitsTheWindowAtItsFirstSizeAndScrollsVisiblyInASmallerOne)
{
    AppModel &ana = launched(a, QStringLiteral("Ana"));
    await([&] { return ana.membership().startOurBoard(); });
    ASSERT_TRUE(a.connected());
    // Not paired yet: the tallest page, with "bring them over" in full.
    ASSERT_TRUE(runUntil([&] { return !ana.presence().isPaired(PartnerID::b); }));
    BoardPage page(ana, sleeper, {});
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.resize(1216, 820);
    page.show();
    ASSERT_TRUE(runUntilLaidOut());
    auto *scroll = page.findChild<QScrollArea *>();
    ASSERT_TRUE(scroll);
    for (const char *name : {"leave", "newLink", "version", "showJoin", "close"}) {
        SCOPED_TRACE(name);
        auto *widget = page.findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_TRUE(widget);
        const QRect where(widget->mapTo(&page, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(QRect(scroll->viewport()->mapTo(&page, QPoint(0, 0)), scroll->viewport()->size())
                        .contains(where) ||
                    std::string(name) == "close")
            << "below the page's end: " << where.y() << "+" << where.height() << " in a page of "
            << page.height() << " that shows " << scroll->viewport()->height() << " of "
            << scroll->widget()->height();
        EXPECT_TRUE(page.rect().contains(where));
    }
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible())
        << "nothing to scroll at the first size: the page shows " << scroll->viewport()->height() << " of "
        << scroll->widget()->sizeHint().height()
        << " (at its width: " << scroll->widget()->heightForWidth(scroll->viewport()->width()) << ")";
    page.grab().toImage().save(QDir(renderDir()).filePath(QStringLiteral("board-page-first-size.png")));

    page.resize(1216, 560);
    ASSERT_TRUE(runUntilLaidOut());
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible()) << "a smaller window scrolls, and shows it";
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    page.grab().toImage().save(QDir(renderDir()).filePath(QStringLiteral("board-page-small-window.png")));
}

// What is open on the page stays open while the other person's presence,
// name and music come and go: only the parts whose inputs changed are made
// again, and those update in place.
TEST_F(BoardPageTest, OpenPartsSurvivePresenceChanges)
{
    AppModel &ana = launched(a, QStringLiteral("Ana"));
    await([&] { return ana.membership().startOurBoard(); });
    AppModel &ben = launched(b, QStringLiteral("Ben"));
    await([&] { return ben.membership().join(BoardMembership::JoinDoor::link(ana.boardLink()->inviteId)); });
    ASSERT_TRUE(runUntil([&] { return ana.presence().isPaired(PartnerID::b); }));

    BoardPage page(ana, sleeper, {});
    render(page, QStringLiteral("board-page-before-presence"));
    ASSERT_TRUE(runUntil([&] { return labelText(page, "theirName") == "Ben"; }))
        << labelText(page, "theirName").toStdString() << " / "
        << ana.presence().name(PartnerID::b).toStdString();
    // Ana opens the join panel and starts typing a code, and opens the code card.
    QTest::mouseClick(page.findChild<QAbstractButton *>(QStringLiteral("showJoin")), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return page.findChild<JoinPanel *>() != nullptr; }));
    auto *panel = page.findChild<JoinPanel *>();
    ASSERT_TRUE(panel);
    QTest::keyClicks(panel->boxes(), QStringLiteral("123"));
    ASSERT_EQ(panel->boxes()->digits(), "123");
    auto *share = page.findChild<BringThemOverView *>();
    ASSERT_TRUE(share);
    share->state().openCode();
    ASSERT_TRUE(runUntil([&] { return share->state().showsCode(); }));
    auto *myName = page.findChild<QLineEdit *>(QStringLiteral("myName"));
    auto *theirStatus = page.findChild<QLabel *>(QStringLiteral("theirStatus"));

    // Bursts of presence, and Ben renaming himself, which reaches Ana through the room.
    for (int i = 0; i < 3; ++i)
        emit ana.presenceChanged();
    ben.setMyDisplayName(QStringLiteral("Benjamin"));
    sleeper->advance(1); // the name goes up after the typing stops
    ASSERT_TRUE(runUntil([&] { return labelText(page, "theirName") == "Benjamin"; }, 8000));
    runToSeeNothingMoreComes(30); // a rebuild of what is open would come now
    EXPECT_EQ(page.findChild<JoinPanel *>(), panel);
    EXPECT_EQ(panel->boxes()->digits(), "123");
    EXPECT_EQ(page.findChild<BringThemOverView *>(), share);
    EXPECT_TRUE(share->state().showsCode());
    EXPECT_EQ(page.findChild<QLineEdit *>(QStringLiteral("myName")), myName);
    EXPECT_EQ(page.findChild<QLabel *>(QStringLiteral("theirStatus")), theirStatus);
    // The release button follows the name.
    const auto *release = page.findChild<QAbstractButton *>(QStringLiteral("release"));
    ASSERT_TRUE(release);
    EXPECT_EQ(release->text(), "let Benjamin's computers go");
    render(page, QStringLiteral("board-page-join-open"));

    // Ben going away changes his line, in place.
    b.quit();
    ASSERT_TRUE(runUntil([&] { return labelText(page, "theirStatus") == "away"; }, 8000));
    EXPECT_EQ(page.findChild<QLabel *>(QStringLiteral("theirStatus")), theirStatus);
    EXPECT_EQ(page.findChild<JoinPanel *>(), panel);
}

// The close button: a 30-point circle of glass whose corners let clicks
// through; the desktop switch is a toggle that writes the model.
TEST_F(BoardPageTest, CloseButtonAndDesktopSwitch)
{
    AppModel &ana = launched(a, QStringLiteral("Ana"));
    await([&] { return ana.membership().startOurBoard(); });
    int closes = 0;
    BoardPage::Hooks hooks;
    hooks.onClose = [&] { ++closes; };
    BoardPage page(ana, sleeper, hooks);
    render(page, QStringLiteral("board-page-controls"));

    auto *close = page.findChild<CloseButton *>();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->size(), QSize(30, 30));
    EXPECT_EQ(close->accessibleName(), "close");
    QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(1, 1)); // a corner, outside the circle
    EXPECT_EQ(closes, 0);
    QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(15, 15));
    EXPECT_EQ(closes, 1);
    // It sits 14 points inside the card's top-trailing corner of glass.
    QImage picture(close->size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    close->render(&picture, {}, {}, QWidget::DrawChildren);
    EXPECT_LT(qAlpha(picture.pixel(0, 0)), 40);
    EXPECT_GT(qAlpha(picture.pixel(15, 3)), 100);

    auto *toggle = page.findChild<QWidget *>(QStringLiteral("desktopSwitch"));
    ASSERT_TRUE(toggle);
    const bool before = ana.showsBoardOnDesktop();
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(ana.showsBoardOnDesktop(), !before);
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(ana.showsBoardOnDesktop(), before);
}

// The page comes in scaling up from 0.98 as it fades in, and goes out the
// same way; the driver ticks only while it moves. Opening "join with a link
// or code" fades the panel in.
TEST_F(BoardPageTest, ComesInAndGoesOutOnTheAppearSpring)
{
    AppModel &ana = launched(a, QStringLiteral("Ana"));
    await([&] { return ana.membership().startOurBoard(); });
    SteppedClock clock;
    AnimationDriver driver(clock);
    BoardPage::Hooks hooks;
    hooks.driver = &driver;
    BoardPage page(ana, sleeper, hooks);
    render(page, QStringLiteral("board-page-still"));
    EXPECT_FALSE(driver.isRunning());

    page.present();
    auto *effect = qobject_cast<AppearEffect *>(page.findChild<GlassCard *>()->graphicsEffect());
    ASSERT_TRUE(effect);
    EXPECT_DOUBLE_EQ(effect->scale(), 0.98);
    EXPECT_DOUBLE_EQ(page.shown(), 0);
    EXPECT_TRUE(driver.isRunning());
    clock.advance(0.1);
    driver.advanceAll();
    EXPECT_GT(page.shown(), 0.2);
    EXPECT_LT(page.shown(), 1);
    EXPECT_GT(effect->scale(), 0.98);
    page.grab().toImage().save(QDir(renderDir()).filePath(QStringLiteral("board-page-coming-in.png")));
    for (int i = 0; i < 200 && driver.isRunning(); ++i) {
        clock.advance(1.0 / 60);
        driver.advanceAll();
    }
    EXPECT_FALSE(driver.isRunning()); // at rest, nothing ticks
    EXPECT_EQ(page.findChild<GlassCard *>()->graphicsEffect(), nullptr);
    EXPECT_DOUBLE_EQ(page.shown(), 1);

    // The join panel fades in when asked for.
    QTest::mouseClick(page.findChild<QAbstractButton *>(QStringLiteral("showJoin")), Qt::LeftButton);
    auto *panel = page.findChild<JoinPanel *>();
    ASSERT_TRUE(panel);
    EXPECT_LT(AppearEffect::progressOf(panel), 0.01);
    for (int i = 0; i < 200 && driver.isRunning(); ++i) {
        clock.advance(1.0 / 60);
        driver.advanceAll();
    }
    EXPECT_DOUBLE_EQ(AppearEffect::progressOf(panel), 1);

    bool gone = false;
    page.dismiss([&] { gone = true; });
    clock.advance(0.1);
    driver.advanceAll();
    EXPECT_FALSE(gone);
    EXPECT_LT(page.shown(), 1);
    for (int i = 0; i < 200 && !gone; ++i) {
        clock.advance(1.0 / 60);
        driver.advanceAll();
    }
    EXPECT_TRUE(gone);
    EXPECT_FALSE(driver.isRunning());
}

// The membership questions are asked on the page itself, in its own glass
// card, not in a window of the system's: clicking the footer opens it, and
// Escape, a click on the dimmed page or "keep it as it is" keep things.
TEST_F(BoardPageTest, ConfirmationIsTheAppsOwnCardOnThePage)
{
    AppModel &ana = launched(a, QStringLiteral("Ana"));
    await([&] { return ana.membership().startOurBoard(); });
    ASSERT_TRUE(ana.token());
    AnimationDriver driver(SystemClock::shared());
    BoardPage::Hooks hooks;
    hooks.driver = &driver; // so the test sees when the card has come in
    BoardPage page(ana, sleeper, hooks);
    render(page, QStringLiteral("board-page-before-confirm"));
    auto *leave = page.findChild<QAbstractButton *>(QStringLiteral("leave"));
    ASSERT_TRUE(leave);

    const auto open = [&] {
        QTest::mouseClick(leave, Qt::LeftButton);
        // It comes in.
        return runUntil([&] { return page.confirmationCard() && !driver.isRunning(); })
                   ? page.confirmationCard()
                   : nullptr;
    };
    ConfirmationCard *card = open();
    ASSERT_TRUE(card);
    EXPECT_EQ(page.confirming(), Confirmation::leave);
    EXPECT_EQ(card->parentWidget(), &page);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->geometry(), page.rect());
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QDialog *>(top) && top->isVisible()) << "no window of the system's";
    QStringList words;
    for (const QLabel *label : card->findChildren<QLabel *>())
        words << label->text();
    EXPECT_TRUE(words.contains("disconnect this computer?"));
    EXPECT_TRUE(words.contains("the board keeps going for your person. this computer can come back any time "
                               "with our link."));
    EXPECT_EQ(card->actionButton()->text(), "disconnect");
    EXPECT_EQ(card->keepButton()->text(), "keep it as it is");
    EXPECT_TRUE(card->keepButton()->hasFocus() || !page.isActiveWindow());
    const QImage asked = page.grab().toImage();
    asked.save(QDir(renderDir()).filePath(QStringLiteral("board-page-confirm-leave.png")));
    // The card is drawn over the page, in the middle.
    const QPoint middle = card->card()->geometry().center();
    EXPECT_GT(qGray(asked.pixel(middle)), 200) << "cream glass under the words";

    // Escape keeps, and the page stays open.
    QTest::keyClick(card, Qt::Key_Escape);
    EXPECT_EQ(page.confirming(), std::nullopt);
    EXPECT_TRUE(runUntil([&] { return page.confirmationCard() == nullptr; }));
    // A click on the dimmed page keeps.
    card = open();
    ASSERT_TRUE(card);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(page.confirming(), std::nullopt);
    // "keep it as it is" keeps.
    card = open();
    ASSERT_TRUE(card);
    QTest::mouseClick(card->keepButton(), Qt::LeftButton);
    EXPECT_EQ(page.confirming(), std::nullopt);
    runToSeeNothingMoreComes(50);
    EXPECT_TRUE(ana.token());

    // "disconnect" leaves.
    card = open();
    ASSERT_TRUE(card);
    QTest::mouseClick(card->actionButton(), Qt::LeftButton);
    EXPECT_EQ(page.confirming(), std::nullopt);
    ASSERT_TRUE(runUntil([&] { return !ana.token().has_value(); }, 8000));
}

// What the page says is true on this computer: no other system's words or
// key signs, the desktop switch's keys as the menus print them, and the rows'
// pictures drawn as icons, not characters.
TEST_F(BoardPageTest, WordsAndPicturesAreThisComputers)
{
    AppModel &ana = launched(a, QStringLiteral("Ana"));
    await([&] { return ana.membership().startOurBoard(); });
    BoardPage page(ana, sleeper, {});
    render(page, QStringLiteral("board-page-words"));

    QStringList texts;
    for (const QWidget *widget : page.findChildren<QWidget *>()) {
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            texts << label->text();
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            texts << button->text();
        texts << widget->toolTip();
    }
    for (const Confirmation c : {Confirmation::leave, Confirmation::release, Confirmation::newLink}) {
        const auto words = BoardPage::dialog(c, QStringLiteral("Ben"));
        texts << words.title << words.message << words.action;
    }
    const QRegularExpression foreign(
        QStringLiteral("\\bmacs?\\b|macos|apple music|in contacts|\\btap\\b|[\u2318\u21e7\u2325\u2303]"),
        QRegularExpression::CaseInsensitiveOption);
    for (const QString &text : texts)
        EXPECT_FALSE(foreign.match(text).hasMatch()) << text.toStdString();

    EXPECT_EQ(labelText(page, "desktopLine"),
              "the window behind your icons — off for a screen share, back with Ctrl+Shift+D");
    const QKeySequence menuKeys = QKeySequence(QStringLiteral("Ctrl+Shift+D"));
    EXPECT_TRUE(labelText(page, "desktopLine").endsWith(menuKeys.toString(QKeySequence::NativeText)));

    // The desktop row's symbol: a drawn icon in thread red while on, muted when off.
    auto *symbol = page.findChild<SymbolDisc *>(QStringLiteral("desktopSymbol"));
    ASSERT_TRUE(symbol);
    const auto threadPixels = [](const QImage &image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += c.alpha() > 150 && c.red() > 150 && c.green() < 110 && c.blue() < 140;
            }
        return n;
    };
    ana.setShowsBoardOnDesktop(true);
    EXPECT_TRUE(runUntil([&] { return threadPixels(symbol->grab().toImage()) > 40; }));
    symbol->grab().toImage().save(QDir(renderDir()).filePath(QStringLiteral("desktop-symbol-on.png")));
    ana.setShowsBoardOnDesktop(false);
    EXPECT_TRUE(runUntil([&] { return threadPixels(symbol->grab().toImage()) == 0; }));
}

// The question's glass stands over a blur of the page, not over its rows:
// the same card over sharp stripes and over a flat grey of the same mean
// differs only by a little inside the glass (before, the stripes read
// through the words at the dimmed page's full contrast).
TEST(ConfirmationCardGlass, ThePageBehindDoesNotReadThroughTheCard)
{
    class Page : public QWidget {
    public:
        explicit Page(bool stripes) : m_stripes(stripes) {}

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.fillRect(rect(), QColor(128, 128, 128));
            if (!m_stripes)
                return;
            painter.fillRect(rect(), Qt::white);
            for (int y = 0; y < height(); y += 4)
                painter.fillRect(0, y, width(), 2, Qt::black);
        }

    private:
        bool m_stripes;
    };
    AnimationDriver driver(SystemClock::shared());
    const auto ask = [&](bool stripes, QRect *glass) {
        Page page(stripes);
        page.resize(700, 600);
        page.setAttribute(Qt::WA_DontShowOnScreen);
        page.show();
        EXPECT_TRUE(runUntilLaidOut());
        ConfirmationCard card({QStringLiteral("disconnect this computer?"),
                               QStringLiteral("it can come back."), QStringLiteral("disconnect"),
                               QStringLiteral("keep it as it is")},
                              driver, &page);
        EXPECT_TRUE(runUntil([&] { return !driver.isRunning(); })); // the card comes in
        const int room = GlassCard::shadowRoom;
        *glass = card.card()->geometry().adjusted(room + 30, room / 2 + 30, -room - 30, -room * 3 / 2 - 30);
        return page.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    QRect glass;
    const QImage overStripes = ask(true, &glass);
    const QImage overGrey = ask(false, &glass);
    overStripes.save(QDir(renderDir()).filePath(QStringLiteral("confirmation-over-stripes.png")));
    ASSERT_EQ(overStripes.size(), overGrey.size());
    int worst = 0;
    for (int y = glass.top(); y <= glass.bottom(); ++y)
        for (int x = glass.left(); x <= glass.right(); ++x)
            worst = std::max(worst, std::abs(qGray(overStripes.pixel(x, y)) - qGray(overGrey.pixel(x, y))));
    EXPECT_LE(worst, 10) << "what lies behind shows through the card's glass";
}
