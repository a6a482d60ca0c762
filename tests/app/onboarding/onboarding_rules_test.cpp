// The first-run and onboarding views' rules: code-box keys and paste, the
// paste button's door, choosing a seat, face initials, the card priority,
// the onboarding steps and the permission rows.
#include "app/onboarding/choose_person.h"
#include "app/onboarding/code_entry.h"
#include "app/onboarding/first_run_card.h"
#include "app/onboarding/join_panel.h"
#include "app/onboarding/onboarding_steps.h"
#include "app/onboarding/permission_rows.h"
#include "app/onboarding/permission_rows_view.h"
#include "app/onboarding/person_face.h"
#include "app/pairing/invite_link.h"
#include "support/render_folder.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace quillet;
using Phase = BoardMembership::PairingPhase;
using Door = BoardMembership::JoinDoor;
using Outcome = CodeEntry::Outcome;

namespace {

// Every argument but the code has a default, so key(Qt::Key_Return) is a plain press with no text,
// no modifiers and no auto-repeat. The braces fill KeyPress by position, so the order here must
// match the order of its fields.
CodeEntry::KeyPress key(int code, QString text = {}, Qt::KeyboardModifiers mods = {}, bool repeat = false)
{
    return {code, std::move(text), mods, repeat};
}

// The first value of an Outcome says whether the entry consumed the key, and the second holds the
// digits to submit, if there are any. An ignored key stays available to other handlers, while a
// taken one stops here even when it changes nothing.
const Outcome ignored{false, std::nullopt};
const Outcome taken{true, std::nullopt};
// A submitting key is also a taken one, so the flag is true and the full code travels along with
// it.
Outcome submits(const char *digits)
{
    return {true, QString::fromLatin1(digits)};
}

// Qt numbers Key_0 to Key_9 consecutively, so '7' becomes Key_0 + 7, which is Key_7. The character
// must therefore be '0' to '9'. The text carries the same character, as a real key event would.
CodeEntry::KeyPress digit(char c, Qt::KeyboardModifiers mods = {})
{
    return key(Qt::Key_0 + (c - '0'), QString(QChar(c)), mods);
}

} // namespace

TEST(CodeEntry, KeysAsATable)
{
    // One row is a press, the working flag passed with it, the expected answer and the digits held
    // afterwards. Checking both the answer and the digits separates a key that was taken without
    // effect, such as return after "12", from one that was ignored.
    struct Step {
        const char *what;
        CodeEntry::KeyPress press;
        bool working;
        Outcome outcome;
        QString digits;
    };
    // Row order matters because digits carry over from row to row. The typed run leaves "12345",
    // the 6 completes "123456" and submits it, and the following 7 finds the entry full, so it
    // submits the same six and is itself dropped. Adding, removing or moving a row changes what
    // the later rows must expect.
    const std::vector<Step> steps{
        {"escape with nothing typed is left for others", key(Qt::Key_Escape), false, ignored, ""},
        {"delete with nothing typed is still taken", key(Qt::Key_Backspace), false, taken, ""},
        {"a digit", digit('1'), false, taken, "1"},
        {"shift is fine", digit('2', Qt::ShiftModifier), false, taken, "12"},
        {"ctrl goes to the menus", digit('3', Qt::ControlModifier), false, ignored, "12"},
        {"a letter is not taken", key(Qt::Key_A, "a"), false, ignored, "12"},
        {"return with too few is taken, submits nothing", key(Qt::Key_Return), false, taken, "12"},
        {"auto-repeat is ignored", key(Qt::Key_Backspace, {}, {}, true), false, ignored, "12"},
        {"delete drops one", key(Qt::Key_Backspace), false, taken, "1"},
        {"an Arabic-Indic numeral counts", key(0, QStringLiteral("\u0663")), false, taken, "1\u0663"},
        {"while working, every key is ignored", digit('4'), true, ignored, "1\u0663"},
        {"escape empties", key(Qt::Key_Escape), false, taken, ""},
        {"typed run", key(0, "12345"), false, taken, "12345"},
        {"the sixth submits", digit('6'), false, submits("123456"), "123456"},
        {"a seventh submits the same six", digit('7'), false, submits("123456"), "123456"},
        {"return with six submits", key(Qt::Key_Return), false, submits("123456"), "123456"},
    };
    // A single entry lives through the whole table. Creating it inside the loop would empty it
    // before each step and break every row that builds on earlier typing.
    CodeEntry entry;
    for (const Step &step : steps) {
        // handle() has to run before digits() is read, since the last column describes the state
        // after the press. These are EXPECT checks, so the loop goes on after a mismatch, and one
        // wrong step can make later rows fail too.
        EXPECT_EQ(entry.handle(step.press, step.working), step.outcome) << step.what;
        EXPECT_EQ(entry.digits(), step.digits) << step.what;
    }
}

TEST(CodeEntry, PasteLooksForALinkBeforeACode)
{
    const QString link = QStringLiteral("look: https://quillet.app/for/ana?i=for-ana~0123456789abcdef");
    // The expected id comes from the same parser the paste should agree with, so the table does
    // not repeat the id's format. The assertion stops the test if the sample link no longer
    // parses, as the first case would then expect nothing.
    const auto inviteId = InviteLink::inviteIdFromPastedText(link);
    ASSERT_TRUE(inviteId);
    struct Case {
        QString text;
        bool takesLinks;
        CodeEntry::Paste paste;
        QString digits;
    };
    // The first text holds both a link and a code, and only the link may be reported, with the
    // digits left empty. "123 456" shows that a space inside the code is dropped. The third text
    // is 75 + 1 + 6 = 82 characters long, so even its complete code is passed over.
    const std::vector<Case> cases{
        {link + " 123456", true, {inviteId, {}}, ""},
        {"my code is 123 456 ok", true, {{}, QString("123456")}, "123456"},
        {QString(75, u'x') + " 123456", true, {}, ""}, // 81 characters or more
        {"just words", true, {}, ""},
    };
    for (const Case &c : cases) {
        // Each case gets its own entry, so a code filled in by one paste cannot show up in the
        // digits of the next.
        CodeEntry entry;
        EXPECT_EQ(entry.paste(c.text, c.takesLinks), c.paste) << c.text.toStdString();
        EXPECT_EQ(entry.digits(), c.digits) << c.text.toStdString();
    }
}

TEST(JoinPanel, TakeAnswersADoorOrTheSentence)
{
    const auto id = InviteLink::inviteIdFromPastedText(
        QStringLiteral("https://quillet.app/for/ana?i=for-ana~0123456789abcdef"));
    // The id is dereferenced below, which is undefined for an empty optional, so the test has to
    // stop here if parsing failed.
    ASSERT_TRUE(id);
    // std::get throws when the answer holds the other alternative, so these lines check the kind
    // of answer as well as its value. The greeting before the link shows that surrounding words
    // are skipped.
    EXPECT_EQ(std::get<Door>(JoinPanel::take("hi! https://quillet.app/for/ana?i=" + *id)), Door::link(*id));
    EXPECT_EQ(std::get<Door>(JoinPanel::take(QStringLiteral("654 321"))),
              Door::code(QStringLiteral("654321")));
    // Five digits are one short of a code and there is no link either, so the answer is the
    // sentence to display and not a door.
    EXPECT_EQ(std::get<QString>(JoinPanel::take(QStringLiteral("12345"))),
              QStringLiteral("that doesn't look like their link or code."));
}

TEST(ChoosePerson, SuggestedSeatFirstAndFallbackNames)
{
    PairingPeople people;
    people.names = {{PartnerID::a, QStringLiteral("  Ana\t")}, {PartnerID::b, QStringLiteral("Ben")}};
    people.suggested = PartnerID::b;
    // Seat b is suggested, so it comes first even though a precedes it in the names.
    EXPECT_EQ(ChoosePerson::order(people), (std::array{PartnerID::b, PartnerID::a}));
    EXPECT_EQ(ChoosePerson::buttonTitle(people, PartnerID::b), "i'm Ben");
    // Ana's stored name has leading spaces and a trailing tab, and the title must show it trimmed.
    EXPECT_EQ(ChoosePerson::buttonTitle(people, PartnerID::a), "i'm Ana");

    PairingPeople nameless;
    // Two kinds of missing name are covered: seat a has no entry at all, and seat b has one made
    // only of spaces. Both must lead to a fallback title, never to "i'm" followed by a blank.
    nameless.names = {{PartnerID::b, QStringLiteral("   ")}};
    nameless.suggested = PartnerID::a;
    EXPECT_EQ(ChoosePerson::buttonTitle(nameless, PartnerID::a), "i'm the one who made it");
    EXPECT_EQ(ChoosePerson::buttonTitle(nameless, PartnerID::b), "i'm the other one");

    // The widget reports presses and nothing else.
    std::vector<PartnerID> chosen;
    int cancels = 0;
    // The callbacks capture chosen and cancels by reference, so both are declared before the view
    // and outlive it.
    ChoosePerson view(
        people, [&](PartnerID seat) { chosen.push_back(seat); }, [&] { ++cancels; });
    // The buttons are found by object name, so the widget has to keep "suggested", "other" and
    // "notNow" for this test to reach them.
    view.findChild<QAbstractButton *>(QStringLiteral("suggested"))->click();
    view.findChild<QAbstractButton *>(QStringLiteral("other"))->click();
    view.findChild<QPushButton *>(QStringLiteral("notNow"))->click();
    // The suggested button reports b and the other one a, in click order. "notNow" adds no seat
    // and shows up only in the cancel count.
    EXPECT_EQ(chosen, (std::vector{PartnerID::b, PartnerID::a}));
    EXPECT_EQ(cancels, 1);
}

TEST(PersonFace, Initials)
{
    // The heart stands in for an empty name and for the exact lower-case phrases "you" and "your
    // person". "You" with a capital gives "y", so that match is case-sensitive. The dog emoji
    // takes two UTF-16 units, and both must survive as one initial.
    const std::vector<std::pair<QString, QString>> cases{
        {"", "\u2665"},
        {"you", "\u2665"},
        {"your person", "\u2665"},
        {"  Ben ", "b"},
        {"You", "y"},
        {"\u00c9lise", "\u00e9lise"},
        {"\U0001F436 dog", "\U0001F436"},
    };
    for (const auto &[name, initial] : cases) {
        // The table lists the whole lower-cased name for this one entry, so the single accented
        // letter is put in its place here.
        const QString expected = name == "\u00c9lise" ? QStringLiteral("\u00e9") : initial;
        EXPECT_EQ(PersonFace::initial(name), expected) << name.toStdString();
    }
    // The widths fit a share of the face size with a lower limit. At 28 the ring is 28 × 0.06 =
    // 1.68 and the dot's ring 28 × 0.05 = 1.4. At 20 the same shares would give 1.2 and 1.0, and
    // the limits of 1.5 and 1.2 apply instead.
    EXPECT_DOUBLE_EQ(PersonFace::ringWidth(28), 1.68);
    EXPECT_DOUBLE_EQ(PersonFace::dotRingWidth(28), 1.4);
    EXPECT_DOUBLE_EQ(PersonFace::ringWidth(20), 1.5);
    EXPECT_DOUBLE_EQ(PersonFace::dotRingWidth(20), 1.2);
    // The two calls differ only in the third value, so that flag alone adds ", here" to the label.
    EXPECT_EQ(PersonFace::accessibleLabel({"Ben", {}, true, 28, true}), "Ben, here");
    EXPECT_EQ(PersonFace::accessibleLabel({"Ben", {}, false, 28, true}), "Ben");
}

TEST(FirstRunCard, CardPriority)
{
    using Card = FirstRunCard::Card;
    using Step = FirstRunCard::Step;
    const Phase choosing = Phase::choosing({}, Door::code(QStringLiteral("123456")));
    struct Case {
        bool locked, settling;
        Phase phase;
        Step step;
        Card card;
    };
    // Each of the first three rows clears the condition that won the row before: locked beats
    // settling, and settling beats choosing. A failed, working or idle phase has no card of its
    // own here, so the step decides between join and hello.
    const std::vector<Case> cases{
        {true, true, choosing, Step::join, Card::locked},
        {false, true, choosing, Step::join, Card::settling},
        {false, false, choosing, Step::join, Card::choosing},
        {false, false, Phase::failed("no"), Step::join, Card::join},
        {false, false, Phase::working(), Step::hello, Card::hello},
        {false, false, Phase::idle(), Step::hello, Card::hello},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FirstRunCard::card(c.locked, c.settling, c.phase, c.step), c.card);
}

TEST(OnboardingSteps, OnlyTheCardsOwnPressesMoveTheStep)
{
    using Step = OnboardingSteps::Step;
    using Press = OnboardingSteps::Press;
    struct Case {
        // An empty optional means that no step is left. Pressing done on the last card leads
        // there, and a further done stays there.
        std::optional<Step> from;
        Press press;
        QString name;
        std::optional<Step> to;
    };
    // Leaving the welcome card needs a name with something other than whitespace in it, so " \n\t"
    // and "" both stay put whether the button or return was pressed. Sending later does not look
    // at the name and moves on with an empty one.
    const std::vector<Case> cases{
        {Step::welcome, Press::makeItYours, "Ben", Step::makeItYours},
        {Step::welcome, Press::returnInName, "Ben", Step::makeItYours},
        {Step::welcome, Press::makeItYours, " \n\t", Step::welcome},
        {Step::welcome, Press::returnInName, "", Step::welcome},
        {Step::bringThemOver, Press::sendLater, "", Step::makeItYours},
        {Step::makeItYours, Press::done, "", std::nullopt},
        {std::nullopt, Press::done, "", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OnboardingSteps::after(c.from, c.press, c.name), c.to);
    // Only the difference between the two widths is fixed here, so both may change together.
    EXPECT_EQ(OnboardingSteps::cardWidth(Step::makeItYours) - OnboardingSteps::cardWidth(Step::welcome), 50);

    BoardPresence presence;
    presence.me = PartnerID::b;
    // With no name known for seat a, the title falls back to "their". Once the name is inserted it
    // is trimmed, so " Ana " gives "Ana's" with no stray spaces.
    EXPECT_EQ(OnboardingSteps::welcomeTitle(presence, PartnerID::a), "you're on their board");
    presence.names.insert(PartnerID::a, QStringLiteral(" Ana "));
    EXPECT_EQ(OnboardingSteps::welcomeTitle(presence, PartnerID::a), "you're on Ana's board");
}

TEST(PermissionRows, StatesAndPrecisionStrip)
{
    using namespace PermissionRows;
    // Closed and asking share one state, so the row reads as not yet granted until an answer
    // arrives.
    EXPECT_EQ(windowState(LocationSharing::closed), State::ask);
    EXPECT_EQ(windowState(LocationSharing::asking), State::ask);
    EXPECT_EQ(windowState(LocationSharing::denied), State::denied);
    EXPECT_EQ(windowState(LocationSharing::sharing), State::on);
    // The first flag is checked before the others: when music is not shared the state is off,
    // whatever the rest say. When it is shared, the second flag gives denied, and only then does
    // the third choose between on and ask.
    EXPECT_EQ(musicState(false, true, true), State::off);
    EXPECT_EQ(musicState(true, true, true), State::denied);
    EXPECT_EQ(musicState(true, false, true), State::on);
    EXPECT_EQ(musicState(true, false, false), State::ask) << "shared, but no player here to read";
    EXPECT_EQ(musicState(false, false, false), State::off);
    EXPECT_EQ(facesState(ContactsAccess::notDetermined), State::ask);
    EXPECT_EQ(facesState(ContactsAccess::denied), State::denied);
    // Limited access to contacts counts as on, so the row does not ask again.
    EXPECT_EQ(facesState(ContactsAccess::limited), State::on);
    EXPECT_EQ(control(State::off), "turn on");
    EXPECT_EQ(control(State::denied), "settings");
    EXPECT_TRUE(hasTurnOff(Row::music));
    EXPECT_FALSE(hasTurnOff(Row::faces));

    // The strip needs both the detailed view and a window that is actually sharing. Either one
    // alone is not enough.
    EXPECT_FALSE(showsPrecision(false, LocationSharing::sharing));
    EXPECT_TRUE(showsPrecision(true, LocationSharing::sharing));
    EXPECT_FALSE(showsPrecision(true, LocationSharing::asking));
    // The order of precisions matters too, because the view test below expects its chips in this
    // same order.
    EXPECT_EQ(chipLabel(precisions[0]), "neighbourhood");
    EXPECT_EQ(chipLabel(precisions[1]), "this block");
}

TEST(PermissionRowsView, TurningOnAsksThroughTheSourceAndTheStripFollowsSharing)
{
    using namespace PermissionRows;
    // These locals play the part of the system's state. The callbacks capture them by reference,
    // so a click that goes through the source changes what the view reads next.
    LocationSharing sharing = LocationSharing::closed;
    bool sharesMusic = false;
    Precision precision = Precision::neighbourhood;
    PermissionRowsView::Source source;
    source.sharing = [&] { return sharing; };
    source.openMyWindow = [&] { sharing = LocationSharing::sharing; };
    source.closeMyWindow = [&] { sharing = LocationSharing::closed; };
    source.precision = [&] { return precision; };
    source.setPrecision = [&](Precision p) { precision = p; };
    source.sharesMusic = [&] { return sharesMusic; };
    source.askMusic = [&] { sharesMusic = true; };

    PermissionRowsView detailed(source, true);
    EXPECT_EQ(detailed.state(Row::window), State::ask);
    EXPECT_EQ(detailed.state(Row::music), State::off);
    // The view is detailed, but the window is still closed, so there is no strip yet.
    EXPECT_EQ(detailed.findChild<QWidget *>(QStringLiteral("precision")), nullptr);

    // "turn on" for the window row.
    auto controls = detailed.findChildren<QAbstractButton *>(QStringLiteral("control"));
    // The size is asserted before indexing. The window row's control is expected at position 0,
    // ahead of the other three.
    ASSERT_EQ(controls.size(), 4);
    controls[0]->click();
    // Objects released with deleteLater() stay in the tree until their deferred delete event is
    // handled, and no event loop runs here. Flushing those events keeps the lookups below from
    // finding widgets that are on their way out. Pointers fetched before the flush, such as
    // controls, should not be used after it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(detailed.state(Row::window), State::on);
    QWidget *strip = detailed.findChild<QWidget *>(QStringLiteral("precision"));
    ASSERT_TRUE(strip);
    auto chips = strip->findChildren<QPushButton *>();
    ASSERT_GE(chips.size(), 3);
    EXPECT_EQ(chips[0]->text(), "neighbourhood");
    EXPECT_EQ(chips[1]->text(), "this block");
    chips[1]->click();
    // The chip reports through setPrecision, so the change is visible in the local variable.
    EXPECT_EQ(precision, Precision::block);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The same rows on the onboarding card never show the strip.
    PermissionRowsView brief(source, false);
    // Sharing is still on from the click above, so only the false passed to the constructor can be
    // keeping the strip away.
    EXPECT_EQ(brief.findChild<QWidget *>(QStringLiteral("precision")), nullptr);
}

// What a row offers, as a table: never a button that cannot act.
TEST(PermissionRows, ControlsNeverLeadNowhere)
{
    using namespace PermissionRows;
    struct Case {
        Row row;
        State state;
        bool serviceMissing, hasSettingsPage;
        Control offered;
    };
    // A missing service outranks everything else in these rows: denied faces and asking
    // notifications both give notHere, even where a settings page exists. A denied row with its
    // service present offers settings only if there is a page to open. A row that is on gets a
    // menu only if it can be turned off, which is why music has one and faces does not.
    const std::vector<Case> cases{
        {Row::faces, State::ask, false, false, Control::turnOn},
        {Row::faces, State::ask, true, false, Control::notHere}, // no account service
        {Row::faces, State::denied, true, false, Control::notHere},
        {Row::notifications, State::ask, true, true, Control::notHere}, // no notification server
        {Row::notifications, State::ask, false, false, Control::turnOn},
        {Row::window, State::denied, false, true, Control::settings},
        {Row::window, State::denied, false, false, Control::notHere}, // no settings page here
        {Row::music, State::off, false, false, Control::turnOn},
        {Row::music, State::on, false, false, Control::onWithMenu}, // "turn off" behind it
        {Row::faces, State::on, false, false, Control::on},         // nothing behind it
        {Row::notifications, State::on, false, true, Control::onWithMenu},
    };
    for (const Case &c : cases)
        EXPECT_EQ(controlFor(c.row, c.state, c.serviceMissing, c.hasSettingsPage), c.offered)
            << int(c.row) << " " << int(c.state) << " " << c.serviceMissing << c.hasSettingsPage;
    // The flag picks the reason. True names the missing service for that row, and false blames the
    // refusal together with the absent settings page.
    EXPECT_EQ(notHere(Row::faces, true), "this computer has no account service to take your picture from");
    EXPECT_EQ(notHere(Row::notifications, true), "nothing on this desktop shows notifications just now");
    EXPECT_EQ(notHere(Row::window, false),
              "the system said no, and this desktop has no settings page to change it");
}

// The rows as drawn when a service or a settings page is missing: the row
// says why in its line, and offers no button.
TEST(PermissionRowsView, RowsThatCannotBeTurnedOnHereSayWhyInsteadOfOfferingAButton)
{
    using namespace PermissionRows;
    // The setup gives three rows a dead end by two routes: the window is denied with no settings
    // page, while faces and notifications could still be asked for but lack their service.
    PermissionRowsView::Source source;
    int asked = 0, opened = 0;
    source.sharing = [] { return LocationSharing::denied; };
    source.contactsAccess = [] { return ContactsAccess::notDetermined; };
    source.askContacts = [&] { ++asked; };
    source.notifications = [] { return State::ask; };
    source.askNotifications = [&] { ++asked; };
    source.openSettings = [&](Row) { ++opened; };
    source.hasSettings = [](Row) { return false; };
    source.serviceMissing = [](Row row) { return row == Row::faces || row == Row::notifications; };
    PermissionRowsView rows(source, false);
    rows.resize(460, rows.sizeHint().height());
    // The attribute lets show() lay out and polish the widgets as usual without putting a window
    // on the screen.
    rows.setAttribute(Qt::WA_DontShowOnScreen);
    rows.show();
    // Pending layout and paint events have to be handled before the grab, so that the picture
    // shows the finished rows.
    QCoreApplication::processEvents();
    rows.grab().save(QDir(test::renderFolder(QStringLiteral("onboarding-renders")))
                         .filePath("permission-rows-not-here.png"));

    // Rows are named "row" plus the numeric value of the enum, so the lookup follows the enum if
    // its values change.
    const auto rowWidget = [&](Row row) {
        return rows.findChild<QWidget *>(QStringLiteral("row%1").arg(int(row)));
    };
    // A row without a line label gives an empty string, so the comparison below fails with a
    // readable message and does not crash.
    const auto line = [&](Row row) {
        auto *label = rowWidget(row)->findChild<QLabel *>(QStringLiteral("line"));
        return label ? label->text() : QString();
    };
    for (const Row row : {Row::window, Row::faces, Row::notifications}) {
        // This is an assertion because the next check, and line() further down, dereference the
        // row.
        ASSERT_TRUE(rowWidget(row));
        EXPECT_TRUE(rowWidget(row)->findChildren<QAbstractButton *>().isEmpty())
            << "row " << int(row) << " offers a button that cannot act";
    }
    // The expected sentences come from the rule function itself, so this checks that the view
    // picks the right reason, while the wording is fixed in the table test above.
    EXPECT_EQ(line(Row::faces), notHere(Row::faces, true));
    EXPECT_EQ(line(Row::notifications), notHere(Row::notifications, true));
    EXPECT_EQ(line(Row::window), notHere(Row::window, false));
    // The music row can act: its "turn on" stays.
    EXPECT_EQ(rowWidget(Row::music)->findChildren<QAbstractButton *>().size(), 1);
    // Building, showing and drawing the rows must not ask for anything or open settings by
    // themselves.
    EXPECT_EQ(asked + opened, 0);

    // With the service there again, the row offers "turn on", and it asks.
    source.serviceMissing = [](Row) { return false; };
    // A new view is built after the source has changed, so its rows start from the restored
    // service. Contacts are still undetermined, which makes the faces row offer "turn on".
    PermissionRowsView later(source, false);
    auto *turnOn = later.findChild<QWidget *>(QStringLiteral("row%1").arg(int(Row::faces)))
                       ->findChild<QAbstractButton *>(QStringLiteral("control"));
    ASSERT_TRUE(turnOn);
    EXPECT_EQ(turnOn->text(), "turn on");
    turnOn->click();
    // The counter was 0 before this click, so 1 means that the press asked exactly once.
    EXPECT_EQ(asked, 1);
}
