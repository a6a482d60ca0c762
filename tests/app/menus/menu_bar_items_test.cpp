// The tray menu's rules as plain values: the label picture, the status line,
// the rows each state shows, and the call links.
#include "app/menus/menu_bar_items.h"

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::MenuBarItems;

namespace {

// A paired board whose other person (b) is named `name`.
Facts paired(const QString &name = QStringLiteral("Ben"))
{
    // Nobody is put in presence.online and pendingBatches keeps its default, so a board from here
    // reads "Ben is away" until a test changes a fact. Tests take this as their base and alter
    // only what their case is about.
    Facts facts;
    facts.hasToken = true;
    facts.partner = PartnerID::b;
    facts.presence.me = PartnerID::a;
    facts.presence.paired = {PartnerID::a, PartnerID::b};
    facts.presence.names.insert(PartnerID::b, name);
    return facts;
}

// Separators become a dash so one list comparison checks titles, order and grouping together. Only
// the top level is read; a submenu's rows need their own call on its children.
QStringList titles(const std::vector<Item> &rows)
{
    QStringList out;
    for (const Item &row : rows)
        out << (row.kind == Item::Kind::separator ? QStringLiteral("—") : row.title);
    return out;
}

// Searches depth first, so a row inside a submenu is found as well as a top-level one; null means
// no row has the action. The pointer refers into `rows`: when the vector is a temporary, as in
// find(items(facts), ...), it may be used only within that same expression.
const Item *find(const std::vector<Item> &rows, Action action)
{
    for (const Item &row : rows) {
        if (row.action == action)
            return &row;
        if (const Item *inner = find(row.children, action))
            return inner;
    }
    return nullptr;
}

} // namespace

TEST(MenuBarItems, LabelIconFollowsConnectionThenPresence)
{
    // The first argument is the connection, the second whether the other person is online.
    // Unconnected, the second makes no difference; connected, it picks between the full and the
    // half heart.
    EXPECT_EQ(labelIcon(false, false), "heart");
    EXPECT_EQ(labelIcon(false, true), "heart"); // the last presence said online, but no room
    EXPECT_EQ(labelIcon(true, true), "heart.fill");
    EXPECT_EQ(labelIcon(true, false), "heart.lefthalf.filled");
}

TEST(MenuBarItems, StatusLineTakesTheFirstRowThatHolds)
{
    struct Case {
        const char *what;
        Facts facts;
        QString expected;
    };
    // Several of these facts satisfy more than one status at once, which is what pins the order:
    // here b is online, yet the missing token must still decide the line.
    Facts noToken;
    noToken.presence.online = {PartnerID::b};
    Facts rejected = paired();
    rejected.connectionRejected = true;
    rejected.presence.online = {PartnerID::b};
    Facts waiting = paired();
    waiting.presence.paired = {PartnerID::a};
    Facts here = paired(QStringLiteral("  Ben \n"));
    here.presence.online = {PartnerID::b};
    here.pendingBatches = 4;
    // A name of blanks only trims to nothing, so the line falls back to "your person" in place of
    // an empty gap.
    Facts nameless = paired(QStringLiteral("   "));
    nameless.presence.online = {PartnerID::b};
    Facts pending = paired();
    pending.pendingBatches = 3;
    const Facts away = paired();

    const std::vector<Case> cases{
        {"no token", noToken, "Not on a board yet"},
        {"refused, even with them online", rejected, "This computer is off the board"},
        {"their slot not paired", waiting, "Waiting for them to join"},
        {"online wins over unsent batches; name trimmed", here, "Ben is here"},
        {"no name", nameless, "your person is here"},
        {"away with batches waiting", pending, "3 waiting to send"},
        {"away, nothing waiting", away, "Ben is away"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(statusLine(c.facts), c.expected) << c.what;
}

TEST(MenuBarItems, RowsWithoutATokenLeaveOutTheBoardPageItems)
{
    Facts facts;
    const auto rows = items(facts);
    EXPECT_EQ(titles(rows),
              QStringList({"Not on a board yet", "—", "Open Board", "Quick Note", "—", "Show Board on Desktop",
                           "—", "Quit quillet"}));
    EXPECT_FALSE(rows.front().enabled);
    EXPECT_EQ(rows.front().action, Action::none);
    EXPECT_EQ(find(rows, Action::openBoard)->shortcut, QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(find(rows, Action::quit)->shortcut, QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Default facts have the board shown on the desktop, so the row starts checked.
    const Item *desktop = find(rows, Action::toggleDesktop);
    EXPECT_TRUE(desktop->checkable);
    EXPECT_TRUE(desktop->checked);
}

TEST(MenuBarItems, FullMenuOfAPairedBoardWithABlockToJoin)
{
    Facts facts = paired();
    facts.blockToJoinName = QStringLiteral("Ben");
    facts.hasBlockCard = true;
    facts.blockHasRung = true;
    facts.showsBoardOnDesktop = false;
    facts.updaterStarted = true;
    facts.canCall = true;
    facts.canMessage = true;
    const auto rows = items(facts);
    EXPECT_EQ(titles(rows),
              QStringList({"Ben is away", "—", "Open Board", "Quick Note", "Join Ben\u2019s Timer",
                           "Start a Timer", "Send Ben Our Link\u2026", "—", "Call Ben", "Message Ben",
                           "—", "Show Board on Desktop", "—", "The Two of You\u2026",
                           "Check for Updates\u2026", "Quit quillet"}));
    EXPECT_FALSE(find(rows, Action::toggleDesktop)->checked);
    for (const Item &row : rows) {
        // The status line is the text row with no action and stays disabled, so it is left out
        // here; separators and the submenu are left out by their kind.
        if (row.kind == Item::Kind::text && row.action != Action::none) {
            EXPECT_TRUE(row.enabled) << row.title.toStdString();
        }
    }

    // Counting from 0: status, separator, Open Board, Quick Note, Join, then the timer submenu at
    // 5. A row added above it shifts this index.
    const Item &timers = rows[5];
    ASSERT_EQ(timers.kind, Item::Kind::submenu);
    EXPECT_EQ(titles(timers.children),
              QStringList({"25 minutes", "60 minutes", "Your Own\u2026", "—", "Cool Down \u00b7 15"}));
    EXPECT_EQ(timers.children[0].minutes, 25);
    EXPECT_EQ(timers.children[1].minutes, 60);
}

TEST(MenuBarItems, TimerRowsFollowTheBlockCard)
{
    Facts facts = paired();
    // With only a paired, the token is still held, so the menu offers to bring the other person
    // over.
    facts.presence.paired = {PartnerID::a};
    EXPECT_EQ(find(items(facts), Action::startTimer), nullptr); // no card: no submenu
    EXPECT_EQ(find(items(facts), Action::bringThemOver)->title, "Bring Them Over\u2026");

    facts.hasBlockCard = true;
    // The card alone gives three rows; the separator and "Cool Down" are added only once
    // blockHasRung is set, as in the full menu above.
    EXPECT_EQ(titles(timerItems(facts)), QStringList({"25 minutes", "60 minutes", "Your Own\u2026"}));
    EXPECT_EQ(find(items(facts), Action::coolDown), nullptr); // not rung yet
}

// A call or message row is there only while the desktop has an application
// for its link; with neither, their block and its separator go.
TEST(MenuBarItems, CallRowsOnlyWithAHandlerForTheirLink)
{
    struct Case {
        bool canCall, canMessage;
        QStringList middle; // the rows between "Send Ben Our Link…" and "Show Board on Desktop"
    };
    // With neither handler a single separator remains, so two never stand side by side.
    const std::vector<Case> cases{
        {false, false, {"—"}},
        {true, false, {"—", "Call Ben", "—"}},
        {false, true, {"—", "Message Ben", "—"}},
        {true, true, {"—", "Call Ben", "Message Ben", "—"}},
    };
    for (const Case &c : cases) {
        Facts facts = paired();
        facts.canCall = c.canCall;
        facts.canMessage = c.canMessage;
        const QStringList all = titles(items(facts));
        // `from` is just past the link row and `to` is excluded, so with both flags set to - from
        // is 4: separator, Call, Message, separator.
        const qsizetype from = all.indexOf(QStringLiteral("Send Ben Our Link\u2026")) + 1;
        const qsizetype to = all.indexOf(QStringLiteral("Show Board on Desktop"));
        EXPECT_EQ(all.mid(from, to - from), c.middle) << c.canCall << c.canMessage;
        EXPECT_EQ(find(items(facts), Action::call) != nullptr, c.canCall);
        EXPECT_EQ(find(items(facts), Action::message) != nullptr, c.canMessage);
    }
}

TEST(MenuBarItems, CallLinksPercentEncodeTheHandle)
{
    struct Case {
        QString scheme, handle, expected;
    };
    // Outer whitespace is trimmed and inner spaces become %20, while + and @ stay as typed. ? and
    // # must be encoded, or they would start a query or fragment and cut the handle short. A blank
    // handle leaves the bare scheme, which is still a link.
    const std::vector<Case> cases{
        {"tel", "  ab c \n", "tel:ab%20c"},
        {"tel", "", "tel:"},
        {"sms", "   ", "sms:"},
        {"tel", "+44 20 7946 0000", "tel:+44%2020%207946%200000"},
        {"sms", "ben@example.org", "sms:ben@example.org"},
        {"tel", "a?b#c", "tel:a%3Fb%23c"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(callLink(c.scheme, c.handle), c.expected) << c.handle.toStdString();
    }
}

TEST(MenuBarItems, ASchemeThatIsNoSchemeOpensNothing)
{
    // Spaces cannot occur in a URL scheme, so there is no link at all, unlike the blank handle
    // above.
    EXPECT_EQ(callLink(QStringLiteral("not a scheme"), QStringLiteral("ben")), std::nullopt);
}
