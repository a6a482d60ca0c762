// Every way the app can start ends in the same working board window. The
// real executable on an X display of its own under openbox, against the
// loopback room, driven by real X input (xdotool): a person starts it one
// way or another (the first run, a restart after onboarding, a join by link
// at launch, a join by six digits, a restart after leaving the couple, a
// restart with a note held), then does what people do first: reads the
// tray's heart and menu, opens the presence pill, drags a note from the tray
// and clicks the board beside it to put it up. And on a loaded machine the
// window never shows the desktop through it as it opens.
#include "couple_desk.h"

#include "app/editor/widget_tray.h"
#include "design/widget_icon.h"

#include "support/loaded_machine.h"
#include "support/render_folder.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QThread>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

using namespace quillet;
using namespace quillet::test;

namespace {

const QString renders = QStringLiteral("every-start-screens");

// Which of the three hearts the tray shows now, read from its picture as the
// tray host has it: a half of the picture is drawn full where over a third of
// it is ink (a bare outline inks about a sixth of it, a filled half about
// half).
QString heartShown(Person &person)
{
    const auto said = person.session().request("icon", QStringLiteral("icon:"));
    const QStringList numbers = said.value_or(QString()).split(u' ');
    if (numbers.size() != 4)
        return QStringLiteral("(no picture: ") + said.value_or(QString()) + u')';
    const double half = numbers[0].toDouble() * numbers[1].toDouble() / 2;
    const bool left = numbers[2].toDouble() > 0.33 * half, right = numbers[3].toDouble() > 0.33 * half;
    if (left && right)
        return QStringLiteral("heart.fill");
    if (left)
        return QStringLiteral("heart.lefthalf.filled");
    return right ? QStringLiteral("(right half filled)") : QStringLiteral("heart");
}

// The tray menu's first line, its status.
QString statusLine(Person &person)
{
    return person.session().request("menu", QStringLiteral("menu:")).value_or(QString()).section(u'|', 0, 0);
}

enum class Start {
    firstRun,
    restartAfterOnboarding,
    joinByLinkAtLaunch,
    joinBySixDigits,
    restartAfterLeavingTheCouple,
    restartWithANoteHeld,
};

struct StartCase {
    const char *name;
    Start start;
    // Whether the other person is in the room when the person has started.
    bool otherHere;
};

class StartsDesk : public CoupleDesk {
protected:
    QStringList serverArguments() const { return {QStringLiteral("-serverURL"), server}; }

    // The first-run card: her name, then "start our board", then through the
    // onboarding card ("i'll send it later", "done").
    void startOurBoard()
    {
        ASSERT_TRUE(mira.launch(serverArguments()) && mira.openApp()) << mira.transcript();
        ASSERT_TRUE(mira.click(QStringLiteral("name"))) << mira.transcript();
        ASSERT_TRUE(mira.type(QStringLiteral("Mira")));
        ASSERT_TRUE(mira.waitForText(QStringLiteral("primary"), QStringLiteral("start our board")));
        ASSERT_TRUE(mira.click(QStringLiteral("primary"))) << mira.transcript();
        ASSERT_TRUE(mira.click(QStringLiteral("sendLater"))) << mira.transcript();
        ASSERT_TRUE(mira.click(QStringLiteral("done"))) << mira.transcript();
    }
    // The welcome card of one who joined: her name, Return, then "done".
    void welcomed()
    {
        ASSERT_TRUE(mira.waitFor(QStringLiteral("makeItYours")))
            << "no welcome; the card's button: "
            << QJsonDocument(mira.ask(QStringLiteral("primary"))).toJson(QJsonDocument::Compact).toStdString()
            << ", its failure: "
            << QJsonDocument(mira.ask(QStringLiteral("failure"))).toJson(QJsonDocument::Compact).toStdString()
            << "\n"
            << (mira.session().waitFor(QStringLiteral("(the rest)"), {}, 500), mira.transcript());
        ASSERT_TRUE(mira.click(QStringLiteral("name"))) << mira.transcript();
        // (The card may know her name already, from before she left.)
        ASSERT_TRUE(mira.key(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(mira.type(QStringLiteral("Mira")));
        ASSERT_TRUE(mira.waitForText(QStringLiteral("name"), QStringLiteral("Mira")));
        ASSERT_TRUE(mira.key(QStringLiteral("Return")));
        ASSERT_TRUE(mira.click(QStringLiteral("done"))) << mira.transcript();
    }
    void joinByLink()
    {
        const QString link = other->startBoard(QStringLiteral("Ana"));
        ASSERT_TRUE(other->comeOnline());
        ASSERT_TRUE(mira.launch(serverArguments() + QStringList{link}) && mira.openApp())
            << mira.transcript();
        welcomed();
    }
    // Leaves the couple from the page about the two of you, through its confirmation.
    void leaveTheCouple() { ASSERT_TRUE(mira.leaveTheCouple()) << mira.transcript(); }

    void start(Start how)
    {
        switch (how) {
        case Start::firstRun:
            startOurBoard();
            return;
        case Start::restartAfterOnboarding:
            startOurBoard();
            if (HasFatalFailure())
                return;
            ASSERT_TRUE(mira.quitAndStartAgain(serverArguments())) << mira.transcript();
            return;
        case Start::joinByLinkAtLaunch:
            joinByLink();
            return;
        case Start::joinBySixDigits: {
            other->startBoard(QStringLiteral("Ana"));
            ASSERT_TRUE(other->comeOnline());
            const QString digits = other->sixDigits();
            ASSERT_EQ(digits.size(), 6);
            ASSERT_TRUE(mira.launch(serverArguments()) && mira.openApp()) << mira.transcript();
            ASSERT_TRUE(mira.click(QStringLiteral("haveLink"))) << mira.transcript();
            ASSERT_TRUE(mira.click(QStringLiteral("class:CodeBoxes"))) << mira.transcript();
            ASSERT_TRUE(mira.type(digits));
            welcomed();
            return;
        }
        case Start::restartAfterLeavingTheCouple:
            joinByLink();
            if (HasFatalFailure())
                return;
            leaveTheCouple();
            if (HasFatalFailure())
                return;
            ASSERT_TRUE(mira.quitAndStartAgain(serverArguments())) << mira.transcript();
            // The card greets her as one who comes back.
            EXPECT_TRUE(mira.waitFor(QStringLiteral("text:welcome back"))) << mira.transcript();
            // Back on the board she left, by the card's own button as soon
            // as it shows, welcomed again.
            ASSERT_TRUE(mira.click(QStringLiteral("primary"))) << mira.transcript();
            welcomed();
            return;
        case Start::restartWithANoteHeld:
            joinByLink();
            if (HasFatalFailure())
                return;
            // A note written and put up, not sent yet, when she quits.
            ASSERT_TRUE(mira.key(QStringLiteral("ctrl+alt+n")));
            ASSERT_TRUE(mira.waitFor(QStringLiteral("class:NoteEditingOverlay"))) << mira.transcript();
            ASSERT_TRUE(mira.type(QStringLiteral("held")));
            ASSERT_TRUE(mira.key(QStringLiteral("ctrl+Return")));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !mira.ask(QStringLiteral("class:NoteEditingOverlay")).value("found").toBool(); },
                20'000));
            ASSERT_TRUE(mira.quitAndStartAgain(serverArguments())) << mira.transcript();
            return;
        }
    }

    // Drags "note" from the tray onto the board at (`along`, `down`) of it.
    bool dragNoteFromTheTray(const QRect &board, double along, double down)
    {
        const auto tray = mira.waitFor(QStringLiteral("class:WidgetTray"));
        if (!tray)
            return false;
        const int index = int(std::find(widgetIconStrip.begin(), widgetIconStrip.end(), WidgetIcon::note) -
                              widgetIconStrip.begin());
        const QRect at = rectOf(*tray);
        const QPoint from = (WidgetTray::cellIn(QSizeF(at.size()), index).center() + at.topLeft()).toPoint();
        const QPoint to(board.left() + int(board.width() * along), board.top() + int(board.height() * down));
        const auto number = [](int n) { return QString::number(n); };
        return mira.xdotool({QStringLiteral("mousemove"), number(from.x()), number(from.y()),
                             QStringLiteral("mousedown"), QStringLiteral("1")}) &&
               mira.xdotool({QStringLiteral("mousemove"), number(from.x() + 10), number(from.y() - 20)}) &&
               mira.xdotool({QStringLiteral("mousemove"), number((from.x() + to.x()) / 2),
                             number((from.y() + to.y()) / 2)}) &&
               mira.xdotool({QStringLiteral("mousemove"), number(to.x()), number(to.y())}) &&
               mira.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    }
    bool isShown(const QString &question) { return mira.ask(question).value("found").toBool(); }
    bool becomesHidden(const QString &question, int ms = 10'000)
    {
        return QTest::qWaitFor([&] { return !isShown(question); }, ms);
    }

    Person mira{QStringLiteral("Mira"), QStringLiteral("1400x1000x24"), true};
};

class EveryStart : public StartsDesk, public ::testing::WithParamInterface<StartCase> {};

TEST_P(EveryStart, EndsInAWindowThatTakesClicksAndDragsWithTheTrayFollowingTheCouple)
{
    const StartCase &row = GetParam();
    start(row.start);
    if (HasFatalFailure())
        return;
    // The launch is answered at once; the window comes when the app, maybe
    // still starting, gets to it, and the person turns to it once it shows.
    xcb_window_t window = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (window = mira.appWindow("quillet")) != 0; }, 20'000))
        << mira.transcript();
    ASSERT_TRUE(
        mira.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)}));
    ASSERT_TRUE(mira.waitFor(QStringLiteral("class:BoardEditorView"))) << mira.transcript();
    mira.framebuffer().save(QDir(renderFolder(renders)).filePath(QString::fromLatin1(row.name) + ".png"));

    // The tray: the heart and the menu's status say the same of the other person.
    if (row.otherHere) {
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return statusLine(mira).endsWith(QStringLiteral(" is here")); }, 10'000))
            << statusLine(mira).toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return heartShown(mira) == QStringLiteral("heart.fill"); }, 5000))
            << heartShown(mira).toStdString();
    } else {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return statusLine(mira) == QStringLiteral("Waiting for them to join"); }, 10'000))
            << statusLine(mira).toStdString();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return heartShown(mira) == QStringLiteral("heart.lefthalf.filled"); }, 5000))
            << heartShown(mira).toStdString();
    }

    // The presence pill opens the page about the two of you; Escape closes it.
    ASSERT_TRUE(mira.click(QStringLiteral("class:PresencePill"))) << mira.transcript();
    EXPECT_TRUE(mira.waitFor(QStringLiteral("boardPage"), {}, 5000)) << "the pill did not open the page";
    ASSERT_TRUE(mira.key(QStringLiteral("Escape")));
    EXPECT_TRUE(becomesHidden(QStringLiteral("boardPage")));

    // "note" dragged from the tray opens a note there; a click on the dimmed
    // board beside it puts it up.
    const auto board = mira.waitFor(QStringLiteral("class:BoardEditorView"));
    ASSERT_TRUE(board);
    ASSERT_TRUE(dragNoteFromTheTray(rectOf(*board), 0.62, 0.45));
    EXPECT_TRUE(mira.waitFor(QStringLiteral("class:NoteEditingOverlay"), {}, 10'000))
        << "the drag opened no note\n"
        << mira.transcript();
    if (isShown(QStringLiteral("class:NoteEditingOverlay"))) {
        const QRect overlay = rectOf(mira.ask(QStringLiteral("class:NoteEditingOverlay")));
        const QPoint beside(overlay.left() + overlay.width() / 8, overlay.top() + overlay.height() / 2);
        ASSERT_TRUE(
            mira.xdotool({QStringLiteral("mousemove"), QString::number(beside.x()),
                          QString::number(beside.y()), QStringLiteral("click"), QStringLiteral("1")}));
        EXPECT_TRUE(becomesHidden(QStringLiteral("class:NoteEditingOverlay")))
            << "a click beside the note did not put it up";
    }

    // The other person leaves: the heart goes to half with the menu's "waiting".
    if (row.otherHere) {
        other->leave();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return statusLine(mira) == QStringLiteral("Waiting for them to join"); }, 10'000))
            << statusLine(mira).toStdString();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return heartShown(mira) == QStringLiteral("heart.lefthalf.filled"); }, 5000))
            << heartShown(mira).toStdString();
        // And so after a restart.
        ASSERT_TRUE(mira.quitAndStartAgain(serverArguments())) << mira.transcript();
        ASSERT_TRUE(QTest::qWaitFor([&] { return room.openSocketCount() >= 2; }, 20'000));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return statusLine(mira) == QStringLiteral("Waiting for them to join"); }, 10'000))
            << statusLine(mira).toStdString();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return heartShown(mira) == QStringLiteral("heart.lefthalf.filled"); }, 5000))
            << heartShown(mira).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, EveryStart,
    ::testing::Values(StartCase{"firstRun", Start::firstRun, false},
                      StartCase{"restartAfterOnboarding", Start::restartAfterOnboarding, false},
                      StartCase{"joinByLinkAtLaunch", Start::joinByLinkAtLaunch, true},
                      StartCase{"joinBySixDigits", Start::joinBySixDigits, true},
                      StartCase{"restartAfterLeavingTheCouple", Start::restartAfterLeavingTheCouple, true},
                      StartCase{"restartWithANoteHeld", Start::restartWithANoteHeld, true}),
    [](const ::testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });

// The share of the pixels of `a` that `b` shows alike (the same size both).
double alike(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 0;
    qint64 same = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            same += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                        std::abs(qBlue(p) - qBlue(q)) <=
                    24;
        }
    return double(same) / double(qint64(a.width()) * a.height());
}

class FirstRunCardOnTheDesk : public StartsDesk {};

// "start our board" pressed once on a loaded machine: from the moment the
// button says "one moment…" until the editor has shown, neither the app's
// widgets nor the screen ever show it as "start our board" again, so there
// is nothing to press a second time. The app knows her name from an earlier
// start and was started at login; she opens its window later. While the busy
// app works towards the editor, a window of another app passes over the card
// (a notification), and what shows where it was is the app's.
// A first run whose server takes its time to say no invite waits: the
// settling card, then the hello card with the keyboard in its name field, so
// a name typed at once goes there (as on a first open without the wait).
TEST_F(FirstRunCardOnTheDesk, TheNameFieldHasTheKeyboardWhenTheHelloCardFollowsFindingYourBoard)
{
    auto slow = LoopbackHttpServer::Response::json(R"({"code":"not_found","message":"loopback: not_found"})", 404);
    slow.delayMs = 2500;
    pairing.answerNext(QStringLiteral("/handoff"), slow);
    ASSERT_TRUE(mira.launch(serverArguments()) && mira.openApp()) << mira.transcript();
    ASSERT_TRUE(mira.waitFor(QStringLiteral("text:finding your board\u2026"))) << mira.transcript();
    ASSERT_TRUE(mira.waitFor(QStringLiteral("name"))) << mira.transcript();
    EXPECT_TRUE(mira.waitFor(
        QStringLiteral("name"), [](const QJsonObject &field) { return field.value("focused").toBool(); }, 5000))
        << "the keyboard: " << QJsonDocument(mira.ask(QStringLiteral("focus"))).toJson().toStdString();
    ASSERT_TRUE(mira.type(QStringLiteral("Mira")));
    EXPECT_TRUE(mira.waitForText(QStringLiteral("name"), QStringLiteral("Mira"), 10'000));
}

TEST_F(FirstRunCardOnTheDesk, StartOurBoardWaitsFromThePressUntilTheEditorShowsOnALoadedMachine)
{
    ASSERT_TRUE(mira.launch(serverArguments()) && mira.openApp()) << mira.transcript();
    ASSERT_TRUE(mira.click(QStringLiteral("name"))) << mira.transcript();
    ASSERT_TRUE(mira.type(QStringLiteral("Mira")));
    ASSERT_TRUE(mira.waitFor(QStringLiteral("primary"), [](const QJsonObject &widget) {
        return widget.value("enabled").toBool();
    })) << mira.transcript();
    mira.session().send("click Quit quillet");
    ASSERT_TRUE(mira.session().waitForEnd()) << mira.transcript();
    ASSERT_TRUE(mira.launch(serverArguments())) << mira.transcript();
    // In short looks, so that the pairing server in this process answers
    // the app's question for an invite meanwhile.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return mira.session()
                .waitFor(QStringLiteral("log:"), QStringLiteral("first run it is"), 50)
                .has_value();
        },
        20'000))
        << mira.transcript();
    ASSERT_TRUE(mira.openApp()) << mira.transcript();
    const auto named = mira.waitFor(QStringLiteral("primary"), [](const QJsonObject &widget) {
        return widget.value("enabled").toBool() && widget.value("text").toString() == "start our board";
    });
    ASSERT_TRUE(named) << mira.transcript();
    ASSERT_TRUE(mira.waitForSteadyScreen(rectOf(*named), 20'000, true)) << "drawn on the screen";
    // What the button looks like as "start our board", with the pointer
    // away from it and over it.
    const QRect button = rectOf(mira.ask(QStringLiteral("primary")));
    std::vector<QImage> asStart{mira.framebuffer().copy(button)};
    ASSERT_TRUE(mira.xdotool({QStringLiteral("mousemove"), QString::number(button.center().x()),
                              QString::number(button.center().y())}));
    ASSERT_TRUE(mira.waitForSteadyScreen(button)) << "the pointer's look has come";
    asStart.push_back(mira.framebuffer().copy(button));
    ASSERT_EQ(rectOf(mira.ask(QStringLiteral("primary"))), button);

    const QDir out(renderFolder(QStringLiteral("start-our-board-once")));
    LoadedMachine load{3};
    ASSERT_TRUE(mira.xdotoolAtOnce({QStringLiteral("click"), QStringLiteral("1")}));
    QElapsedTimer since;
    since.start();
    // The screen, read apart from the app's answers: a busy app answers the
    // probe late, and what shows meanwhile is what a person sees.
    struct Frame {
        qint64 at;
        // How alike the button's place is to "start our board": over nine
        // pixels in ten for the button (the pointer over it or not), under
        // half for the waiting button or the editor.
        double closest;
        QImage image;
    };
    std::vector<Frame> frames;
    std::atomic<bool> done{false};
    xcb_connection_t *x = mira.x();
    std::thread screen([&] {
        // Another app's window passes over the card once the button has
        // shown that the app got the press and is at work.
        xcb_window_t passing = 0;
        qint64 passingAt = 0;
        bool pressTaken = false, passed = false;
        while (!done) {
            if (pressTaken && !passing && !passed) {
                passingAt = since.elapsed();
                const xcb_screen_t *root = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
                passing = xcb_generate_id(x);
                const uint32_t values[] = {root->black_pixel, 1};
                xcb_create_window(x, XCB_COPY_FROM_PARENT, passing, root->root, int16_t(button.x() - 40),
                                  int16_t(button.y() - 40), uint16_t(button.width() + 80),
                                  uint16_t(button.height() + 80), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                  root->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
                xcb_map_window(x, passing);
                xcb_flush(x);
            } else if (passing && since.elapsed() - passingAt > 200) {
                xcb_destroy_window(x, passing);
                xcb_flush(x);
                passing = 0;
                passed = true;
            }
            const QImage image = mira.framebuffer();
            double closest = 0;
            for (const QImage &start : asStart)
                closest = std::max(closest, alike(start, image.copy(button)));
            pressTaken = pressTaken || closest < 0.5;
            frames.push_back({since.elapsed(), closest, closest > 0.9 ? image : QImage()});
            std::this_thread::sleep_for(std::chrono::milliseconds(25)); // the sampling's pace
        }
    });
    bool waiting = false;
    std::optional<qint64> editorAt;
    QStringList faults;
    // Until the editor has been there two seconds (the screen may lag the widgets).
    while (since.elapsed() < 120'000 && (!editorAt || since.elapsed() - *editorAt < 2000)) {
        const QJsonObject primary = mira.ask(QStringLiteral("primary"));
        const QString text = primary.value("text").toString();
        if (primary.value("found").toBool() && text == QStringLiteral("one moment\u2026"))
            waiting = true;
        if (!editorAt && mira.ask(QStringLiteral("class:BoardEditorView")).value("found").toBool())
            editorAt = since.elapsed();
        if ((waiting || editorAt) && primary.value("found").toBool() &&
            text == QStringLiteral("start our board") && primary.value("enabled").toBool())
            faults << QStringLiteral("%1 ms: the button is \"start our board\" and takes presses again")
                          .arg(since.elapsed());
        keepPace(50); // the looks' pace
    }
    done = true;
    screen.join();
    ASSERT_TRUE(editorAt) << "the editor never came\n" << mira.transcript();
    // Once the button's place showed something else, "start our board" never comes back there.
    bool left = false;
    for (const Frame &frame : frames) {
        left = left || frame.closest < 0.5;
        if (!left || frame.closest <= 0.9)
            continue;
        const QString name = QStringLiteral("again-%1.png").arg(frame.at);
        frame.image.save(out.filePath(name));
        faults << QStringLiteral("%1 ms: the screen shows \"start our board\" (%2 alike, %3)")
                      .arg(frame.at)
                      .arg(frame.closest, 0, 'f', 3)
                      .arg(name);
    }
    EXPECT_GT(frames.size(), 20u);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString() << "\nframes in "
                                  << out.path().toStdString();
    EXPECT_EQ(pairing.requests(QStringLiteral("/couples")).size(), 1);
}

// Started again after leaving the couple, on a loaded machine: the first-run
// card's button stands where it first shows, reading what it will read, while
// the app finds out what it holds (the keyring, the server), so a click aimed
// at it lands on it; one click takes her back to the board.
TEST_F(FirstRunCardOnTheDesk, TheButtonKeepsItsPlaceFromWhenItShowsAfterARestartThatFollowsLeaving)
{
    joinByLink();
    if (HasFatalFailure())
        return;
    leaveTheCouple();
    if (HasFatalFailure())
        return;
    mira.session().send("click Quit quillet");
    ASSERT_TRUE(mira.session().waitForEnd()) << mira.transcript();
    LoadedMachine load{2};
    ASSERT_TRUE(mira.launch(serverArguments()) && mira.openApp()) << mira.transcript();
    std::optional<QJsonObject> first;
    QStringList moves;
    QElapsedTimer since;
    since.start();
    // From the moment it shows until the app has settled, and a while after.
    std::optional<qint64> settledAt;
    while (since.elapsed() < 120'000 && (!settledAt || since.elapsed() - *settledAt < 1500)) {
        const QJsonObject primary = mira.ask(QStringLiteral("primary"));
        if (primary.value("found").toBool()) {
            if (!first)
                first = primary;
            else if (rectOf(primary) != rectOf(*first) || primary.value("text") != first->value("text"))
                moves << QStringLiteral("%1 ms: \"%2\" at %3,%4 %5x%6")
                             .arg(since.elapsed())
                             .arg(primary.value("text").toString())
                             .arg(primary.value("x").toInt())
                             .arg(primary.value("y").toInt())
                             .arg(primary.value("width").toInt())
                             .arg(primary.value("height").toInt());
        }
        if (!settledAt &&
            mira.session().waitFor(QStringLiteral("log:"), QStringLiteral("first run it is"), 10).has_value())
            settledAt = since.elapsed();
        keepPace(30); // the looks' pace
    }
    ASSERT_TRUE(first) << "the card's button never showed\n" << mira.transcript();
    EXPECT_EQ(first->value("text").toString().toStdString(), "come back to our board");
    EXPECT_TRUE(moves.isEmpty()) << "first \"" << first->value("text").toString().toStdString() << "\" at "
                                 << first->value("x").toInt() << "," << first->value("y").toInt() << " "
                                 << first->value("width").toInt() << "x" << first->value("height").toInt()
                                 << ", then:\n"
                                 << moves.join(u'\n').toStdString();
    // Once, where it first showed.
    const QPoint middle = rectOf(*first).center();
    ASSERT_TRUE(mira.xdotool({QStringLiteral("mousemove"), QString::number(middle.x()),
                              QString::number(middle.y()), QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(mira.waitFor(QStringLiteral("makeItYours"), {}, 60'000)) << mira.transcript();
}

// How the board window is opened on a loaded machine, with the shortcut.
struct OpenCase {
    const char *name;
    // From minimised (else: the first time since the app started again).
    bool minimised;
};

class OpensWhole : public StartsDesk, public ::testing::WithParamInterface<OpenCase> {
protected:
    // The share of `rect` in which `now` shows what `before` showed there.
    static double unchanged(const QImage &before, const QImage &now, const QRect &rect)
    {
        qint64 same = 0, all = 0;
        for (int y = rect.top(); y <= rect.bottom(); y += 4)
            for (int x = rect.left(); x <= rect.right(); x += 4) {
                same += before.pixel(x, y) == now.pixel(x, y);
                ++all;
            }
        return all ? double(same) / double(all) : 1;
    }
};

// Opened by Ctrl+Alt+N while the machine is busy, the board window shows its
// last picture from its first frame on screen, never the desktop through its
// frame, and the app shows no other top-level titled "quillet".
TEST_P(OpensWhole, TheBoardWindowShowsItsPictureFromItsFirstFrameOnALoadedMachine)
{
    joinByLink();
    if (HasFatalFailure())
        return;
    xcb_window_t window = mira.appWindow("quillet");
    ASSERT_NE(window, 0u);
    if (GetParam().minimised) {
        ASSERT_TRUE(mira.xdotool({QStringLiteral("windowminimize"), QString::number(window)}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !mira.isViewable(window); }, 10'000));
    } else {
        mira.session().send("click Quit quillet");
        ASSERT_TRUE(mira.session().waitForEnd()) << mira.transcript();
        ASSERT_TRUE(mira.launch(serverArguments())) << mira.transcript();
        window = 0;
    }
    // The screen with the window away: the desktop, once it holds still.
    ASSERT_TRUE(mira.waitForSteadyScreen(QRect(0, 0, 1400, 1000)));
    const qint64 app = mira.session().waitFor(QStringLiteral("pid:")).value_or(QString()).toLongLong();
    ASSERT_GT(app, 0);
    // The window, where the app has made it already (on a start it may make it as it shows it).
    if (!window)
        window = mira.appWindow("quillet");
    // What the screen shows with the window away: the desktop.
    const QImage desktop = mira.framebuffer();
    LoadedMachine load{2};
    ASSERT_TRUE(mira.xdotoolAtOnce({QStringLiteral("key"), QStringLiteral("ctrl+alt+n")}));
    // The moment the window is on screen the app stops, as a machine too busy
    // to let it draw: what shows then is what the window shows by itself.
    QElapsedTimer since;
    since.start();
    while (since.elapsed() < 30'000 && !(window && mira.isViewable(window))) {
        if (!window)
            window = mira.appWindow("quillet");
    }
    ASSERT_TRUE(window && mira.isViewable(window)) << "the window never came\n" << mira.transcript();
    ::kill(pid_t(app), SIGSTOP);
    // The X server draws what the app had sent before it stopped.
    ASSERT_TRUE(mira.waitForSteadyScreen(mira.screenRect(window)));
    const QRect rect = mira.screenRect(window);
    const QImage frame = mira.framebuffer();
    const QString titled = mira.xdotoolOutput({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--name"), QStringLiteral("^quillet$")});
    ::kill(pid_t(app), SIGCONT);
    frame.save(QDir(renderFolder(renders))
                   .filePath(QStringLiteral("first-frame-") + QString::fromLatin1(GetParam().name) + ".png"));
    const double share = unchanged(desktop, frame, rect);
    EXPECT_LT(share, 0.3) << "the desktop showed through " << int(share * 100) << "% of the window";
    EXPECT_LE(titled.split(u'\n', Qt::SkipEmptyParts).size(), 1)
        << "a stray top-level titled quillet was on screen";
    // And the note the shortcut asked for comes.
    EXPECT_TRUE(mira.waitFor(QStringLiteral("class:NoteEditingOverlay"), {}, 30'000)) << mira.transcript();
}

INSTANTIATE_TEST_SUITE_P(Opens, OpensWhole,
                         ::testing::Values(OpenCase{"fromMinimised", true},
                                           OpenCase{"firstOpenSinceAStart", false}),
                         [](const ::testing::TestParamInfo<OpenCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
