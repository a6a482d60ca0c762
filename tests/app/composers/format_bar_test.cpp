#include "app/composers/composer_controller.h"
#include "app/composers/format_bar.h"
#include "app/composers/note_composer_view.h"
#include "app/composers/note_journal.h"

#include <QDir>
#include <QJsonObject>
#include <QLayout>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

class FormatBarTest : public ::testing::Test {
protected:
    FormatBarTest()
        : bar(
              &controller, [this] { ++cycles; }, [this](bool kept) { keeps.push_back(kept); })
    {
        controller.setWebView(&note);
        controller.setReady(true);
        bar.setPaper(QStringLiteral("oat"));
        bar.setKept(true);
        bar.adjustSize();
    }

    // What a click puts into the note's journal, each action without its
    // stamps.
    std::vector<QJsonObject> clickAndCollect(QWidget *control)
    {
        const size_t before = note.journal().entries().size();
        QTest::mouseClick(control, Qt::LeftButton);
        std::vector<QJsonObject> actions;
        for (size_t i = before; i < note.journal().entries().size(); ++i) {
            QJsonObject action = note.journal().entries()[i].action;
            action.remove(QStringLiteral("seq"));
            action.remove(QStringLiteral("at"));
            actions.push_back(action);
        }
        return actions;
    }

    void render(const QString &name)
    {
        QDir().mkpath(QStringLiteral("renders"));
        bar.layout()->activate();
        bar.adjustSize();
        QImage image(bar.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(QColor(0xe9, 0xe2, 0xd6));
        bar.render(&image, {}, {}, QWidget::DrawChildren);
        image.save(QStringLiteral("renders/%1.png").arg(name));
    }

    NoteComposerView note; // the note's page, said to be ready by the test
    ComposerController controller;
    int cycles = 0;
    std::vector<bool> keeps;
    FormatBar bar;
};

} // namespace

TEST_F(FormatBarTest, FollowsTheMarksAtTheSelection)
{
    // No colour at the selection rings the first dot.
    for (size_t i = 0; i < bar.dots().size(); ++i)
        EXPECT_EQ(bar.dots()[i]->isOn(), i == 0);
    controller.setMarks({true, false, false, true, QStringLiteral("#3f7d4e")});
    EXPECT_EQ(bar.toggles()[0]->isOn(), true);
    EXPECT_EQ(bar.toggles()[1]->isOn(), false);
    EXPECT_EQ(bar.toggles()[3]->isOn(), true);
    EXPECT_EQ(bar.toggles()[0]->backgroundOpacity(), 0.1);
    for (size_t i = 0; i < bar.dots().size(); ++i)
        EXPECT_EQ(bar.dots()[i]->isOn(), i == 3);
    render(QStringLiteral("format_bar_kept_oat"));

    // A colour that is none of the six rings no dot.
    controller.setMarks({false, false, false, false, QStringLiteral("#123456")});
    for (InkDot *dot : bar.dots())
        EXPECT_FALSE(dot->isOn());

    // The stack wraps: oat in front, butter behind it, blush at the back.
    EXPECT_EQ(bar.paperStack()->sheets(),
              (QStringList{QStringLiteral("blush"), QStringLiteral("butter"), QStringLiteral("oat")}));
    EXPECT_EQ(bar.tapeChoice()->word(), QStringLiteral("kept"));
    bar.setKept(false);
    EXPECT_EQ(bar.tapeChoice()->word(), QStringLiteral("for a day"));
    EXPECT_EQ(bar.tapeChoice()->accessibleName(), QStringLiteral("up for a day"));
    render(QStringLiteral("format_bar_for_a_day"));

    // Inside a window, away from its corner.
    QWidget window;
    window.resize(900, 160);
    bar.setParent(&window);
    bar.move(180, 50);
    window.grab().save(QStringLiteral("renders/format_bar_in_window.png"));
    bar.setParent(nullptr);
}

// The bar's clicks go into the note's journal, as the page applies them.
TEST_F(FormatBarTest, ClicksActOnThePageAndTheNote)
{
    EXPECT_EQ(clickAndCollect(bar.toggles()[2]),
              std::vector<QJsonObject>{NoteJournal::mark(QStringLiteral("underline"))});
    // The first colour is sent explicitly, and once in force it goes back to none.
    EXPECT_EQ(clickAndCollect(bar.dots()[0]),
              std::vector<QJsonObject>{NoteJournal::color(QStringLiteral("#2f2a26"))});
    controller.setMarks({false, false, false, false, QStringLiteral("#2f2a26")});
    EXPECT_EQ(clickAndCollect(bar.dots()[0]), std::vector<QJsonObject>{NoteJournal::color(std::nullopt)});

    QTest::mouseClick(bar.paperStack(), Qt::LeftButton);
    EXPECT_EQ(cycles, 1);
    QTest::mouseClick(bar.tapeChoice(), Qt::LeftButton);
    EXPECT_EQ(keeps, std::vector<bool>{false});

    // While the page is loading a click still goes into the journal, where
    // it waits for the page in its place among the keys.
    controller.setReady(false);
    EXPECT_EQ(clickAndCollect(bar.toggles()[0]),
              std::vector<QJsonObject>{NoteJournal::mark(QStringLiteral("bold"))});
}
