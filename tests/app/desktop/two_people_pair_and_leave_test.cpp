// End to end through the UI alone: two real quillet processes, each on an X
// display of its own, driven by real X input (xdotool). Ana starts a board
// from the first-run card, opens the six digits on her onboarding card; Ben
// types them into his code boxes; both finish onboarding and see each other on
// the page about the two of you; Ben disconnects from that page through its
// confirmation, and both see it. The app only tells the test where its widgets
// are (the UI probe); every click and key is a real input event.
#include "app_session.h"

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

// An X display of its own (so two windows never overlap and each has the
// keyboard to itself); the server picks a free number and says which.
class OwnDisplay {
public:
    OwnDisplay()
    {
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1400x1000x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        if (!m_server.waitForStarted(5000))
            return;
        QDeadlineTimer deadline(10'000);
        while (!m_server.canReadLine() && !deadline.hasExpired())
            m_server.waitForReadyRead(100);
        const QString number = QString::fromLatin1(m_server.readLine()).trimmed();
        if (!number.isEmpty())
            m_name = QLatin1Char(':') + number;
    }
    ~OwnDisplay()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
        m_server.waitForFinished(2000);
    }
    const QString &name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

// One person at one computer: the app in its own session on its own display,
// the probe to find its widgets, and xdotool for the hands.
class Person {
public:
    explicit Person(const QString &name) : m_name(name) {}

    bool start(const QString &server)
    {
        if (m_display.name().isEmpty())
            return false;
        m_probePath = m_folder.filePath(QStringLiteral("probe"));
        m_session.setEnvironment(QStringLiteral("DISPLAY"), m_display.name());
        m_session.setEnvironment(QStringLiteral("QUILLET_UI_PROBE"), m_probePath);
        m_session.start({QStringLiteral("-serverURL"), server});
        if (!m_session.waitFor(QStringLiteral("log:"), QStringLiteral("ui probe listening")))
            return false;
        // The person opens the app from the launcher: the running copy shows its window.
        return m_session.launchAgain({}) == 0;
    }

    QJsonObject ask(const QString &question)
    {
        QLocalSocket socket;
        socket.connectToServer(m_probePath);
        if (!socket.waitForConnected(2000))
            return {};
        socket.write(question.toUtf8() + '\n');
        QDeadlineTimer deadline(5000);
        while (!socket.canReadLine() && !deadline.hasExpired())
            socket.waitForReadyRead(100);
        return QJsonDocument::fromJson(socket.readLine()).object();
    }

    // The widget once it is seen (and, when asked, enabled and reading `text`).
    std::optional<QJsonObject>
    waitFor(const QString &question, const std::function<bool(const QJsonObject &)> &ok = {}, int ms = 20'000)
    {
        QDeadlineTimer deadline(ms);
        do {
            const QJsonObject found = ask(question);
            if (found.value(QStringLiteral("found")).toBool() && (!ok || ok(found)))
                return found;
            QTest::qWait(100);
        } while (!deadline.hasExpired());
        return std::nullopt;
    }
    std::optional<QJsonObject> waitForText(const QString &question, const QString &text, int ms = 20'000)
    {
        return waitFor(
            question,
            [&](const QJsonObject &found) { return found.value(QStringLiteral("text")).toString() == text; },
            ms);
    }

    // A real click in the middle of the widget, once it is seen and enabled.
    bool click(const QString &question)
    {
        const auto found = waitFor(question, [](const QJsonObject &widget) {
            return widget.value(QStringLiteral("enabled")).toBool();
        });
        if (!found) {
            m_lastMiss = question + QStringLiteral(": ") +
                         QString::fromUtf8(QJsonDocument(ask(question)).toJson(QJsonDocument::Compact));
            return false;
        }
        const int x =
            found->value(QStringLiteral("x")).toInt() + found->value(QStringLiteral("width")).toInt() / 2;
        const int y =
            found->value(QStringLiteral("y")).toInt() + found->value(QStringLiteral("height")).toInt() / 2;
        if (!xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y)}))
            return false;
        // No window manager hands out the keyboard here: the window under the
        // pointer takes it, as a click on it would give it on a desktop.
        const QString window = xdotoolOutput({QStringLiteral("getmouselocation"), QStringLiteral("--shell")})
                                   .section(QStringLiteral("WINDOW="), 1)
                                   .trimmed();
        if (!window.isEmpty())
            xdotool({QStringLiteral("windowfocus"), window});
        return xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }
    // Turns the wheel over the middle of the widget, as someone scrolling to its end.
    bool scrollDown(const QString &question)
    {
        const auto found = waitFor(question);
        if (!found)
            return false;
        const int x =
            found->value(QStringLiteral("x")).toInt() + found->value(QStringLiteral("width")).toInt() / 2;
        const int y =
            found->value(QStringLiteral("y")).toInt() + found->value(QStringLiteral("height")).toInt() / 2;
        return xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                        QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("12"),
                        QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("5")});
    }
    bool type(const QString &text)
    {
        return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
    }
    bool key(const QString &name) { return xdotool({QStringLiteral("key"), name}); }

    // What this person's screen shows now, saved under the build folder.
    void snapshot(const QString &name)
    {
        xcb_connection_t *x = xcb_connect(m_display.name().toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(x)) {
            xcb_disconnect(x);
            return;
        }
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
        auto *image =
            xcb_get_image_reply(x,
                                xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                              screen->width_in_pixels, screen->height_in_pixels, ~0u),
                                nullptr);
        if (image) {
            const QString folder = QDir::current().filePath(QStringLiteral("two-people-screens"));
            QDir().mkpath(folder);
            QImage(xcb_get_image_data(image), screen->width_in_pixels, screen->height_in_pixels,
                   QImage::Format_RGB32)
                .save(QDir(folder).filePath(m_name.toLower() + QLatin1Char('-') + name +
                                            QStringLiteral(".png")));
            std::free(image);
        }
        xcb_disconnect(x);
    }

    std::string transcript() const
    {
        return m_name.toStdString() + ":\n" + m_session.transcript().toStdString() +
               "\nlast miss: " + m_lastMiss.toStdString();
    }

private:
    QString xdotoolOutput(const QStringList &arguments)
    {
        QProcess hands;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display.name());
        hands.setProcessEnvironment(environment);
        hands.start(QStringLiteral("xdotool"), arguments);
        hands.waitForFinished(10'000);
        return QString::fromLatin1(hands.readAllStandardOutput());
    }

    bool xdotool(const QStringList &arguments)
    {
        QProcess hands;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display.name());
        hands.setProcessEnvironment(environment);
        hands.start(QStringLiteral("xdotool"), arguments);
        const bool done = hands.waitForFinished(10'000) && hands.exitCode() == 0;
        QTest::qWait(150); // the app takes the events in
        return done;
    }

    QString m_name;
    QTemporaryDir m_folder;
    OwnDisplay m_display;
    AppSession m_session;
    QString m_probePath;
    QString m_lastMiss;
};

bool isAvailable(const QString &program)
{
    QProcess which;
    which.start(QStringLiteral("which"), {program});
    return which.waitForFinished(5000) && which.exitCode() == 0;
}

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
