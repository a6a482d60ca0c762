// The text fields laid over the board's items (a photo's caption, a block
// card's minutes) on X11, typed into with real X keys from an international
// keyboard: dead keys and a compose sequence give their accented letters, as
// in any text field.
#include "app/shell/x11_desktop_hints.h"
#include "widgets/board/item_text_field.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// The display's keyboard as many Europeans have it, the us layout's
// international variant (its accents on dead keys) with a compose key on the
// right Alt, for the test's length; the layout it had comes back after.
class InternationalKeyboard {
public:
    InternationalKeyboard()
    {
        QProcess query;
        query.start(QStringLiteral("setxkbmap"), {QStringLiteral("-query")});
        if (!query.waitForFinished(10'000) || query.exitCode() != 0)
            return;
        for (const QString &line : QString::fromLatin1(query.readAllStandardOutput()).split(u'\n')) {
            const QString value = line.section(u':', 1).trimmed();
            if (line.startsWith(QLatin1String("layout:")))
                m_restore << QStringLiteral("-layout") << value;
            else if (line.startsWith(QLatin1String("variant:")))
                m_restore << QStringLiteral("-variant") << value;
            else if (line.startsWith(QLatin1String("options:")))
                m_restore << QStringLiteral("-option") << value;
        }
        m_set = QProcess::execute(QStringLiteral("setxkbmap"),
                                  {QStringLiteral("-layout"), QStringLiteral("us"), QStringLiteral("-variant"),
                                   QStringLiteral("intl"), QStringLiteral("-option"),
                                   QStringLiteral("compose:ralt")}) == 0;
    }
    ~InternationalKeyboard()
    {
        if (m_set)
            QProcess::execute(QStringLiteral("setxkbmap"),
                              QStringList{QStringLiteral("-option"), QString()} + m_restore);
    }
    bool isSet() const { return m_set; }

private:
    QStringList m_restore;
    bool m_set = false;
};

TEST(FieldsOnTheBoard, TakeDeadKeysAndComposeSequencesFromARealKeyboard)
{
    if (!X11DesktopHints::connection())
        GTEST_SKIP() << "needs an X display";
    if (QStandardPaths::findExecutable(QStringLiteral("setxkbmap")).isEmpty())
        GTEST_SKIP() << "needs setxkbmap";
    InternationalKeyboard keyboard;
    ASSERT_TRUE(keyboard.isSet());
    for (const bool commits : {true, false}) {
        SCOPED_TRACE(commits ? "a caption" : "a block card's minutes");
        QGraphicsScene scene;
        auto *face = new QGraphicsRectItem(0, 0, 320, 90);
        scene.addItem(face);
        FaceTextField field;
        field.name = QStringLiteral("field");
        field.rect = QRectF(10, 20, 300, 40);
        field.font = QFont(QStringLiteral("sans"), 14);
        field.focusOnShow = true;
        if (commits)
            field.commit = [](const QString &) {};
        auto *text = new ItemTextField(field, QTransform(), face);
        QGraphicsView view(&scene);
        view.resize(360, 130);
        view.show();
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        text->setFocus();
        text->lineEdit()->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return text->lineEdit()->hasFocus(); }, 3000));
        // The keys come while the app runs on, as a person's do (a GUI
        // thread held up meanwhile takes them all in one batch, where Qt
        // hands over what the compose key makes ahead of the plain keys
        // before it).
        QProcess hands;
        hands.start(QStringLiteral("xdotool"),
                    {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("c"),
                     QStringLiteral("a"), QStringLiteral("f"), QStringLiteral("dead_acute"), QStringLiteral("e"),
                     QStringLiteral("space"), QStringLiteral("dead_diaeresis"), QStringLiteral("u"),
                     QStringLiteral("b"), QStringLiteral("e"), QStringLiteral("r"), QStringLiteral("space"),
                     QStringLiteral("Multi_key"), QStringLiteral("o"), QStringLiteral("slash")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return hands.state() == QProcess::NotRunning; }, 10'000));
        ASSERT_EQ(hands.exitCode(), 0);
        const QString expected = QStringLiteral("café über ø");
        EXPECT_TRUE(QTest::qWaitFor([&] { return text->lineEdit()->text() == expected; }, 5000))
            << text->lineEdit()->text().toStdString();
    }
}

} // namespace
