// A computer on a board whose login keyring is locked when the app starts:
// the real executable under openbox, the desktop's own keyring daemon and
// its unlock prompt on the same X display, driven by real X input. A
// cancelled prompt shows the locked card (never the first run's hello card),
// a click on the heart while the prompt is up opens the board window once it
// is answered, and "try again" asks again as often as needed until the
// keyring opens and the board is back.
#include "couple_desk.h"

#include "support/render_folder.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

struct Scale {
    const char *name;
    QString factor;
    QString screen;
};

void PrintTo(const Scale &scale, std::ostream *out) { *out << scale.name; }

const QString lockedWords = QStringLiteral("your board is still here — it just needs the keyring to say yes.");

class LockedKeyring : public CoupleDesk, public ::testing::WithParamInterface<Scale> {
protected:
    QStringList serverArguments() const { return {QStringLiteral("-serverURL"), server}; }
    QMap<QString, QString> scaled() const { return {{QStringLiteral("QT_SCALE_FACTOR"), GetParam().factor}}; }

    // The keyring's unlock prompt on her screen, once it is up.
    QString prompt(int ms = 20'000)
    {
        QDeadlineTimer deadline(ms);
        do {
            const QString found = mira->xdotoolOutput({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                       QStringLiteral("--name"), QStringLiteral("Unlock")})
                                      .trimmed();
            if (!found.isEmpty())
                return found.section(u'\n', 0, 0);
            keepPace(100); // the poll's pace
        } while (!deadline.hasExpired());
        return {};
    }
    bool promptGone(int ms = 20'000)
    {
        return QTest::qWaitFor([&] { return prompt(0).isEmpty(); }, ms);
    }
    // The person answers the prompt: `password` and Return, or Escape
    // (cancel) without one. The prompt holds the keyboard while it is up.
    bool answer(const std::optional<QString> &password)
    {
        const QString window = prompt();
        if (window.isEmpty())
            return false;
        // The person turns to the prompt (the board window may have come
        // over it), then answers.
        if (!mira->xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}))
            mira->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        if (password) {
            if (!mira->type(*password) || !mira->key(QStringLiteral("Return")))
                return false;
        } else if (!mira->key(QStringLiteral("Escape"))) {
            return false;
        }
        return promptGone();
    }
    bool shows(const QString &question) { return mira->ask(question).value(QStringLiteral("found")).toBool(); }
    std::string look(const QString &name)
    {
        const QImage screen = mira->framebuffer();
        screen.save(QDir(renderFolder(QStringLiteral("locked-keyring-screens")))
                        .filePath(QStringLiteral("%1-%2.png").arg(name, QLatin1String(GetParam().name))));
        return mira->transcript();
    }

    std::unique_ptr<Person> mira;
};

TEST_P(LockedKeyring, ACancelledPromptShowsTheLockedCardAndTryAgainOpensTheBoardOnceTheKeyringDoes)
{
    mira = std::make_unique<Person>(QStringLiteral("Mira"), GetParam().screen, true);
    // On a board: her name, "start our board", and through the onboarding card.
    ASSERT_TRUE(mira->launch(serverArguments(), scaled()) && mira->openApp()) << mira->transcript();
    ASSERT_TRUE(mira->click(QStringLiteral("name"))) << mira->transcript();
    ASSERT_TRUE(mira->type(QStringLiteral("Mira")));
    ASSERT_TRUE(mira->waitForText(QStringLiteral("primary"), QStringLiteral("start our board")));
    ASSERT_TRUE(mira->click(QStringLiteral("primary"))) << mira->transcript();
    ASSERT_TRUE(mira->click(QStringLiteral("sendLater"))) << mira->transcript();
    ASSERT_TRUE(mira->click(QStringLiteral("done"))) << mira->transcript();

    // Quit, and start again with the keyring locked.
    mira->session().send("click Quit quillet");
    ASSERT_TRUE(mira->session().waitForEnd()) << mira->transcript();
    mira->session().setKeyringLockedAtStart(true);
    ASSERT_TRUE(mira->launch(serverArguments(), scaled())) << mira->transcript();
    ASSERT_TRUE(mira->session().waitFor(QStringLiteral("item:"))) << mira->transcript();

    // The heart is clicked while the keyring asks for its password; the
    // person then cancels the prompt.
    ASSERT_FALSE(prompt().isEmpty()) << "no unlock prompt\n" << mira->transcript();
    ASSERT_TRUE(mira->session().request("activate", QStringLiteral("activated:"))) << mira->transcript();
    // The click is acted on at once: the board window comes while the prompt is up.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const xcb_window_t window = mira->appWindow("quillet");
            return window && mira->isViewable(window);
        },
        20'000))
        << look("heart-clicked");
    ASSERT_FALSE(prompt().isEmpty()) << look("heart-clicked");
    ASSERT_TRUE(answer(std::nullopt)) << look("prompt-cancelled");

    // The board window opens (the click is acted on) with the locked card.
    ASSERT_TRUE(mira->waitForText(QStringLiteral("text:") + lockedWords, lockedWords)) << look("cancelled");
    EXPECT_TRUE(shows(QStringLiteral("tryAgain"))) << look("cancelled");
    EXPECT_FALSE(shows(QStringLiteral("text:start our board"))) << look("cancelled");
    look("cancelled");

    // "try again" asks again; cancelled again, the card stays.
    ASSERT_TRUE(mira->click(QStringLiteral("tryAgain"))) << mira->transcript();
    ASSERT_TRUE(answer(std::nullopt)) << mira->transcript();
    ASSERT_TRUE(mira->waitFor(QStringLiteral("tryAgain"))) << look("cancelled-again");
    EXPECT_FALSE(shows(QStringLiteral("text:start our board"))) << look("cancelled-again");

    // Once more, and the keyring opens: her board is back.
    ASSERT_TRUE(mira->click(QStringLiteral("tryAgain"))) << mira->transcript();
    ASSERT_TRUE(answer(QStringLiteral("throwaway"))) << mira->transcript();
    EXPECT_TRUE(mira->waitFor(QStringLiteral("class:WidgetTray"))) << look("unlocked");
    EXPECT_FALSE(shows(QStringLiteral("tryAgain"))) << look("unlocked");
}

INSTANTIATE_TEST_SUITE_P(Scales, LockedKeyring,
                         ::testing::Values(Scale{"1x", QStringLiteral("1"), QStringLiteral("1400x1000x24")},
                                           Scale{"2x", QStringLiteral("2"), QStringLiteral("2600x1800x24")}),
                         [](const auto &info) { return std::string(info.param.name) == "1x" ? "One" : "Two"; });

} // namespace
