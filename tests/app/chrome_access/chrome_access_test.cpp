// What assistive technologies get from the editor's painted chrome: roles,
// names, values, states and default actions, and the events that tell them
// of a change. Also the tray and pen case swapping places.

#include "app/editor/editor_fixture.h"

#include "app/composers/pen_case.h"
#include "app/composers/pen_hands.h"
#include "app/editor/board_editor_view.h"
#include "app/editor/presence_pill.h"
#include "app/editor/send_seal.h"
#include "app/editor/trash_well.h"
#include "app/editor/tray_swap_effect.h"
#include "app/editor/wallpaper_switch.h"
#include "app/editor/widget_tray.h"
#include "design/window_style.h"
#include "widgets/support/animation_driver.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace quillet::test {
namespace {

// One event as assistive technologies would receive it.
struct Told {
    QAccessible::Event type;
    QString name;
    QString value;
    QAccessible::State changed;
};

// Points at the running test's list of events. It is null between tests, and record() then drops
// what it hears.
std::vector<Told> *recording = nullptr;

// Assistive technologies are told of changes only while one listens: the
// session's accessibility bus is started, as a screen reader would have it,
// and the toolkit's bridge to it told to stay on.
bool listenLikeAScreenReader()
{
    // The static makes this run once per process: the first test pays for the wait, and later ones
    // get the same answer at once, a failure included.
    static const bool listening = [] {
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        QDBusConnection::sessionBus().interface()->startService(QStringLiteral("org.a11y.Bus"));
        // Activation reaches the toolkit through the event loop, so the wait has to pump events
        // instead of sleeping. After ten seconds it gives up and returns false, which the fixture
        // reports as a failed expectation instead of hanging.
        QDeadlineTimer deadline(10'000);
        while (!QAccessible::isActive() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return QAccessible::isActive();
    }();
    return listening;
}

// The toolkit takes a plain function pointer as its update handler, so this cannot capture a
// fixture and finds the list through the global instead. The event belongs to the caller and is
// good only during the call, which is why its contents are copied out here.
void record(QAccessibleEvent *event)
{
    if (!recording)
        return;
    // Fields that do not apply to the event's type stay empty: a state change carries no value, a
    // value change no changed states.
    Told told{event->type(), {}, {}, {}};
    // The name is read while the event is being told, so an element renamed or destroyed later
    // still counts under the name it had then.
    if (QAccessibleInterface *iface = event->accessibleInterface())
        told.name = iface->text(QAccessible::Name);
    // The type has to be checked before the cast: only a ValueChanged event is a
    // QAccessibleValueChangeEvent, and the same holds for the state event below.
    if (event->type() == QAccessible::ValueChanged)
        told.value = static_cast<QAccessibleValueChangeEvent *>(event)->value().toString();
    if (event->type() == QAccessible::StateChanged)
        told.changed = static_cast<QAccessibleStateChangeEvent *>(event)->changedStates();
    recording->push_back(told);
}

// Records what assistive technologies are told from the start of a test to its end. The
// constructor installs record() and points it at this fixture's list; the destructor undoes both.
// Tests act on a widget, then ask count() how many events of one type came under one name, calling
// told.clear() first where earlier events would disturb the count.
struct AccessTest : ::testing::Test, EditorFixture {
    AccessTest()
    {
        EXPECT_TRUE(listenLikeAScreenReader());
        // The handler that was there before is kept, so the destructor can put it back.
        m_handler = QAccessible::installUpdateHandler(record);
        recording = &told;
    }
    ~AccessTest() override
    {
        // This runs before the member list is destroyed, so no event can be written into a dead
        // vector. Widgets owned by a derived fixture or by the test body are already gone by now,
        // and what they told while closing still went to a living list.
        recording = nullptr;
        QAccessible::installUpdateHandler(m_handler);
    }

    // A missing interface is reported here but still returned as null, because a function with a
    // result cannot use ASSERT. Callers that go on to use the result need a check of their own to
    // stop cleanly.
    static QAccessibleInterface *of(QWidget &widget)
    {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&widget);
        EXPECT_NE(iface, nullptr);
        return iface;
    }
    static QStringList actions(QAccessibleInterface *iface)
    {
        // An element without an action interface counts as one with no actions, so the well can be
        // checked in the same table as the buttons.
        QAccessibleActionInterface *action = iface->actionInterface();
        return action ? action->actionNames() : QStringList();
    }
    static void press(QAccessibleInterface *iface)
    {
        // A failed ASSERT leaves only this helper; the calling test runs on to its next
        // expectation.
        ASSERT_NE(iface->actionInterface(), nullptr);
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    static void showOffscreen(QWidget &widget)
    {
        // The attribute has to be set before show(). The widget then counts as shown and is laid
        // out as usual, but no window appears on the screen.
        widget.setAttribute(Qt::WA_DontShowOnScreen);
        widget.show();
    }
    // The events of one type told about an element with this name.
    int count(QAccessible::Event type, const QString &name) const
    {
        // Matching is by the name held when the event came, and it covers everything since the
        // test began or since the last told.clear().
        return static_cast<int>(std::count_if(told.begin(), told.end(), [&](const Told &each) {
            return each.type == type && each.name == name;
        }));
    }

    // Built from the sleeper of EditorFixture, which as a base class is constructed before this
    // member. Widgets given this driver must be destroyed before the fixture is, as those local to
    // a test body are.
    AnimationDriver driver{*sleeper};
    std::vector<Told> told;

private:
    // Whatever handler was installed before this test; null if there was none.
    QAccessible::UpdateHandler m_handler = nullptr;
};

// ---- one element each: role, words, state and action -----------------------

struct Expected {
    const char *what;
    // Builds the widget for a row. The unique_ptr takes ownership, and the raw pointer only says
    // which widget to examine.
    std::function<void(AccessTest &, QWidget *&, std::unique_ptr<QWidget> &)> make;
    QAccessible::Role role;
    QString name;
    QString value;
    bool invisible;
    bool checked;
    bool pressable;
};

// Runs each row through the same questions. The makers return lambdas, so a widget is built only
// when its row is reached and is destroyed before the next one.
TEST_F(AccessTest, EachPieceOfChromeIsOneElementWithItsWords)
{
    const QString press = QAccessibleActionInterface::pressAction();
    auto seal = [](int count) {
        // The count is captured by value because the returned lambda is called long after seal()
        // has returned; a reference would dangle. The other two makers do the same.
        return [count](AccessTest &, QWidget *&target, std::unique_ptr<QWidget> &keep) {
            // Both callbacks do nothing, since this test only reads the seal and never presses it.
            auto *made = new SendSeal([] {}, [](double, std::function<void()>) {});
            made->setCount(count);
            keep.reset(made);
            target = made;
        };
    };
    auto well = [](bool present) {
        return [present](AccessTest &, QWidget *&target, std::unique_ptr<QWidget> &keep) {
            auto *made = new TrashWell;
            made->setPresent(present);
            keep.reset(made);
            target = made;
        };
    };
    auto toggle = [](bool on) {
        return [on](AccessTest &, QWidget *&target, std::unique_ptr<QWidget> &keep) {
            auto *made = new WallpaperSwitch([on] { return on; }, [](bool) {}, [](bool) {});
            keep.reset(made);
            target = made;
        };
    };
    // An empty seal is invisible yet still offers the press action; the next test shows that
    // pressing it then sends nothing. The well is a picture and offers no press in either state.
    // Only the count of one is put in words: 0 and 3 give "0 things" and "3 things".
    const std::vector<Expected> table = {
        {"seal with nothing staged", seal(0), QAccessible::Button, "send", "0 things", true, false, true},
        {"seal with one thing", seal(1), QAccessible::Button, "send", "one thing", false, false, true},
        {"seal with three things", seal(3), QAccessible::Button, "send", "3 things", false, false, true},
        {"well at rest", well(false), QAccessible::Graphic, "trash", "", true, false, false},
        {"well while dragging", well(true), QAccessible::Graphic, "trash", "", false, false, false},
        {"desktop switch on", toggle(true), QAccessible::Button, "show the board on my desktop", "on", false,
         true, true},
        {"desktop switch off", toggle(false), QAccessible::Button, "show the board on my desktop", "off",
         false, false, true},
    };
    for (const Expected &row : table) {
        SCOPED_TRACE(row.what);
        QWidget *target = nullptr;
        // Declared inside the loop, so the widget and its interface end with the row and cannot
        // answer for the next one.
        std::unique_ptr<QWidget> keep;
        row.make(*this, target, keep);
        showOffscreen(*target);
        QAccessibleInterface *iface = of(*target);
        // of() has already reported a null, but the lines below would dereference it, so the test
        // stops here.
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), row.role);
        EXPECT_EQ(iface->text(QAccessible::Name), row.name);
        EXPECT_EQ(iface->text(QAccessible::Value), row.value);
        // The state flags are one-bit integer fields; bool() makes them comparable with the row's
        // plain bools.
        EXPECT_EQ(bool(iface->state().invisible), row.invisible);
        EXPECT_EQ(bool(iface->state().checked), row.checked);
        EXPECT_EQ(iface->childCount(), 0); // its painted parts are not exposed
        EXPECT_EQ(actions(iface).contains(press), row.pressable);
    }
}

// The seal has one callback to count sends, so the test can tell an action that was offered from
// one that had an effect.
TEST_F(AccessTest, TheSealsDefaultActionSendsOnlyWhileSomethingIsStaged)
{
    int sent = 0;
    SendSeal seal([&] { ++sent; }, [](double, std::function<void()>) {}, nullptr, &driver);
    showOffscreen(seal);
    press(of(seal));
    EXPECT_EQ(sent, 0); // nothing staged: hidden, and the action does nothing

    seal.setCount(2);
    // The list has not been cleared since the test began, so a total of one also shows that
    // neither showing the empty seal nor pressing it told of a state change.
    EXPECT_EQ(count(QAccessible::StateChanged, "send"), 1); // no longer hidden
    press(of(seal));
    EXPECT_EQ(sent, 1);
    EXPECT_TRUE(seal.isPressed()); // the same press a click makes

    // Each change of the count is told as the value assistive technologies read.
    told.clear();
    seal.setCount(1);
    seal.setCount(1);
    // Going from 2 to 1 is told once; setting 1 again changes nothing and is not told, so two
    // calls give one event.
    ASSERT_EQ(count(QAccessible::ValueChanged, "send"), 1);
    EXPECT_EQ(told.back().value, QStringLiteral("one thing"));
    seal.setCount(0);
    EXPECT_TRUE(of(seal)->state().invisible);
    // Still counted from the clear above: the step from 2 to 1 left the seal visible and told no
    // state change, so the only one is from 1 to 0, when it hides.
    EXPECT_EQ(count(QAccessible::StateChanged, "send"), 1);
}

// The truth lives in the test's own variable: the switch reads it through its first callback and
// writes it through its second. A press can therefore be checked by what happened to that
// variable.
TEST_F(AccessTest, TheDesktopSwitchTellsItsValueAtEveryChange)
{
    bool on = true;
    WallpaperSwitch toggle([&] { return on; }, [&](bool value) { on = value; }, [](bool) {}, nullptr,
                           &driver);
    showOffscreen(toggle);
    QAccessibleInterface *iface = of(toggle);
    press(iface); // flips it as a click does
    EXPECT_FALSE(on);
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("off"));
    // One press turns both the value and the checked state, and each is told once, under the same
    // name.
    ASSERT_EQ(count(QAccessible::ValueChanged, "show the board on my desktop"), 1);
    EXPECT_EQ(count(QAccessible::StateChanged, "show the board on my desktop"), 1); // no longer checked

    on = true; // changed elsewhere (the board page's switch); the host tells it
    toggle.follow();
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("on"));
    // The count runs on from the press: one event from there and one from follow() make two.
    EXPECT_EQ(count(QAccessible::ValueChanged, "show the board on my desktop"), 2);
    // Searched from the end because a state change may have been told after the value change, so
    // the last event in the list need not carry a value.
    const auto last = std::find_if(told.rbegin(), told.rend(),
                                   [](const Told &each) { return each.type == QAccessible::ValueChanged; });
    EXPECT_EQ(last->value, QStringLiteral("on"));
}

TEST_F(AccessTest, ThePillIsAButtonNamedByItsLineThatOpensTheBoardPage)
{
    int opened = 0;
    PresencePill pill(
        *model, [&] { ++opened; }, [](double, std::function<void()>) {}, nullptr, &driver);
    showOffscreen(pill);
    QAccessibleInterface *iface = of(pill);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), pill.currentLine());
    // Needed beside the comparison above, which would also pass if the line and the name were both
    // empty.
    EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(iface->text(QAccessible::Description),
              QStringLiteral("the two of you — your link, this computer"));
    press(iface);
    EXPECT_EQ(opened, 1);
}

// ---- the tray: its icons, the marker and the window designs -------------------

struct TrayAccessTest : AccessTest {
    // Puts the given board into the model before the editor view is built on it, so the tray
    // starts from that background and those items. The events processed at the end let posted
    // layout work finish before a test asks for positions.
    void open(BackgroundID background, std::vector<BoardItem> items = {})
    {
        Board board;
        board.background = background;
        board.items = std::move(items);
        model->adopt(board);
        window = std::make_unique<BoardEditorView>(*model, sleeper, haptics);
        showOffscreen(*window);
        QCoreApplication::processEvents();
    }
    QAccessibleInterface *tray() { return of(window->tray()); }
    // The designs come after the icons among the tray's children. With nine entries in the strip,
    // design(0) is child 9 and design(2) is child 11.
    QAccessibleInterface *design(int index) { return tray()->child(int(widgetIconStrip.size()) + index); }

    // Belongs to the derived fixture, so it is destroyed before the model it was built on.
    std::unique_ptr<BoardEditorView> window;
};

TEST_F(TrayAccessTest, IconsMarkerAndDesignsAreButtonsInStripOrder)
{
    // The one pinned countdown makes a single icon differ from its neighbours: it is described as
    // already pinned, while the others invite a click or a drag.
    open(BackgroundID::lilac,
         {itemOf(CountdownPayload{Date{1'900'000'000}, QStringLiteral("x")}, {400, 300}, 1)});
    QAccessibleInterface *strip = tray();
    EXPECT_EQ(strip->role(), QAccessible::ToolBar);
    ASSERT_EQ(strip->childCount(), 13); // eight kinds, the marker, four designs

    struct Row {
        int index;
        QString name;
        QString description;
        bool selected;
    };
    // A sample, not the whole strip: indexes 0 to 7 are kinds of widget, 8 is the marker and 9 to
    // 12 are the designs.
    const std::vector<Row> rows = {
        {0, "photo — a camera seen from the back", "click, or drag it onto the window", false},
        {3, "music — a cassette", "click, or drag it onto the window", false},
        {4, accessibilityLabel(WidgetIcon::countdown), "already pinned", false},
        {8, "draw — pick up the marker", "", false},
        {9, "cream casement", "", false},
        {10, "sage cottage", "", false},
        {11, "honey oak", "", false},
        {12, "blush dream", "", true}, // a lilac board draws the blush dream
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        QAccessibleInterface *child = strip->child(row.index);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->role(), QAccessible::Button);
        EXPECT_EQ(child->text(QAccessible::Name), row.name);
        EXPECT_EQ(child->text(QAccessible::Description), row.description);
        EXPECT_EQ(bool(child->state().selected), row.selected);
        EXPECT_EQ(bool(child->state().selectable), row.index >= 9); // only the designs are a choice
        EXPECT_EQ(actions(child), QStringList{QAccessibleActionInterface::pressAction()});
        EXPECT_EQ(child->parent(), strip);
        // Looking a child up by index and asking for its index must agree, or a screen reader
        // would lose its place when stepping through the strip.
        EXPECT_EQ(strip->indexOfChild(child), row.index);
        // It lies where it is drawn.
        const QRectF local =
            row.index >= 9 ? window->tray().swatch(row.index - 9) : window->tray().cell(row.index);
        // The tray gives fractional rectangles in its own coordinates, while accessible ones are
        // whole pixels on the screen. The drawn rectangle is therefore rounded outwards and its
        // centre mapped before the two are compared.
        EXPECT_EQ(child->rect().center(), window->tray().mapToGlobal(local.toAlignedRect().center()));
        // The way back as well: asking which element lies at that screen point finds this same
        // child.
        EXPECT_EQ(strip->childAt(child->rect().center().x(), child->rect().center().y()), child);
    }
    // Valid indexes run from 0 to 12, so one past the end gives null.
    EXPECT_EQ(strip->child(13), nullptr);
}

TEST_F(TrayAccessTest, PressingADesignStagesItsBackgroundAndMovesTheSelection)
{
    open(BackgroundID::lilac);
    press(design(2)); // honey oak
    EXPECT_EQ(projected().background, BackgroundID::butter);
    // One press is one step to undo.
    EXPECT_EQ(draft().undoDepth(), 1);
    EXPECT_TRUE(design(2)->state().selected);
    EXPECT_FALSE(design(3)->state().selected);
    // Both tiles whose selection turned are told, nothing else.
    EXPECT_EQ(count(QAccessible::StateChanged, "honey oak"), 1);
    EXPECT_EQ(count(QAccessible::StateChanged, "blush dream"), 1);
    EXPECT_EQ(count(QAccessible::StateChanged, "sage cottage"), 0);
}

TEST_F(TrayAccessTest, PressingIconsDoesWhatAClickDoes)
{
    open(BackgroundID::butter,
         {itemOf(CountdownPayload{Date{1'900'000'000}, QStringLiteral("x")}, {400, 300}, 1)});
    press(tray()->child(4)); // the countdown is pinned already: it wobbles
    // Refusing is all that happens: the undo depth below stays at zero, so no edit was staged.
    EXPECT_TRUE(window->tray().isRefusing(4));
    EXPECT_EQ(draft().undoDepth(), 0);

    press(tray()->child(5)); // a calendar flies to a free spot
    pass(1);
    // The countdown that was already there and the new calendar; the refused press added nothing.
    ASSERT_EQ(projected().items.size(), 2u);
    EXPECT_EQ(projected().items.back().kind(), ItemKind::calendar);

    press(tray()->child(8)); // the marker
    EXPECT_EQ(window->editor().tool(), BoardEditor::Tool::marker);
    pass(1);
    window->animationDriver().advanceAll();
    EXPECT_TRUE(tray()->state().invisible); // the pen case stands in its place
    EXPECT_TRUE(tray()->child(0)->state().invisible);
    // The elements can still be reached while the tray is hidden, so a press has to be turned away
    // by the tray itself and not by the element being absent.
    press(tray()->child(9)); // hidden under the pen case: no effect
    EXPECT_EQ(projected().background, BackgroundID::butter);
}

TEST_F(TrayAccessTest, WhileANoteIsWrittenTheTrayTakesNoPresses)
{
    open(BackgroundID::butter);
    model->requestQuickNote();
    pass(0.1);
    // Without a note really being written, the presses below would prove nothing, so the test
    // stops here if editing has not begun.
    ASSERT_TRUE(window->editor().editing());
    EXPECT_TRUE(tray()->state().disabled);
    EXPECT_TRUE(design(0)->state().disabled);
    // Compared with the depth at this moment instead of zero, because starting the note may itself
    // have added to the undo history.
    const int depth = draft().undoDepth();
    // The element still offers its press action while disabled, as press() insists on; calling it
    // must simply change nothing.
    press(design(0));
    press(tray()->child(0));
    EXPECT_EQ(projected().background, BackgroundID::butter);
    EXPECT_EQ(draft().undoDepth(), depth);
}

// ---- the pen case's controls ----------------------------------------------------

TEST_F(AccessTest, PenCaseControlsAreButtonsSelectedWhileInHandOrCurrent)
{
    // Declared before the pen case, which keeps a pointer to it, so it is also destroyed after it.
    PenHands pen;
    PenCase penCase(
        &pen, [] {}, [](std::optional<QString>) {});
    showOffscreen(penCase);
    // Set after the case is shown, so the controls have to follow changes in the pen and not
    // merely read it when they are built.
    pen.setInk(QStringLiteral("sage"));
    pen.setNib(11);
    pen.setTool(PenTool::marker);
    QCoreApplication::processEvents();

    struct Row {
        QWidget *control;
        QString name;
        bool selectable;
        bool selected;
    };
    // Finds a cap by its ink token, or gives null, which the loop below turns into a clear
    // failure. The return type is written out because PenCap * and nullptr would not deduce to one
    // type.
    const auto capOf = [&](const char *token) -> QWidget * {
        for (PenCap *cap : penCase.caps())
            if (cap->marker().token == QLatin1String(token))
                return cap;
        return nullptr;
    };
    // With sage ink, a nib of 11 and the marker in hand, the sage cap and the third nib are
    // selected. Done is an action and not a choice, so it is not even selectable.
    const std::vector<Row> rows = {
        {capOf("sage"), "sage marker", true, true},  {capOf("thread"), "thread red marker", true, false},
        {penCase.nibs()[2], "bold nib", true, true}, {penCase.nibs()[0], "fine nib", true, false},
        {penCase.eraser(), "eraser", true, false},   {penCase.done(), "done", false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        ASSERT_NE(row.control, nullptr);
        QAccessibleInterface *iface = of(*row.control);
        EXPECT_EQ(iface->role(), QAccessible::Button);
        EXPECT_EQ(iface->text(QAccessible::Name), row.name);
        EXPECT_EQ(bool(iface->state().selectable), row.selectable);
        EXPECT_EQ(bool(iface->state().selected), row.selected);
        EXPECT_TRUE(actions(iface).contains(QAccessibleActionInterface::pressAction()));
    }

    // The eraser's default action takes it up; the selection moves and is told.
    told.clear();
    press(of(*penCase.eraser()));
    EXPECT_EQ(pen.tool(), PenTool::eraser);
    EXPECT_TRUE(of(*penCase.eraser())->state().selected);
    // A cap is selected only while the marker is in hand, so taking up the eraser turns it off.
    // The nib does not depend on that and stays selected, which is why it is not told of below.
    EXPECT_FALSE(of(*capOf("sage"))->state().selected);
    EXPECT_EQ(count(QAccessible::StateChanged, "eraser"), 1);
    EXPECT_EQ(count(QAccessible::StateChanged, "sage marker"), 1);
    EXPECT_EQ(count(QAccessible::StateChanged, "bold nib"), 0); // still the current nib
}

// ---- the tray and the pen case swap places -----------------------------------------

TEST_F(TrayAccessTest, TrayAndPenCaseSwapWithBlurAndScale)
{
    open(BackgroundID::butter);
    window->resize(1200, 760);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->tray().graphicsEffect(), nullptr);
    // Still: no frames (the design's ambient motion has a cadence of its own).
    EXPECT_FALSE(window->animationDriver().isRunning(AnimationDriver::Cadence::frame));

    // Starts the swap; the short pass after it is meant to stop partway, with both pieces still on
    // screen.
    window->editor().pickUpMarker();
    pass(0.12);
    window->animationDriver().advanceAll();
    // The cast gives null both when there is no effect and when it is of another type, so the
    // checks below cover either case.
    auto *going = qobject_cast<TraySwapEffect *>(window->tray().graphicsEffect());
    auto *coming = qobject_cast<TraySwapEffect *>(window->penCase().graphicsEffect());
    ASSERT_NE(going, nullptr);
    ASSERT_NE(coming, nullptr);
    // How far the pen case has come: 0 is the tray alone, 1 the pen case alone. The bounds below
    // make sure the swap was caught midway, since near either end the comparisons would say
    // little.
    const double swap = window->penCaseShown();
    ASSERT_GT(swap, 0.1);
    ASSERT_LT(swap, 0.9);
    // Each is as far gone as the other has come, by the one spring.
    EXPECT_NEAR(going->gone(), swap, 1e-9);
    EXPECT_NEAR(coming->gone(), 1 - swap, 1e-9);
    // A piece shrinks by up to 4 percent as it goes: at a swap of 0.5 the tray is drawn at 0.98 of
    // its size, and fully gone it would be at 0.96.
    EXPECT_NEAR(TraySwapEffect::scaleAt(going->gone()), 1 - 0.04 * swap, 1e-9);
    EXPECT_DOUBLE_EQ(TraySwapEffect::scaleAt(1), 0.96);
    EXPECT_DOUBLE_EQ(TraySwapEffect::blurAt(0), 0);

    // Mid-swap both are drawn, blurred: the tray's hard edges are softened.
    const QImage mid = window->grab().toImage();
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/renders");
    // The pictures go beside the test program for a person to look at; the expectations rest on
    // the numbers instead. mkpath also succeeds when the folder is already there.
    QDir().mkpath(folder);
    mid.save(folder + QStringLiteral("/editor-tray-swap-mid.png"));

    pass(1);
    window->animationDriver().advanceAll();
    // A spring closes in on its end value, so this allows a small remainder instead of asking for
    // exactly 1.
    EXPECT_NEAR(window->penCaseShown(), 1, 0.002);
    EXPECT_FALSE(window->tray().isVisible());
    EXPECT_EQ(window->penCase().graphicsEffect(), nullptr); // settled: drawn straight again
    EXPECT_FALSE(window->animationDriver().isRunning(AnimationDriver::Cadence::frame));
    window->grab().toImage().save(folder + QStringLiteral("/editor-tray-swap-end.png"));

    // With less motion asked for, the swap back lands at once: no blur, no frames.
    window->setReduceMotion(true);
    // No time passes and no frame is advanced between this call and the checks, so the swap back
    // must be complete when it returns.
    window->editor().putDownMarker();
    EXPECT_TRUE(window->tray().isVisible());
    EXPECT_FALSE(window->penCase().isVisible());
    EXPECT_EQ(window->tray().graphicsEffect(), nullptr);
    EXPECT_FALSE(window->animationDriver().isRunning());
}

} // namespace
} // namespace quillet::test
