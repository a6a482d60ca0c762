// What the first-run card shows while a computer opened by a link is still
// finding its board, on the screen of the real executable (an X display of
// its own under openbox, the loopback room): the title alone at first, the
// row "finding your board…" once the settling has lasted 0.6 s (counted from
// when the settling began, however long the window took to come), and the
// greeting of a computer that keeps a link to come back by.
//
// The app's log lines carry the monotonic clock's reading (QT_MESSAGE_PATTERN
// "%{time boot}"), the same clock the test stamps its reads of the frame
// buffer with, so the moment the settling began and the moment the row
// reached the screen are compared on one clock.
#include "couple_desk.h"
#include "screen_watch.h"

#include "support/render_folder.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quillet;
using namespace quillet::test;

namespace {

const QString renders = QStringLiteral("finding-your-board");
const QString findingYourBoard = QStringLiteral("finding your board\u2026");

// The monotonic stamp (ms) that leads a log line said with the pattern below.
std::optional<qint64> stampOf(const std::optional<QString> &line)
{
    if (!line)
        return std::nullopt;
    bool ok = false;
    const double seconds = line->section(u' ', 0, 0, QString::SectionSkipEmpty).toDouble(&ok);
    return ok ? std::optional(qRound64(seconds * 1000)) : std::nullopt;
}

// Whether `look` shows the words that `shown` shows in `words` (both in the
// same coordinates): nine in ten of the pixels that make the words out from
// their background are there alike.
bool showsWords(const QImage &look, const QImage &shown, const QRect &words)
{
    const QImage a = look.copy(words), b = shown.copy(words);
    if (a.isNull() || a.size() != b.size())
        return false;
    const QRgb background = b.pixel(0, 0);
    const auto far = [](QRgb p, QRgb q, int by) {
        return std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) >
               by;
    };
    qint64 ink = 0, alike = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            if (!far(b.pixel(x, y), background, 60))
                continue;
            ++ink;
            alike += !far(a.pixel(x, y), b.pixel(x, y), 24);
        }
    return ink > 20 && alike * 10 >= ink * 9;
}

class FindingYourBoard : public CoupleDesk {
protected:
    QStringList serverArguments() const { return {QStringLiteral("-serverURL"), server}; }
    static QMap<QString, QString> stamped()
    {
        return {{QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time boot} %{message}")}};
    }

    // The board window once it is on the screen; an empty rectangle when it never came.
    QRect windowOnScreen()
    {
        QRect onScreen;
        (void)QTest::qWaitFor(
            [&] {
                const xcb_window_t window = mira.appWindow("quillet");
                onScreen = window && mira.isViewable(window) ? mira.screenRect(window) : QRect();
                return !onScreen.isEmpty();
            },
            20'000);
        return onScreen;
    }

    // Launched by `link` while the room takes its time over whether an
    // invite waits and over the link's claim: the settling lasts, and the
    // window shows it from the start. The settling card's middle is watched
    // from the window's first moment; the log's stamp of the settling's start.
    std::optional<qint64> launchWithALinkThatTakesItsTime(const QString &link,
                                                          std::unique_ptr<ScreenWatch> &watch)
    {
        pairing.answerNext(QStringLiteral("/handoff"), LoopbackPairing::Response::never());
        pairing.answerNext(QStringLiteral("/claim"), LoopbackPairing::Response::never());
        if (!mira.launch(serverArguments() + QStringList{link}, stamped())) {
            ADD_FAILURE() << mira.transcript();
            return std::nullopt;
        }
        const QRect window = windowOnScreen();
        if (window.isEmpty()) {
            ADD_FAILURE() << "no board window\n" << mira.transcript();
            return std::nullopt;
        }
        // The card sits in the middle of the window.
        QRect middle(0, 0, 640, 560);
        middle.moveCenter(window.center());
        watch = std::make_unique<ScreenWatch>([this] { return mira.framebuffer(); }, middle & window);
        const auto began =
            stampOf(mira.session().waitFor(QStringLiteral("log:"), QStringLiteral("settling began")));
        if (!began)
            ADD_FAILURE() << "the app did not say when the settling began\n" << mira.transcript();
        return began;
    }

    Person mira{QStringLiteral("Mira"), QStringLiteral("1400x1000x24"), true};
};

} // namespace

// The row comes 0.6 s after the settling began, as the person sees it: not
// on any screen read before then, and there once the app has caught up with
// what was due at 0.6 s (a question put to it at that moment is answered only
// after its due work and paints).
TEST_F(FindingYourBoard, ALinksJoinAtLaunchShowsTheRowSixTenthsOfASecondAfterTheSettlingBegan)
{
    const QString link = other->startBoard(QStringLiteral("Ana"));
    std::unique_ptr<ScreenWatch> watch;
    const auto began = launchWithALinkThatTakesItsTime(link, watch);
    ASSERT_TRUE(began && watch);
    const qint64 due = *began + qint64(600);

    ASSERT_TRUE(QTest::qWaitFor([&] { return monotonicMs() >= due; }, 20'000));
    ASSERT_TRUE(mira.caughtUp());
    const qint64 caughtUpAt = monotonicMs();
    const bool rowThen =
        mira.ask(QStringLiteral("text:") + findingYourBoard).value(QStringLiteral("found")).toBool();
    const QImage screenThen = mira.framebuffer().copy(watch->area());
    // Where its words are, once they are shown, for the reads of the screen.
    const auto words = mira.waitFor(QStringLiteral("text:") + findingYourBoard, {}, 10'000);
    ASSERT_TRUE(words) << mira.transcript();
    ASSERT_TRUE(mira.waitForSteadyScreen(rectOf(*words)));
    const QImage shown = mira.framebuffer().copy(watch->area());
    watch->stop();
    shown.save(QDir(renderFolder(renders)).filePath(QStringLiteral("link-at-launch-row.png")));
    const QRect inLook = rectOf(*words).translated(-watch->area().topLeft());

    const auto looks = watch->looks();
    const auto first = std::find_if(looks.begin(), looks.end(), [&](const ScreenWatch::Look &look) {
        return showsWords(look.image, shown, inLook);
    });
    ASSERT_NE(first, looks.end()) << "the screen never showed the row while watched";
    // (What was measured, for a look at the run.)
    RecordProperty("rowOnScreenAfterMs", int(first->firstReadTo - *began));
    RecordProperty("caughtUpAfterMs", int(caughtUpAt - *began));
    // Not before 0.6 s: no read that ended earlier shows it.
    EXPECT_GE(first->firstReadTo, due) << "the row showed " << due - first->firstReadTo << " ms early";
    // There by the time the app had caught up with 0.6 s, in the app and on the screen.
    EXPECT_TRUE(rowThen && showsWords(screenThen, shown, inLook))
        << "not shown once the app had caught up, " << caughtUpAt - *began << " ms after the settling began\n"
        << mira.transcript();
}

// A computer that keeps the link of a board it left, opened by a new link
// while the room takes its time over the claim: it comes back, so the card
// greets it "welcome back", on the settling card and on the join card where
// the join shows, and never as a computer new here, not even before the
// keyring has told of the link it keeps.
TEST_F(FindingYourBoard, AComputerThatKeepsAComeBackLinkIsWelcomedBackWhileANewLinksJoinRuns)
{
    const QString left = other->startBoard(QStringLiteral("Ana"));
    ASSERT_TRUE(mira.launch(serverArguments() + QStringList{left}) && mira.openApp()) << mira.transcript();
    ASSERT_TRUE(mira.makeItYours(QStringLiteral("Mira"))) << mira.transcript();
    ASSERT_TRUE(mira.leaveTheCouple()) << mira.transcript();
    mira.session().send("click Quit quillet");
    ASSERT_TRUE(mira.session().waitForEnd()) << mira.transcript();

    TheOther bo(server);
    const QString link = bo.startBoard(QStringLiteral("Bo"));
    pairing.answerNext(QStringLiteral("/claim"), LoopbackPairing::Response::never());
    ASSERT_TRUE(mira.launch(serverArguments() + QStringList{link}));
    // What the card shows, looked at again and again until the join shows.
    const QStringList questions = {QStringLiteral("settlingCard"),
                                   QStringLiteral("joinCard"),
                                   QStringLiteral("helloCard"),
                                   QStringLiteral("text:welcome back"),
                                   QStringLiteral("text:a window between your desk and theirs"),
                                   QStringLiteral("class:Spinner")};
    QStringList seen;
    const bool joinShown = QTest::qWaitFor(
        [&] {
            QStringList now;
            for (const QString &question : questions)
                if (mira.ask(question).value(QStringLiteral("found")).toBool())
                    now << question;
            if (seen.isEmpty() || seen.last() != now.join(u' '))
                seen << now.join(u' ');
            return now.contains(QStringLiteral("joinCard")) && now.contains(QStringLiteral("class:Spinner"));
        },
        20'000);
    const std::string looks = seen.join(QStringLiteral("\n")).toStdString();
    ASSERT_TRUE(joinShown) << looks << "\n" << mira.transcript();
    EXPECT_TRUE(
        std::none_of(seen.cbegin(), seen.cend(),
                     [](const QString &look) { return look.contains(QStringLiteral("a window between")); }))
        << "greeted as a computer new here:\n"
        << looks;
    EXPECT_TRUE(seen.last().contains(QStringLiteral("text:welcome back"))) << looks;
    const auto greeting = mira.waitFor(QStringLiteral("joinGreeting"));
    ASSERT_TRUE(greeting);
    EXPECT_EQ(greeting->value(QStringLiteral("text")).toString(), QStringLiteral("welcome back"));
    EXPECT_TRUE(greeting->value(QStringLiteral("whole")).toBool());
    mira.framebuffer().save(QDir(renderFolder(renders)).filePath(QStringLiteral("come-back-link-join.png")));
}
