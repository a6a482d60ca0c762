// The countdown's date popover as a person meets it: opened on a countdown
// anywhere on the board, in a board window of the default size standing at
// any edge of the screen, at 1× and at 2×, it lies within the screen and
// shows all its rows (the label and every week of the calendar), beside the
// countdown rather than over it.
#include "editor_fixture.h"

#include "app/editor/board_editor_view.h"
#include "app/editor/countdown_popover.h"
#include "app/shell/editor_window.h"
#include "support/render_folder.h"
#include "widgets/board/board_view.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace quillet::test {
namespace {

// The run that draws at a given scale: the same program on an offscreen
// screen of 2560 × 1440 device pixels, started by ScaledRuns below.
constexpr const char *scaledRun = "QUILLET_POPOVER_SCALE";

TEST(CountdownPopoverPlacement, GoesAboveElseBelowElseBesideAndNeverPastTheScreen)
{
    const QRect screen(0, 0, 1280, 720);
    const QSize size(286, 300);
    struct Case {
        QRect anchor;
        QRect placed;
    };
    const std::vector<Case> cases{
        // room above: centred over the countdown, 6 px off it
        {QRect(500, 400, 300, 88), QRect(506, 94, 286, 300)},
        // no room above: below
        {QRect(500, 100, 300, 88), QRect(506, 194, 286, 300)},
        // against the right edge: slid left along the top, still above
        {QRect(1100, 400, 300, 88), QRect(994, 94, 286, 300)},
        // against the left edge: slid right
        {QRect(-100, 400, 300, 88), QRect(0, 94, 286, 300)},
        // neither above nor below fits: to the right
        {QRect(100, 250, 300, 200), QRect(406, 199, 286, 300)},
        // nor to the right: to the left
        {QRect(900, 250, 300, 200), QRect(608, 199, 286, 300)},
        // nothing fits whole (a countdown as wide and tall as the screen): kept on it
        {QRect(0, 0, 1280, 720), QRect(496, 0, 286, 300)},
    };
    for (const Case &c : cases) {
        const QRect placed = CountdownPopover::placement(c.anchor, size, screen);
        EXPECT_EQ(placed, c.placed) << c.anchor.x() << "," << c.anchor.y();
        EXPECT_TRUE(screen.contains(placed));
    }
}

// Where the board window stands on the screen.
enum class Stand { topLeft, bottomRight, centre };

struct Spot {
    const char *name;
    QPointF centre; // the countdown's, on the board
    Stand stand;
};
void PrintTo(const Spot &spot, std::ostream *out)
{
    *out << spot.name;
}

// Whether all of `widget` lies inside each widget it is laid in, up to its window.
bool shownWhole(const QWidget &widget)
{
    QRect rect = widget.rect();
    for (const QWidget *at = &widget; !at->isWindow(); at = at->parentWidget()) {
        rect.translate(at->pos());
        if (!at->isVisible() || !at->parentWidget()->rect().contains(rect))
            return false;
    }
    return true;
}

class PopoverOnScreen : public ::testing::TestWithParam<Spot>, public EditorFixture {};

TEST_P(PopoverOnScreen, LiesWithinTheScreenAndShowsEveryRow)
{
    if (!qEnvironmentVariableIsSet(scaledRun))
        GTEST_SKIP() << "runs on its own screen, started by ScaledRuns";
    const Spot spot = GetParam();
    const QUuid id = QUuid::createUuid();
    live({itemOf(CountdownPayload{Date::now().addingSeconds(10 * 86400), QStringLiteral("paris")},
                 spot.centre, 3, id)});
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    BoardEditorView window(*model, sleeper, haptics);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    // The default size, or the screen where that is smaller.
    window.resize(EditorWindow::defaultSize.boundedTo(screen.size()));
    const QPoint at = spot.stand == Stand::topLeft ? screen.topLeft()
                      : spot.stand == Stand::bottomRight
                          ? screen.bottomRight() - QPoint(window.width() - 1, window.height() - 1)
                          : screen.center() - window.rect().center();
    window.move(at);
    window.show();
    window.editor().activate(id);
    CountdownPopover &popover = window.popover();
    ASSERT_TRUE(popover.isVisible());
    QApplication::processEvents();

    const QRect shown(popover.mapToGlobal(QPoint(0, 0)), popover.size());
    EXPECT_TRUE(screen.contains(shown))
        << "the popover at " << shown.x() << "," << shown.y() << " " << shown.width() << "×" << shown.height()
        << " on a screen of " << screen.width() << "×" << screen.height();
    // Every row shows whole: nothing of it is cut off by the widgets or the
    // window it lies in, and the calendar has room for all its weeks.
    for (QWidget *row :
         {static_cast<QWidget *>(&popover.label()), static_cast<QWidget *>(&popover.calendar())})
        EXPECT_TRUE(shownWhole(*row)) << row->metaObject()->className() << " cut off";
    EXPECT_GE(popover.calendar().height(), popover.calendar().minimumSizeHint().height());
    // And the countdown it belongs to stays in sight.
    const QRectF anchor = CountdownPopover::anchor(window.board().size(), spot.centre);
    const QRect countdown(window.board().mapToGlobal(anchor.topLeft().toPoint()), anchor.size().toSize());
    EXPECT_FALSE(shown.intersects(countdown.adjusted(4, 4, -4, -4))) << "the popover covers its countdown";

    const QString scale = qEnvironmentVariable(scaledRun);
    popover.grab().save(QDir(renderFolder(QStringLiteral("popover-renders")))
                            .filePath(QStringLiteral("countdown-%1-%2x.png").arg(spot.name, scale)));
    popover.hide();
}

INSTANTIATE_TEST_SUITE_P(Editor, PopoverOnScreen,
                         ::testing::Values(Spot{"middle", {800, 500}, Stand::centre},
                                           Spot{"low", {800, 930}, Stand::centre},
                                           Spot{"lowLeftAtTopLeft", {160, 930}, Stand::topLeft},
                                           Spot{"lowRightAtBottomRight", {1440, 930}, Stand::bottomRight},
                                           Spot{"highAtTopLeft", {800, 60}, Stand::topLeft},
                                           Spot{"highRightAtBottomRight", {1440, 60}, Stand::bottomRight}),
                         [](const auto &info) { return std::string(info.param.name); });

// Runs the placements above on a screen of their own, once at 1× and once at 2×.
class ScaledRuns : public ::testing::TestWithParam<int> {};

TEST_P(ScaledRuns, PopoversPlaceWithinTheScreen)
{
    if (qEnvironmentVariableIsSet(scaledRun))
        GTEST_SKIP() << "already a scaled run";
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("screens.json")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"({"screens":[{"name":"one","x":0,"y":0,"width":2560,"height":1440,"logicalDpi":96}]})");
    config.close();
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       QStringLiteral("offscreen:configfile=") + config.fileName());
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(GetParam()));
    environment.insert(QString::fromLatin1(scaledRun), QString::number(GetParam()));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=Editor/PopoverOnScreen.*")});
    ASSERT_TRUE(run.waitForFinished(120'000));
    const QString said = QString::fromUtf8(run.readAll());
    EXPECT_EQ(run.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("[  PASSED  ] 6 tests"))) << said.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Editor, ScaledRuns, ::testing::Values(1, 2),
                         [](const auto &info) { return "At" + std::to_string(info.param) + "x"; });

} // namespace
} // namespace quillet::test
