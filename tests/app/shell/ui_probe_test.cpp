// The end-to-end tests' read-only look at the widgets: off unless asked for,
// and what it answers about visible and hidden widgets over its socket.
#include "app/shell/ui_probe.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLocalSocket>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quillet;

// Both tests reach the probe through its environment variable, since fromEnvironment() gives
// nothing while that is unset. The second lays out a real window, points the variable at a path in
// a temporary folder, and asks its questions over a local socket there. Probe, socket and widgets
// share one thread, so an answer comes only while the test runs the event loop.
TEST(UiProbe, OffUnlessTheEnvironmentAsks)
{
    qunsetenv(UiProbe::variable);
    EXPECT_EQ(UiProbe::fromEnvironment(), nullptr);
}

TEST(UiProbe, AnswersWhereVisibleWidgetsAreAndWhatTheySay)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("quillet"));
    auto *column = new QVBoxLayout(&window);
    auto *greeting = new QLabel(QStringLiteral("hello"), &window);
    greeting->setObjectName(QStringLiteral("greeting"));
    auto *gone = new QPushButton(QStringLiteral("hidden"), &window);
    gone->setObjectName(QStringLiteral("gone"));
    gone->hide();
    auto *press = new QPushButton(QStringLiteral("press me"), &window);
    press->setEnabled(false);
    column->addWidget(greeting);
    column->addWidget(press);
    window.resize(300, 200);
    // Gives the widgets a layout and counts them as visible without anything appearing on the
    // screen, so there is real geometry to compare.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("probe"));
    qputenv(UiProbe::variable, path.toUtf8());
    const auto probe = UiProbe::fromEnvironment();
    qunsetenv(UiProbe::variable);
    ASSERT_TRUE(probe);

    QLocalSocket socket;
    socket.connectToServer(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket.state() == QLocalSocket::ConnectedState; }, 2000));
    // The probe answers from this same event loop: wait by running it.
    const auto ask = [&](const QByteArray &question) {
        // A question ends at its newline and the answer is one line of JSON. After two seconds
        // without one the result is an empty object, whose "found" reads as false.
        socket.write(question + '\n');
        if (!QTest::qWaitFor([&] { return socket.canReadLine(); }, 2000))
            return QJsonObject();
        return QJsonDocument::fromJson(socket.readLine()).object();
    };

    const QJsonObject found = ask("greeting");
    EXPECT_TRUE(found.value("found").toBool());
    EXPECT_EQ(found.value("text").toString(), "hello");
    EXPECT_EQ(found.value("window").toString(), "quillet");
    const QPoint topLeft = greeting->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(found.value("x").toInt(), topLeft.x());
    EXPECT_EQ(found.value("y").toInt(), topLeft.y());
    EXPECT_EQ(found.value("width").toInt(), greeting->width());

    // A bare question is an object name; "text:" and "class:" look by the words shown and by the
    // class. A disabled widget is still found.
    const QJsonObject byText = ask("text:press me");
    EXPECT_TRUE(byText.value("found").toBool());
    EXPECT_FALSE(byText.value("enabled").toBool());
    EXPECT_EQ(ask("class:QPushButton").value("text").toString(), "press me"); // the hidden one is passed over
    EXPECT_FALSE(ask("gone").value("found").toBool());
    EXPECT_FALSE(ask("text:hidden").value("found").toBool());
    EXPECT_FALSE(ask("nothing").value("found").toBool());
}
