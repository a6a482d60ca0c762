/*
 * Checks that the pen case and the PenHands it points to stay in step in both directions. Tests
 * either set the pen and read how the caps, nibs and eraser show it, or click those controls and
 * read the pen back. Hover captions and the request to finish do not go through the pen: they
 * reach the fixture through two callbacks, which fill labels and doneCount.
 */
#include "app/composers/pen_case.h"
#include "app/composers/pen_hands.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

class PenCaseTest : public ::testing::Test {
protected:
    PenCaseTest()
        : penCase(
              &pen, [this] { ++doneCount; },
              [this](std::optional<QString> label) { labels.push_back(label); })
    {
        penCase.adjustSize();
    }

    PenCap *cap(const char *token) const
    {
        for (PenCap *each : penCase.caps())
            if (each->marker().token == QLatin1String(token))
                return each;
        return nullptr;
    }

    // Draws at twice the size with a device pixel ratio of 2, so the layout stays the same but the
    // picture is sharper. DrawChildren alone leaves out the window background, so the fill shows
    // behind the controls.
    void render(const QString &name)
    {
        QDir().mkpath(QStringLiteral("renders"));
        QImage image(penCase.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(QColor(0xe9, 0xe2, 0xd6));
        penCase.render(&image, {}, {}, QWidget::DrawChildren);
        image.save(QStringLiteral("renders/%1.png").arg(name));
    }

    PenHands pen;
    int doneCount = 0;
    std::vector<std::optional<QString>> labels;
    // Declared last because it is built with a pointer to pen and callbacks that write to the
    // fields above; it is also destroyed before them.
    PenCase penCase;
};

} // namespace

TEST_F(PenCaseTest, ShowsWhatIsInHand)
{
    pen.setTool(PenTool::marker);
    pen.setInk(QStringLiteral("sage"));
    for (PenCap *each : penCase.caps()) {
        const bool sage = each->marker().token == QLatin1String("sage");
        EXPECT_EQ(each->inHand(), sage) << each->marker().token.data();
        EXPECT_EQ(each->liftScale(), sage ? 1.18 : 1.0);
    }
    EXPECT_FALSE(penCase.eraser()->inHand());
    render(QStringLiteral("pen_case_sage"));

    pen.setTool(PenTool::eraser);
    for (PenCap *each : penCase.caps())
        EXPECT_FALSE(each->inHand());
    EXPECT_EQ(penCase.eraser()->turnDegrees(), -12);
    EXPECT_EQ(penCase.eraser()->liftScale(), 1.14);
    // No nib is chosen in this test, so 6 is the width a new PenHands starts with. Its nib stays
    // marked even while the eraser is in hand.
    for (NibChoice *nib : penCase.nibs())
        EXPECT_EQ(nib->backgroundOpacity(), nib->nib().width == 6 ? 0.1 : 0.0);
    render(QStringLiteral("pen_case_eraser"));

    // Dots: the nib × 1.1 + 4, every one in the current ink.
    EXPECT_DOUBLE_EQ(penCase.nibs()[0]->dotDiameter(), 3 * 1.1 + 4);
    // The widths 3 and 11 give dots of 7.3 and 16.1.
    EXPECT_DOUBLE_EQ(penCase.nibs()[2]->dotDiameter(), 11 * 1.1 + 4);
    // The pale markers wear a darker outline.
    EXPECT_EQ(cap("chalk")->outlineOpacity(), 0.22);
    EXPECT_EQ(cap("sun")->outlineOpacity(), 0.22);
    EXPECT_EQ(cap("thread")->outlineOpacity(), 0.1);
}

TEST_F(PenCaseTest, ChoosingSetsThePenThroughItsSetters)
{
    pen.setTool(PenTool::eraser);
    pen.setInk(QStringLiteral("sky"));
    QSignalSpy tool(&pen, &PenHands::toolChanged), ink(&pen, &PenHands::inkChanged),
        nib(&pen, &PenHands::nibChanged);

    // A nib while the eraser is in hand gives the marker back with its ink.
    QTest::mouseClick(penCase.nibs()[2], Qt::LeftButton);
    EXPECT_EQ(pen.nib(), 11);
    EXPECT_EQ(pen.tool(), PenTool::marker);
    EXPECT_EQ(pen.ink(), QStringLiteral("sky"));

    // The cap already in hand changes nothing.
    const int toolBefore = tool.count(), inkBefore = ink.count(), nibBefore = nib.count();
    // The counts are compared with those from just before this click, since the nib click above
    // has already sent signals of its own.
    QTest::mouseClick(cap("sky"), Qt::LeftButton);
    EXPECT_EQ(tool.count(), toolBefore);
    EXPECT_EQ(ink.count(), inkBefore);
    EXPECT_EQ(nib.count(), nibBefore);

    QTest::mouseClick(cap("lilac"), Qt::LeftButton);
    EXPECT_EQ(pen.ink(), QStringLiteral("lilac"));
    QTest::mouseClick(penCase.eraser(), Qt::LeftButton);
    // A second click must not act as a toggle that hands the marker back.
    QTest::mouseClick(penCase.eraser(), Qt::LeftButton);
    EXPECT_EQ(pen.tool(), PenTool::eraser); // stays in hand

    QTest::mouseClick(penCase.done(), Qt::LeftButton);
    EXPECT_EQ(doneCount, 1);
    EXPECT_EQ(pen.tool(), PenTool::eraser); // the host puts it down
}

TEST_F(PenCaseTest, HoverCaptionsAndEscape)
{
    const struct {
        QWidget *control;
        const char *label;
    } cases[] = {
        {cap("thread"), "thread red"},
        {penCase.nibs()[0], "fine"},
        {penCase.eraser(), "the eraser — rub a line out"},
        {penCase.done(), "put the marker down  ·  esc"},
    };
    // Enter must report the caption and leave must report nullopt, in that order. The events are
    // sent straight to the control, so the real pointer plays no part. Two captions hold non-ASCII
    // characters, hence fromUtf8.
    for (const auto &each : cases) {
        labels.clear();
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(each.control, &enter);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(each.control, &leave);
        EXPECT_EQ(labels, (std::vector<std::optional<QString>>{QString::fromUtf8(each.label), std::nullopt}))
            << each.label;
    }

    penCase.show();
    QApplication::setActiveWindow(&penCase);
    QTest::keyClick(&penCase, Qt::Key_Escape);
    EXPECT_EQ(doneCount, 1);
}
