/*
 * Works out what the menu bar shows as plain data, without building any menu widgets. Facts::of
 * takes a snapshot of the model, and items() turns that snapshot into an ordered list of rows,
 * with statusLine() giving the first row and timerItems() the timer submenu. Rows carry an action
 * value rather than a callback, so whoever shows them must act on it. labelIcon() and callLink()
 * stand apart and depend only on their arguments.
 */
#include "menu_bar_items.h"

#include "app/model/app_model.h"
#include "core/protocol/pomodoro_rules.h"

#include <QRegularExpression>

namespace quillet::MenuBarItems {

// Copies what the rows depend on, so they can be worked out later without the model. canCall and
// canMessage are not read here and keep the values Facts starts with.
Facts Facts::of(const AppModel &model, bool updaterStarted)
{
    Facts facts;
    facts.hasToken = model.token().has_value();
    facts.connectionRejected = model.connectionRejected();
    facts.presence = model.presence();
    facts.partner = model.partner();
    facts.pendingBatches = model.pendingBatches();
    // Without a block to join the name stays unset, and that is what leaves the join row out of
    // items().
    if (const auto joinable = model.blockToJoin())
        facts.blockToJoinName = joinable->first;
    facts.hasBlockCard = model.blockCard().has_value();
    facts.blockHasRung = model.blockHasRung();
    facts.showsBoardOnDesktop = model.showsBoardOnDesktop();
    facts.updaterStarted = updaterStarted;
    return facts;
}

// The connection is tested first: while disconnected the plain heart shows, even if the partner
// was last known to be online.
QString labelIcon(bool isConnected, bool isPartnerOnline)
{
    if (!isConnected)
        return QStringLiteral("heart");
    return isPartnerOnline ? QStringLiteral("heart.fill") : QStringLiteral("heart.lefthalf.filled");
}

// The order of the tests decides which state wins. With 3 batches pending the line reads "3
// waiting to send" only while the partner is offline; once they are online it says they are here
// and the count is not shown.
QString statusLine(const Facts &facts)
{
    if (!facts.hasToken)
        return QStringLiteral("Not on a board yet");
    if (facts.connectionRejected)
        return QStringLiteral("This computer is off the board");
    if (!facts.presence.isPaired(facts.partner))
        return QStringLiteral("Waiting for them to join");
    const QString name = facts.presence.name(facts.partner);
    if (facts.presence.isOnline(facts.partner))
        return name + QStringLiteral(" is here");
    if (facts.pendingBatches > 0)
        return QString::number(facts.pendingBatches) + QStringLiteral(" waiting to send");
    return name + QStringLiteral(" is away");
}

namespace {

// Fields not given here keep the defaults of Item; callers adjust the returned row for submenus,
// checks and minutes.
Item text(QString title, Action action, QKeySequence shortcut = {})
{
    Item item;
    item.title = std::move(title);
    item.action = action;
    item.shortcut = std::move(shortcut);
    return item;
}

} // namespace

std::vector<Item> timerItems(const Facts &facts)
{
    std::vector<Item> rows;
    for (const qint64 minutes : PomodoroRules::quickPicks) {
        Item item = text(QString::number(minutes) + QStringLiteral(" minutes"), Action::startTimer);
        // The quick picks share one action, so minutes is what tells them apart.
        item.minutes = minutes;
        rows.push_back(item);
    }
    rows.push_back(text(QStringLiteral("Your Own\u2026"), Action::yourOwnTimer));
    if (facts.blockHasRung) {
        rows.push_back(Item::separator());
        // The length appears in the title only; this row's minutes field is left at its default.
        rows.push_back(
            text(QStringLiteral("Cool Down \u00b7 ") + QString::number(PomodoroRules::coolDownMinutes),
                 Action::coolDown));
    }
    return rows;
}

std::vector<Item> items(const Facts &facts)
{
    const QString name = facts.presence.name(facts.partner);
    const bool paired = facts.presence.isPaired(facts.partner);

    std::vector<Item> rows;
    Item status = text(statusLine(facts), Action::none);
    // The status is there to be read, not chosen.
    status.enabled = false;
    rows.push_back(status);
    rows.push_back(Item::separator());
    rows.push_back(text(QStringLiteral("Open Board"), Action::openBoard, QKeySequence(Qt::CTRL | Qt::Key_O)));
    rows.push_back(text(QStringLiteral("Quick Note"), Action::quickNote));
    if (facts.blockToJoinName)
        rows.push_back(
            text(QStringLiteral("Join ") + *facts.blockToJoinName + QStringLiteral("\u2019s Timer"),
                 Action::joinTimer));
    if (facts.hasBlockCard) {
        Item timers = text(QStringLiteral("Start a Timer"), Action::none);
        // The parent row has no action of its own; choosing happens among its children.
        timers.kind = Item::Kind::submenu;
        timers.children = timerItems(facts);
        rows.push_back(timers);
    }
    // Both titles lead to the same action; pairing only changes the wording. Without a token there
    // is no row at all.
    if (facts.hasToken)
        rows.push_back(text(paired ? QStringLiteral("Send ") + name + QStringLiteral(" Our Link\u2026")
                                   : QStringLiteral("Bring Them Over\u2026"),
                            Action::bringThemOver));
    rows.push_back(Item::separator());
    // A row for a link nothing here opens would lead nowhere: it is left out.
    if (facts.canCall)
        rows.push_back(text(QStringLiteral("Call ") + name, Action::call));
    if (facts.canMessage)
        rows.push_back(text(QStringLiteral("Message ") + name, Action::message));
    // Added only when a row stands above it, otherwise it would directly follow the previous
    // separator.
    if (facts.canCall || facts.canMessage)
        rows.push_back(Item::separator());
    Item desktop = text(QStringLiteral("Show Board on Desktop"), Action::toggleDesktop);
    desktop.checkable = true;
    desktop.checked = facts.showsBoardOnDesktop;
    rows.push_back(desktop);
    rows.push_back(Item::separator());
    if (facts.hasToken)
        rows.push_back(text(QStringLiteral("The Two of You\u2026"), Action::twoOfYou));
    if (facts.updaterStarted)
        rows.push_back(text(QStringLiteral("Check for Updates\u2026"), Action::checkForUpdates));
    rows.push_back(text(QStringLiteral("Quit quillet"), Action::quit, QKeySequence(Qt::CTRL | Qt::Key_Q)));
    return rows;
}

// Builds "scheme:handle", or nothing when the result is not shaped like a URL. Scheme "x" with
// handle " a b?c " gives "x:a%20b%3Fc". A blank handle is accepted and gives just "x:".
std::optional<QString> callLink(const QString &scheme, const QString &handle)
{
    const QString trimmed = handle.trimmed();
    QString text = scheme + u':';
    // The characters a URL path allows stay as they are; everything else
    // (spaces, "?", "#", non-ASCII) is percent-encoded.
    if (!trimmed.isEmpty())
        text += QString::fromLatin1(QUrl::toPercentEncoding(trimmed, QByteArrayLiteral("!$&'()*+,;=:@/")));
    // A URL: a scheme, a colon, then only the characters a URL may carry.
    static const QRegularExpression shape(
        QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:[A-Za-z0-9\\-._~!$&'()*+,;=:@/?#%]*$"));
    // The handle has been encoded by now, so what fails here is the scheme, which was put in as it
    // came: an empty one, one starting with a digit or one holding a space.
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    return text;
}

} // namespace quillet::MenuBarItems
