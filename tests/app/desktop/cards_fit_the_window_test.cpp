// Every card and page of the board window fits its words and the window, at
// scale 1 and 2: the real executable on an X display of its own under
// openbox, the board window at its first size, walked through by real X
// input to each card (the first run, joining, choosing whose computer this
// is, the onboarding cards, the page about the two of you). Each card's
// words are read whole (not cut by its label, a card or the window) and its
// buttons are inside the window; what the screen shows is saved from the
// server's frame buffer for a look.
#include "couple_desk.h"

#include "support/render_folder.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

const QString renders = QStringLiteral("cards-fit-screens");

std::string said(const QJsonObject &answer)
{
    return QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();
}

// One card as a person meets it: the words it shows, and the buttons (by
// name) that must be in reach.
struct CardLook {
    const char *name;
    QStringList words;
    QStringList buttons;
};

const CardLook hello{"hello",
                     {"i have their link or code", "quillet", "a window between your desk and theirs",
                      "what should we call you?", "start our board"},
                     {"name", "primary", "haveLink"}};
const CardLook join{"join",
                    {"join their board", "open the link they sent you — it comes right here. or:",
                     "type their six digits, or paste the link", "\u2039 back"},
                    {"class:CodeBoxes", "paste", "back"}};
const CardLook choosing{"choosing",
                        {"which of you is this computer?",
                         "you're both on this board already — a new computer just needs to know whose it is.",
                         "i'm Ben", "i'm Ana", "not now"},
                        {"suggested", "other", "notNow"}};
const CardLook welcome{"welcome",
                       {"you're on Ana's board",
                        "this window is on both your desks. pin something here and it's behind their icons "
                        "the moment you send it.",
                        "what should we call you?", "make it yours"},
                       {"name", "makeItYours"}};
const CardLook bringThemOver{
    "bring-them-over",
    {"now bring them over",
     "send them our link. it works on any computer, any time — even a month from now, "
     "even if they lose it and you send it again.",
     "this moves on by itself the moment they're here", "i'll send it later"},
    {"share", "sendLater"}};
const CardLook makeItYours{
    "make-it-yours",
    {"make it yours",
     "each of these asks your computer once, only when you press it. skip any of them — "
     "the board works without all four.",
     "done"},
    {"done"}};
const CardLook boardPage{"board-page",
                         {"bring them over", "THIS COMPUTER", "on your desktop", "SOMEONE ELSE'S BOARD",
                          "join with a link or code", "disconnect this computer", "new link"},
                         {"close", "myName", "desktopSwitch", "showJoin", "leave", "newLink", "version"}};

// What to ask the probe about a card: its words, then its buttons.
QStringList questionsOf(const CardLook &card)
{
    QStringList all;
    for (const QString &words : card.words)
        all << QStringLiteral("text:") + words;
    return all + card.buttons;
}

struct Scale {
    const char *name;
    QString factor;
    // A screen with room for the window at its first size, frame included.
    QString screen;
};

enum class Way { startOurBoard, joinBySixDigits, joinAFullBoard, joinAFullBoardFromTheBoardPage };

struct Walk {
    Way way;
    Scale scale;
};

const char *nameOf(Way way)
{
    switch (way) {
    case Way::startOurBoard:
        return "StartOurBoard";
    case Way::joinBySixDigits:
        return "JoinBySixDigits";
    case Way::joinAFullBoard:
        return "JoinAFullBoard";
    case Way::joinAFullBoardFromTheBoardPage:
        return "JoinAFullBoardFromTheBoardPage";
    }
    return "";
}

void PrintTo(const Walk &walk, std::ostream *out)
{
    *out << nameOf(walk.way) << " at " << walk.scale.name;
}

const Scale one{"1x", QStringLiteral("1"), QStringLiteral("1400x1000x24")};
const Scale two{"2x", QStringLiteral("2"), QStringLiteral("2600x1800x24")};

class CardsDesk : public CoupleDesk {
protected:
    // The app started at `scale` and its board window opened.
    void launchAt(const Scale &scale)
    {
        atScale = scale;
        mira = std::make_unique<Person>(QStringLiteral("Mira"), scale.screen, true);
        ASSERT_TRUE(mira->launch({QStringLiteral("-serverURL"), server},
                                 {{QStringLiteral("QT_SCALE_FACTOR"), scale.factor}}) &&
                    mira->openApp())
            << mira->transcript();
    }

    // Everything the probe says of the card's words and buttons, once it has
    // come in and stands still (two looks alike in a row).
    QList<QJsonObject> settled(const CardLook &card)
    {
        const QStringList questions = questionsOf(card);
        const auto look = [&] {
            QList<QJsonObject> answers;
            for (const QString &question : questions)
                answers << mira->ask(question);
            return answers;
        };
        QList<QJsonObject> last = look();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QList<QJsonObject> now = look();
                const bool same = now == last;
                last = now;
                return same && now.first().value("found").toBool();
            },
            20'000))
            << card.name << " never stood still: " << said(last.first());
        return last;
    }

    // The card's words are whole and its buttons in the window; the screen
    // is saved for a look.
    void fits(const CardLook &card)
    {
        SCOPED_TRACE(card.name);
        ASSERT_TRUE(mira->waitFor(QStringLiteral("text:") + card.words.first())) << mira->transcript();
        const QList<QJsonObject> answers = settled(card);
        const QImage screen = mira->framebuffer();
        screen.save(
            QDir(renderFolder(renders)).filePath(QStringLiteral("%1-%2.png").arg(card.name, atScale.name)));

        // The window as the server has it, in the app's points.
        const QRect onScreen = mira->screenRect(mira->appWindow("quillet"));
        const QRect window(onScreen.topLeft() / mira->scale(), onScreen.size() / mira->scale());
        EXPECT_EQ(window.size(), QSize(1216, 820)) << "the window at its first size";
        EXPECT_TRUE(QRect(QPoint(0, 0), screen.size()).contains(onScreen))
            << "the window on the screen: " << onScreen.x() << "," << onScreen.y() << " " << onScreen.width()
            << "×" << onScreen.height();

        const QStringList questions = questionsOf(card);
        for (int i = 0; i < questions.size(); ++i) {
            const QJsonObject &answer = answers.at(i);
            const std::string what = questions.at(i).toStdString() + ": " + said(answer);
            ASSERT_TRUE(answer.value("found").toBool()) << what;
            EXPECT_TRUE(answer.value("whole").toBool()) << "cut off by a card or the window: " << what;
            EXPECT_LE(answer.value("needsHeight").toInt(), answer.value("height").toInt())
                << "shorter than its words: " << what;
            EXPECT_LE(answer.value("needsWidth").toInt(), answer.value("width").toInt())
                << "narrower than its words: " << what;
            EXPECT_TRUE(window.contains(rectOf(answer))) << "outside the window: " << what;
        }
    }

    void startOurBoard()
    {
        ASSERT_NO_FATAL_FAILURE(fits(hello));
        ASSERT_TRUE(mira->click(QStringLiteral("name"))) << mira->transcript();
        ASSERT_TRUE(mira->type(QStringLiteral("Mira")));
        ASSERT_TRUE(mira->click(QStringLiteral("primary"))) << mira->transcript();
        ASSERT_NO_FATAL_FAILURE(fits(bringThemOver));
        ASSERT_TRUE(mira->click(QStringLiteral("sendLater"))) << mira->transcript();
        ASSERT_NO_FATAL_FAILURE(fits(makeItYours));
        ASSERT_TRUE(mira->click(QStringLiteral("done"))) << mira->transcript();
        ASSERT_TRUE(mira->click(QStringLiteral("class:PresencePill"))) << mira->transcript();
        ASSERT_NO_FATAL_FAILURE(fits(boardPage));
    }
    void joinBySixDigits(const CardLook &then)
    {
        ASSERT_TRUE(mira->click(QStringLiteral("haveLink"))) << mira->transcript();
        ASSERT_NO_FATAL_FAILURE(fits(join));
        const QString digits = other->sixDigits();
        ASSERT_EQ(digits.size(), 6);
        ASSERT_TRUE(mira->click(QStringLiteral("class:CodeBoxes"))) << mira->transcript();
        ASSERT_TRUE(mira->type(digits));
        ASSERT_NO_FATAL_FAILURE(fits(then));
    }

    std::unique_ptr<Person> mira;
    Scale atScale = one;
};

// After a join by six digits the welcome card has the keyboard: a person who
// types their name at once, without a click, types it into the name field.
TEST_F(CardsDesk, TheWelcomeCardTakesTheNameTypedAtOnceAfterASixDigitJoin)
{
    launchAt(one);
    other->startBoard(QStringLiteral("Ana"));
    ASSERT_TRUE(other->comeOnline());
    ASSERT_TRUE(mira->click(QStringLiteral("haveLink"))) << mira->transcript();
    ASSERT_TRUE(mira->click(QStringLiteral("class:CodeBoxes"))) << mira->transcript();
    ASSERT_TRUE(mira->type(other->sixDigits()));
    ASSERT_TRUE(mira->waitFor(QStringLiteral("makeItYours"))) << mira->transcript();
    ASSERT_TRUE(mira->type(QStringLiteral("Mira")));
    EXPECT_TRUE(mira->waitForText(QStringLiteral("name"), QStringLiteral("Mira"), 10'000))
        << "the name field: " << said(mira->ask(QStringLiteral("name")))
        << "\nthe keyboard: " << said(mira->ask(QStringLiteral("focus")));
}

class CardsFit : public CardsDesk, public ::testing::WithParamInterface<Walk> {
protected:
    void SetUp() override
    {
        CardsDesk::SetUp();
        if (!IsSkipped() && !HasFatalFailure())
            launchAt(GetParam().scale);
    }
};

TEST_P(CardsFit, EveryCardOnTheWayShowsItsWordsWholeAndItsButtonsInTheWindow)
{
    switch (GetParam().way) {
    case Way::startOurBoard:
        startOurBoard();
        return;
    case Way::joinBySixDigits:
        other->startBoard(QStringLiteral("Ana"));
        ASSERT_TRUE(other->comeOnline());
        joinBySixDigits(welcome);
        return;
    case Way::joinAFullBoard:
        other->startBoard(QStringLiteral("Ana"));
        other->seatTheSecondPerson(QStringLiteral("Ben"));
        joinBySixDigits(choosing);
        return;
    case Way::joinAFullBoardFromTheBoardPage:
        // On a board of her own, she joins another from the page about
        // the two of you: the choosing card comes on the page, in view.
        startOurBoard();
        if (HasFatalFailure())
            return;
        other->startBoard(QStringLiteral("Ana"));
        other->seatTheSecondPerson(QStringLiteral("Ben"));
        ASSERT_TRUE(mira->click(QStringLiteral("showJoin"))) << mira->transcript();
        ASSERT_TRUE(mira->click(QStringLiteral("class:CodeBoxes"))) << mira->transcript();
        ASSERT_TRUE(mira->type(other->sixDigits()));
        ASSERT_NO_FATAL_FAILURE(fits(choosing));
        return;
    }
}

INSTANTIATE_TEST_SUITE_P(Cards, CardsFit,
                         ::testing::Values(Walk{Way::startOurBoard, one}, Walk{Way::joinBySixDigits, one},
                                           Walk{Way::joinAFullBoard, one}, Walk{Way::startOurBoard, two},
                                           Walk{Way::joinBySixDigits, two}, Walk{Way::joinAFullBoard, two},
                                           Walk{Way::joinAFullBoardFromTheBoardPage, one},
                                           Walk{Way::joinAFullBoardFromTheBoardPage, two}),
                         [](const auto &info) {
                             return std::string(nameOf(info.param.way)) + "At" + info.param.scale.name;
                         });

} // namespace
