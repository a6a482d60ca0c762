// The first-run window over a real model and the loopback server: the
// settling row after 0.6 s, the cards and their buttons, starting a board
// from the hello card, and renders of every card.
#include "app/model/app_device.h"
#include "app/onboarding/bring_them_over.h"
#include "app/onboarding/bring_them_over_view.h"
#include "app/onboarding/card_parts.h"
#include "app/onboarding/choose_person.h"
#include "app/onboarding/code_boxes.h"
#include "app/onboarding/first_run_view.h"
#include "app/onboarding/name_field.h"
#include "app/onboarding/onboarding_overlay.h"
#include "app/onboarding/together_badge.h"
#include "app/pairing/board_membership.h"
#include "design/fonts.h"
#include "support/loopback_pairing.h"
#include "support/render_folder.h"
#include "support/widget_waits.h"
#include "widgets/window/window_backdrop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;
using Phase = BoardMembership::PairingPhase;
using Card = FirstRunCard::Card;

namespace {

QString renderDir()
{
    return renderFolder(QStringLiteral("onboarding-renders"));
}

QImage render(QWidget &widget, const QString &name)
{
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.show();
    QCoreApplication::processEvents();
    if (auto *first = qobject_cast<FirstRunView *>(&widget)) {
        first->backdrop().waitForPictures();
        QCoreApplication::processEvents();
    }
    const QImage image = widget.grab().toImage();
    image.save(QDir(renderDir()).filePath(name + QStringLiteral(".png")));
    return image;
}

template <class T> T *child(QWidget &parent, const char *name)
{
    return parent.findChild<T *>(QString::fromLatin1(name));
}

class FirstRunViewTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(room.start()); }

    AppModel &launched()
    {
        AppModel &model = device.launch();
        EXPECT_TRUE(runUntil([&] { return !model.isSettling() && pairing.requests("/handoff").size() > 0; }));
        return model;
    }

    LoopbackRoom room;
    std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>(Date{1800000000});
    LoopbackPairing pairing{room, [s = sleeper] { return s->now().secondsSince1970 * 1000; }};
    QNetworkAccessManager network;
    AppDevice device{room, sleeper, network, QStringLiteral("first-run")};
};

} // namespace

TEST_F(FirstRunViewTest, SettlingRowShowsOnlyAfterPointSixSeconds)
{
    // The server takes its time to say that no invite waits.
    LoopbackHttpServer::Response slow = LoopbackHttpServer::Response::json(R"({"error":"not_found"})", 404);
    slow.delayMs = 1500;
    pairing.answerNext(QStringLiteral("/handoff"), slow);
    AppModel &model = device.launch();
    ASSERT_TRUE(runUntil([&] { return model.isSettling(); }));
    FirstRunView view(model, sleeper);
    EXPECT_EQ(view.cards().card(), Card::settling);
    EXPECT_FALSE(view.cards().showsSettling());
    const auto settlingWaits = [&] {
        const auto &asked = sleeper->requestedDurations();
        return std::count(asked.begin(), asked.end(), FirstRunCard::settlingDelay);
    };
    ASSERT_TRUE(runUntil([&] { return settlingWaits() == 1; }));
    sleeper->advance(0.5);
    runToSeeNothingMoreComes(10);
    EXPECT_FALSE(view.cards().showsSettling());
    sleeper->advance(0.15);
    ASSERT_TRUE(runUntil([&] { return view.cards().showsSettling(); }, 1000));
    render(view, QStringLiteral("first-run-settling"));

    ASSERT_TRUE(runUntil([&] { return !model.isSettling(); }));
    EXPECT_FALSE(view.cards().showsSettling());
    EXPECT_EQ(view.cards().card(), Card::hello);
}

// The row counts from when the settling began, not from when the card came:
// a window that took 0.45 s to come waits 0.15 s more, and one built once the
// settling has lasted 0.6 s shows the row from its first look.
TEST_F(FirstRunViewTest, SettlingRowCountsFromWhenTheSettlingBeganNotFromWhenTheCardCame)
{
    pairing.answerNext(QStringLiteral("/handoff"), LoopbackHttpServer::Response::never());
    AppModel &model = device.launch();
    ASSERT_TRUE(runUntil([&] { return model.isSettling(); }));
    ASSERT_EQ(model.settlingSince(), sleeper->now());
    sleeper->advance(0.45);

    const std::size_t asked = sleeper->requestedDurations().size();
    FirstRunView late(model, sleeper);
    EXPECT_EQ(late.cards().card(), Card::settling);
    EXPECT_FALSE(late.cards().showsSettling());
    ASSERT_TRUE(runUntil([&] { return sleeper->requestedDurations().size() > asked; }));
    sleeper->advance(0.1);
    runToSeeNothingMoreComes(10);
    EXPECT_FALSE(late.cards().showsSettling()) << "shown before the settling had lasted 0.6 s";
    sleeper->advance(0.06);
    EXPECT_TRUE(runUntil([&] { return late.cards().showsSettling(); }, 1000))
        << "not shown once the settling had lasted 0.61 s";

    FirstRunView later(model, sleeper);
    EXPECT_TRUE(later.cards().showsSettling());
    EXPECT_TRUE(model.isSettling());
}

TEST_F(FirstRunViewTest, HelloCardNeedsANameThenStartsTheBoard)
{
    AppModel &model = launched();
    FirstRunView view(model, sleeper);
    auto *primary = child<QAbstractButton>(view, "primary");
    auto *name = child<QLineEdit>(view, "name");
    ASSERT_TRUE(primary && name);
    EXPECT_EQ(primary->text(), "start our board");
    EXPECT_FALSE(primary->isEnabled());
    EXPECT_EQ(primary->toolTip(), "your name first — it's what they'll see");
    EXPECT_TRUE(child<QAbstractButton>(view, "startInstead")->isHidden());
    render(view, QStringLiteral("first-run-hello"));

    QTest::keyClicks(name, QStringLiteral("   "));
    EXPECT_FALSE(primary->isEnabled());
    QTest::keyClicks(name, QStringLiteral("Ana"));
    EXPECT_EQ(model.myDisplayName(), "   Ana");
    EXPECT_TRUE(primary->isEnabled());

    // "i have their link or code" and "back" move between the steps and clear a failure.
    model.membership().setPairing(Phase::failed(QStringLiteral("that didn't work just then.")));
    EXPECT_FALSE(child<QLabel>(view, "failure")->isHidden());
    render(view, QStringLiteral("first-run-hello-failed"));
    child<QAbstractButton>(view, "haveLink")->click();
    EXPECT_EQ(view.cards().card(), Card::join);
    EXPECT_EQ(model.membership().pairing(), Phase::idle());
    render(view, QStringLiteral("first-run-join"));
    child<QAbstractButton>(view, "back")->click();
    EXPECT_EQ(view.cards().card(), Card::hello);

    // A choice covers the step; cancelling returns to it.
    PairingPeople people;
    people.names = {{PartnerID::a, QStringLiteral("Ana")}, {PartnerID::b, QStringLiteral("Ben")}};
    people.suggested = PartnerID::b;
    model.membership().setPairing(
        Phase::choosing(people, BoardMembership::JoinDoor::code(QStringLiteral("123456"))));
    EXPECT_EQ(view.cards().card(), Card::choosing);
    render(view, QStringLiteral("first-run-choosing"));
    child<QAbstractButton>(view, "notNow")->click();
    EXPECT_EQ(model.membership().pairing(), Phase::idle());
    EXPECT_EQ(view.cards().card(), Card::hello);

    // Return in the field starts the board: the model gains a token and, once
    // the new board's file is read, asks to bring the other person over.
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return model.onboarding() == AppModel::OnboardingStep::bringThemOver; }));
    EXPECT_TRUE(model.token().has_value());
}

// Returns pressed quickly in the name field start one board: the field waits
// out the start like the buttons do.
TEST_F(FirstRunViewTest, QuickReturnsInTheNameFieldStartOneBoard)
{
    AppModel &model = launched();
    FirstRunView view(model, sleeper);
    auto *name = child<QLineEdit>(view, "name");
    ASSERT_TRUE(name);
    QTest::keyClicks(name, QStringLiteral("Ana"));
    for (int press = 0; press < 3; ++press)
        QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return model.token().has_value(); }));
    runToSeeNothingMoreComes(100);
    for (int press = 0; press < 2; ++press)
        QTest::keyClick(name, Qt::Key_Return); // once a board is there, Return starts none
    runToSeeNothingMoreComes(100);
    EXPECT_EQ(pairing.requests(QStringLiteral("/couples")).size(), 1);
}

// "start our board" pressed once: the button waits from the press itself
// (before the start has reached the model) until the start ends. A board made
// leaves it waiting, as the editor takes the window's place; a failure gives
// it back, with the sentence under it.
TEST_F(FirstRunViewTest, StartOurBoardWaitsFromThePressUntilTheEditorOrAFailure)
{
    struct Case {
        const char *name;
        std::optional<LoopbackPairing::Response> answer; // the server's answer to the start, else served
        bool made;
    };
    const Case cases[] = {
        {"a board made", std::nullopt, true},
        {"the server failing", LoopbackPairing::Response::json(R"({"error":"internal"})", 500), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppDevice device{room, sleeper, network, QStringLiteral("start-once")};
        AppModel &model = device.launch();
        ASSERT_TRUE(
            runUntil([&] { return !model.isSettling() && model.membership().pairing() == Phase::idle(); }));
        if (c.answer)
            pairing.answerNext(QStringLiteral("/couples"), *c.answer);
        FirstRunView view(model, sleeper);
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
        auto *primary = child<QAbstractButton>(view, "primary");
        auto *name = child<QLineEdit>(view, "name");
        ASSERT_TRUE(primary && name);
        QTest::keyClicks(name, QStringLiteral("Ana"));
        ASSERT_TRUE(primary->isEnabled());
        const int before = int(pairing.requests(QStringLiteral("/couples")).size());

        // What the button says after every change the view follows, and on every turn.
        QStringList seen;
        const auto look = [&] {
            seen << (primary->isEnabled() ? QStringLiteral("active ") : QStringLiteral("waiting ")) +
                        primary->text();
        };
        // Looks end before `seen` goes: the view outlives it, and what its
        // going away changes in the model must not reach a list that is gone.
        QObject looking;
        for (auto signal : {&AppModel::tokenChanged, &AppModel::onboardingChanged,
                            &AppModel::boardLinkChanged, &AppModel::myDisplayNameChanged})
            QObject::connect(&model, signal, &looking, look);
        QObject::connect(&model.membership(), &BoardMembership::pairingChanged, &looking, look);
        QTest::mouseClick(primary, Qt::LeftButton);
        look(); // before the event loop has turned
        ASSERT_TRUE(runUntil([&] {
            look();
            return model.token().has_value() || model.membership().pairing().kind == Phase::Kind::failed;
        }));
        QCoreApplication::processEvents(); // and the turn after
        look();

        const QString waiting = QStringLiteral("waiting one moment\u2026");
        const QString active = QStringLiteral("active start our board");
        const std::string all = seen.join(u'|').toStdString();
        EXPECT_EQ(seen.first(), waiting) << "the press itself: " << all;
        EXPECT_EQ(pairing.requests(QStringLiteral("/couples")).size(), before + 1);
        // Waiting throughout; after a failure, active from then on.
        const qsizetype back = c.made ? seen.size() : seen.indexOf(active);
        ASSERT_GT(back, 0) << all;
        for (qsizetype i = 0; i < seen.size(); ++i)
            ASSERT_EQ(seen[i].toStdString(), (i < back ? waiting : active).toStdString())
                << "at " << i << ": " << all;
        EXPECT_EQ(child<QLabel>(view, "failure")->isVisible(), !c.made);
        EXPECT_EQ(model.token().has_value(), c.made);
        view.hide();
        device.quit();
    }
}

// Started again after leaving a board: the card shown from the launch says
// "finding your board" until the keyring and the server have both answered,
// then the hello card, once, as it stays: "come back to our board" from its
// first showing, its button never moving under a pointer aimed at it.
TEST_F(FirstRunViewTest, AfterLeavingTheHelloCardShowsOnceAsItStays)
{
    {
        AppModel &model = launched();
        model.setMyDisplayName(QStringLiteral("Ana"));
        runTask([&model](CancellationToken) { return model.membership().startOurBoard(); });
        ASSERT_TRUE(model.token());
        runTask([&model](CancellationToken) { return model.membership().leaveBoard(); });
        ASSERT_FALSE(model.token());
        ASSERT_TRUE(model.boardLink());
        device.quit();
    }
    const auto handoffs = pairing.requests(QStringLiteral("/handoff")).size();
    AppModel &model = device.launch();
    FirstRunView view(model, sleeper);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    auto *primary = child<QAbstractButton>(view, "primary");
    ASSERT_TRUE(primary);
    QStringList seen;
    const auto look = [&] {
        const bool hello = view.cards().card() == Card::hello;
        const QString now = hello ? QStringLiteral("hello: ") + primary->text() +
                                        (child<QAbstractButton>(view, "startInstead")->isVisible()
                                             ? QStringLiteral(" / start a new board instead")
                                             : QString())
                                  : QStringLiteral("not hello");
        if (seen.isEmpty() || seen.last() != now)
            seen << now;
    };
    look();
    QObject::connect(&view.cards(), &FirstRunCard::changed, &view, look);
    QObject::connect(&model, &AppModel::boardLinkChanged, &view, look);
    ASSERT_TRUE(runUntil([&] {
        look();
        return pairing.requests(QStringLiteral("/handoff")).size() > handoffs && !model.isSettling();
    }));
    QCoreApplication::processEvents(); // and the turn after
    look();
    EXPECT_EQ(seen.join(u'|').toStdString(),
              "not hello|hello: come back to our board / start a new board instead");
}

TEST_F(FirstRunViewTest, LockedKeyringCardRetries)
{
    device.keychainAccess = std::make_shared<ShutKeychain>(device.secrets, 100);
    AppModel &model = device.launch();
    ASSERT_TRUE(runUntil([&] {
        sleeper->advanceToNextDeadline();
        return model.keychainLocked();
    }));
    FirstRunView view(model, sleeper);
    EXPECT_EQ(view.cards().card(), Card::locked);
    render(view, QStringLiteral("first-run-locked"));
}

// A link's join shows on the join card, whichever card the person was at.
TEST_F(FirstRunViewTest, AJoinCardRequestTurnsTheHelloCardToTheJoinCard)
{
    AppModel &model = launched();
    FirstRunView view(model, sleeper);
    ASSERT_EQ(view.cards().card(), FirstRunCard::Card::hello);
    model.requestJoinCard();
    EXPECT_EQ(view.cards().card(), FirstRunCard::Card::join);
    EXPECT_TRUE(view.findChild<CodeBoxes *>()->isVisibleTo(&view));
}

TEST_F(FirstRunViewTest, CodeBoxesSubmitJoinsAndClearWhenTheJoinEnds)
{
    AppModel &model = launched();
    FirstRunView view(model, sleeper);
    view.cards().goToJoin();
    auto *boxes = view.findChild<CodeBoxes *>();
    ASSERT_TRUE(boxes);
    render(view, QStringLiteral("first-run-join-empty"));
    QTest::keyClicks(boxes, QStringLiteral("12a3"));
    EXPECT_EQ(boxes->digits(), "123");
    QTest::keyClick(boxes, Qt::Key_4, Qt::ControlModifier);
    EXPECT_EQ(boxes->digits(), "123");
    render(view, QStringLiteral("first-run-join-typing"));
    // A digit an input method commits (a compose sequence, a full-width
    // keyboard's) is typed as a key's is.
    ASSERT_TRUE(boxes->inputMethodQuery(Qt::ImEnabled).toBool());
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("9"));
    QCoreApplication::sendEvent(boxes, &committed);
    EXPECT_EQ(boxes->digits(), "1239");
    QTest::keyClicks(boxes, QStringLiteral("99"));
    // No board has that code: the join fails, the boxes empty and show the sentence.
    ASSERT_TRUE(runUntil([&] { return model.membership().pairing().kind == Phase::Kind::failed; }));
    EXPECT_EQ(boxes->digits(), "");
    EXPECT_FALSE(boxes->isWorking());
    render(view, QStringLiteral("first-run-join-failed"));
}

TEST_F(FirstRunViewTest, BringThemOverCopiesTheMessageAndMintsACode)
{
    AppModel &model = launched();
    model.setMyDisplayName(QStringLiteral("Ana"));
    runTask([&model](CancellationToken) { return model.membership().startOurBoard(); });
    ASSERT_TRUE(model.token());
    // The room's welcome says who is on the board.
    ASSERT_TRUE(runUntil([&] { return !model.presence().isPaired(PartnerID::b); }));
    BringThemOverView view(model, false, sleeper);
    BringThemOver &state = view.state();
    EXPECT_EQ(state.shareTitle(), "send them our link");
    render(view, QStringLiteral("bring-them-over"));

    child<QAbstractButton>(view, "copy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), model.membership().shareMessage(std::nullopt));
    EXPECT_EQ(QGuiApplication::clipboard()->text().count(u'\n'), 1);
    EXPECT_TRUE(state.copied());
    const auto copiedWaits = [&] {
        const auto &asked = sleeper->requestedDurations();
        return std::count(asked.begin(), asked.end(), BringThemOver::copiedSeconds);
    };
    ASSERT_TRUE(runUntil([&] { return copiedWaits() == 1; }));
    sleeper->advance(1);
    child<QAbstractButton>(view, "copy")->click(); // no second timer
    ASSERT_TRUE(runPostedWork());
    EXPECT_EQ(copiedWaits(), 1);
    sleeper->advance(1.01);
    ASSERT_TRUE(runUntil([&] { return !state.copied(); }, 1000));

    child<QAbstractButton>(view, "openCode")->click();
    ASSERT_TRUE(runUntil([&] { return model.membership().liveShareCode().has_value(); }));
    EXPECT_EQ(pairing.requests(QStringLiteral("/codes")).size(), 1);
    const QString code = model.membership().liveShareCode()->code;
    child<QAbstractButton>(view, "copy")->click();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(
        QStringLiteral("or type ") + code.left(3) + u' ' + code.right(3) + QStringLiteral(" in the app")));
    render(view, QStringLiteral("bring-them-over-code"));

    // The badge follows the name as it is typed.
    model.setMyDisplayName(QStringLiteral("Ana B"));
    TogetherBadge badge(model, 54);
    const auto [me, them] = TogetherBadge::faces(model, 54, nullptr);
    EXPECT_EQ(me.name, "Ana B");
    EXPECT_EQ(them.name, "your person");
    EXPECT_FALSE(them.showsPresence);
    render(badge, QStringLiteral("together-badge"));
}

// The name field keeps saying "your name" while it has the focus and is
// empty (Qt alone hides a centred field's placeholder on focus), and stops
// the moment the person types.
TEST(NameFieldPlaceholder, ShowsWhileFocusedUntilTyping)
{
    const auto inkPixels = [](QWidget &host, QLineEdit &field) {
        QApplication::setActiveWindow(&host);
        field.setFocus();
        QCoreApplication::processEvents();
        const QImage image = field.grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += qAlpha(image.pixel(x, y)) > 60 && qGray(image.pixel(x, y)) < 200;
        return std::pair{n, image};
    };
    const auto setUp = [](QLineEdit &field) {
        field.setPlaceholderText(QStringLiteral("your name"));
        field.setFont(DS::display(22, QFont::Bold));
        field.setAlignment(Qt::AlignCenter);
        field.setFrame(false);
        field.setFixedSize(230, 44);
    };

    // Qt's own field: focused and centred, its placeholder is gone.
    QWidget plainHost;
    QLineEdit plain(&plainHost);
    setUp(plain);
    plainHost.setAttribute(Qt::WA_DontShowOnScreen);
    plainHost.show();
    const auto [plainInk, plainImage] = inkPixels(plainHost, plain);
    ASSERT_TRUE(plain.hasFocus());
    EXPECT_LT(plainInk, 40) << "only the text cursor";

    QWidget host;
    NameField field(&host);
    setUp(field);
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.show();
    const auto [focusedInk, focused] = inkPixels(host, field);
    ASSERT_TRUE(field.hasFocus());
    EXPECT_GT(focusedInk, 150) << "the placeholder shows in the focused field";
    focused.save(QDir(renderDir()).filePath(QStringLiteral("name-field-focused-empty.png")));

    // Typing takes it away; the typed name is drawn instead.
    QTest::keyClicks(&field, QStringLiteral("A"));
    EXPECT_FALSE(field.showsPlaceholder());
    const auto [typedInk, typed] = inkPixels(host, field);
    EXPECT_LT(typedInk, focusedInk) << "one letter is less ink than \"your name\"";
    EXPECT_NE(typed, focused);
    field.clear();
    EXPECT_TRUE(field.showsPlaceholder());
}

// In the empty, focused field the text cursor stands where the first letter
// will go: at the start of the centred "your name", none of it before the
// cursor; once a letter is typed the name is centred as before.
TEST(NameFieldPlaceholder, CursorStandsAtThePlaceholdersStart)
{
    struct Field : NameField {
        using NameField::NameField;
        using QLineEdit::cursorRect;
    };
    QWidget host;
    Field field(&host);
    field.setPlaceholderText(QStringLiteral("your name"));
    field.setFont(DS::display(22, QFont::Bold));
    field.setFrame(false);
    field.setFixedSize(230, 44);
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.show();
    QApplication::setActiveWindow(&host);
    field.setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(field.hasFocus());

    const QImage image = field.grab().toImage();
    image.save(QDir(renderDir()).filePath(QStringLiteral("name-field-cursor.png")));
    const int cursor = field.cursorRect().center().x();
    int firstInk = image.width(), lastInk = -1;
    for (int x = 0; x < image.width(); ++x) {
        if (std::abs(x - cursor) <= 2)
            continue; // the cursor itself
        for (int y = 0; y < image.height(); ++y) {
            if (qAlpha(image.pixel(x, y)) > 60 && qGray(image.pixel(x, y)) < 200) {
                firstInk = std::min(firstInk, x);
                lastInk = std::max(lastInk, x);
            }
        }
    }
    ASSERT_GT(lastInk, firstInk) << "the placeholder is drawn";
    EXPECT_GT(firstInk, cursor) << "nothing of \"your name\" before the cursor";
    EXPECT_LE(firstInk - cursor, 8) << "the placeholder starts right after the cursor";
    const int middle = (firstInk + lastInk) / 2;
    EXPECT_NEAR(middle, field.width() / 2, 6) << "and is still centred";

    QTest::keyClicks(&field, QStringLiteral("Ana"));
    field.grab(); // the field places its text as it paints
    EXPECT_NEAR(field.cursorRect().center().x(),
                field.width() / 2 + field.fontMetrics().horizontalAdvance(QStringLiteral("Ana")) / 2, 4)
        << "a typed name is centred, the cursor after it";
}

// Small layout faults of the onboarding cards, case by case: "✓ copied"
// leaves the bring-them-over card's words whole and its row where it was;
// a refused paste leaves the join card's "paste" button there.
TEST_F(FirstRunViewTest, CardsKeepTheirLayoutAsTheyChange)
{
    AppModel &model = launched();
    model.setMyDisplayName(QStringLiteral("Ana"));
    runTask([&model](CancellationToken) { return model.membership().startOurBoard(); });
    ASSERT_TRUE(model.token());
    model.setOnboarding(AppModel::OnboardingStep::bringThemOver);

    QWidget host;
    OnboardingOverlay overlay(model, sleeper, {}, nullptr, &host);
    host.resize(900, 760);
    overlay.resize(host.size());
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.show();
    // The card comes in.
    ASSERT_TRUE(runUntil([&] { return child<QAbstractButton>(overlay, "copy") != nullptr; }));
    ASSERT_TRUE(runUntilLaidOut());
    auto *copy = child<QAbstractButton>(overlay, "copy");
    ASSERT_TRUE(copy);
    QWidget *card = copy->window() == &host ? copy->parentWidget() : nullptr;
    while (card && !qobject_cast<GlassCard *>(card))
        card = card->parentWidget();
    ASSERT_TRUE(card);
    const QRect row = QRect(copy->parentWidget()->mapTo(card, QPoint(0, 0)), copy->parentWidget()->size());
    copy->click();
    EXPECT_TRUE(runUntil([&] { return copy->text() == "\u2713 copied"; }));
    ASSERT_TRUE(runUntilLaidOut());
    const QImage copied = host.grab().toImage();
    copied.save(QDir(renderDir()).filePath(QStringLiteral("onboarding-copied.png")));
    const int room = GlassCard::shadowRoom;
    const QRect glass = card->rect().adjusted(room, room / 2, -room, -room * 3 / 2);
    for (const QLabel *label : card->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(card) || label->text().isEmpty())
            continue;
        const QRect at(label->mapTo(card, QPoint(0, 0)), label->size());
        EXPECT_TRUE(glass.contains(at)) << label->text().toStdString() << " is cut by the card's edge";
        EXPECT_GE(label->width(), label->sizeHint().width() - 1) << label->text().toStdString();
    }
    EXPECT_EQ(QRect(copy->parentWidget()->mapTo(card, QPoint(0, 0)), copy->parentWidget()->size()), row)
        << "the row moved as the label changed";

    // The join card: a paste that is no link or code is refused with a sentence; "paste" stays.
    model.setOnboarding(std::nullopt);
    FirstRunView first(model, sleeper);
    first.cards().goToJoin();
    render(first, QStringLiteral("first-run-join-before-paste"));
    auto *paste = child<QAbstractButton>(first, "paste");
    ASSERT_TRUE(paste);
    QGuiApplication::clipboard()->setText(QStringLiteral("see you at eight"));
    paste->click();
    ASSERT_TRUE(runUntil([&] { return model.membership().pairing().kind == Phase::Kind::failed; }));
    render(first, QStringLiteral("first-run-join-paste-refused"));
    EXPECT_TRUE(paste->isVisibleTo(&first)) << "the paste button went after a refused paste";
}

// Over the editor the overlay takes clicks only while it shows a card: built
// with no step (a restart after onboarding, a join that needs no welcome) as
// much as after the last step is done.
TEST_F(FirstRunViewTest, TheOverlayLetsClicksThroughWheneverItHasNoCard)
{
    AppModel &model = launched();
    model.setMyDisplayName(QStringLiteral("Ana"));
    runTask([&model](CancellationToken) { return model.membership().startOurBoard(); });
    ASSERT_TRUE(model.token());
    for (const bool stepAtFirst : {false, true}) {
        model.setOnboarding(stepAtFirst ? std::optional(AppModel::OnboardingStep::makeItYours)
                                        : std::nullopt);
        QWidget host;
        auto *editor = new QWidget(&host);
        auto *overlay = new OnboardingOverlay(model, sleeper, {}, nullptr, &host);
        host.resize(900, 760);
        editor->resize(host.size());
        overlay->resize(host.size());
        overlay->raise();
        host.setAttribute(Qt::WA_DontShowOnScreen);
        host.show();
        if (stepAtFirst) {
            EXPECT_EQ(host.childAt(QPoint(20, 20)), overlay) << "a card is up: the overlay takes the click";
            model.setOnboarding(std::nullopt);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(host.childAt(QPoint(20, 20)), editor)
            << (stepAtFirst ? "after the last step" : "built with no step") << ", the overlay took the click";
    }
}

// "which of you is this computer?" in the first-run window at its first
// size: the title and the sentence under it are read whole, and so are the
// buttons, however the card came to show (first, or after another card).
TEST_F(FirstRunViewTest, TheChoosingCardShowsItsWordsWhole)
{
    AppModel &model = launched();
    PairingPeople people;
    people.names = {{PartnerID::a, QStringLiteral("Ana")}, {PartnerID::b, QStringLiteral("Ben")}};
    people.suggested = PartnerID::b;
    for (const bool afterTheJoinCard : {false, true}) {
        SCOPED_TRACE(afterTheJoinCard ? "after the join card" : "first");
        model.membership().setPairing(Phase::idle());
        FirstRunView view(model, sleeper);
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(1216, 820);
        view.show();
        if (afterTheJoinCard)
            view.cards().goToJoin();
        ASSERT_TRUE(runUntilLaidOut());
        model.membership().setPairing(
            Phase::choosing(people, BoardMembership::JoinDoor::code(QStringLiteral("123456"))));
        ASSERT_TRUE(runUntil([&] {
            const auto *shown = view.findChild<ChoosePerson *>();
            return shown && shown->isVisible();
        }));
        ASSERT_TRUE(runUntilLaidOut());
        auto *choose = view.findChild<ChoosePerson *>();
        view.grab().toImage().save(QDir(renderDir())
                                       .filePath(afterTheJoinCard
                                                     ? QStringLiteral("first-run-choosing-after-join.png")
                                                     : QStringLiteral("first-run-choosing-first.png")));
        int words = 0;
        for (const QLabel *label : choose->findChildren<QLabel *>()) {
            ++words;
            const QString text = label->text();
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << text.toStdString();
            EXPECT_GE(label->width(), label->minimumSizeHint().width()) << text.toStdString();
        }
        EXPECT_EQ(words, 2);
        for (const QAbstractButton *button : choose->findChildren<QAbstractButton *>()) {
            EXPECT_GE(button->height(), button->sizeHint().height()) << button->text().toStdString();
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        }
    }
}
