#pragma once

#include "core/model/partner_id.h"
#include "widgets/board/board_presence.h"

#include <QKeySequence>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace quillet {

class AppModel;

// What the tray's label and menu show, as plain values: the facts of the
// application model they read, the rows they are built from, and the rules
// that pick the label's picture, the status line and the call links. No
// widgets here, so every rule is tested as a table.
namespace MenuBarItems {

// The model's facts the menu reads, gathered at one moment.
struct Facts {
    bool hasToken = false;
    bool connectionRejected = false;
    BoardPresence presence = BoardPresence::empty();
    PartnerID partner = PartnerID::b;
    qint64 pendingBatches = 0;
    std::optional<QString> blockToJoinName; // the starter's name, when a block can be joined
    bool hasBlockCard = false;
    bool blockHasRung = false;
    bool showsBoardOnDesktop = true;
    bool updaterStarted = false;
    // Whether the desktop has an application for the call and message links.
    bool canCall = false;
    bool canMessage = false;

    static Facts of(const AppModel &model, bool updaterStarted);
};

// What choosing a row does; the menu carries it out on the model.
enum class Action {
    none,
    openBoard,
    quickNote,
    joinTimer,
    startTimer, // `minutes` says how long
    yourOwnTimer,
    coolDown,
    bringThemOver,
    call,
    message,
    toggleDesktop,
    twoOfYou,
    checkForUpdates,
    quit,
};

// One row of the menu: a separator, a text, a toggle, or a submenu.
struct Item {
    enum class Kind { text, separator, submenu };
    Kind kind = Kind::text;
    QString title;
    Action action = Action::none;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    QKeySequence shortcut;
    qint64 minutes = 0;
    std::vector<Item> children;

    static Item separator() { return {Kind::separator, {}, Action::none, false, false, false, {}, 0, {}}; }
    friend bool operator==(const Item &, const Item &) = default;
};

// The tray picture's name: "heart" while not connected, "heart.fill" while
// connected with the other person online, else "heart.lefthalf.filled".
QString labelIcon(bool isConnected, bool isPartnerOnline);

// The one-line status at the top of the menu (the first row that holds).
QString statusLine(const Facts &facts);

// The menu's rows, top to bottom, with only the rows the facts show.
std::vector<Item> items(const Facts &facts);

// The "Start a Timer" submenu's rows.
std::vector<Item> timerItems(const Facts &facts);

// The link schemes of the call and message rows: a phone call and a text
// message, whichever application the desktop has for them.
inline const QString callScheme = QStringLiteral("tel");
inline const QString messageScheme = QStringLiteral("sms");

// The link for a scheme ("tel", "sms") and the stored handle: the handle
// trimmed and percent-encoded as a URL path follows the colon; nothing when
// the text does not read as a URL. Text, not QUrl: QUrl would take a handle
// written after "//" for a host name and refuse "ab%20c" there.
std::optional<QString> callLink(const QString &scheme, const QString &handle);

// The settings key of the handle calls go to; nothing in the app writes it.
inline const QString partnerHandleKey = QStringLiteral("partnerHandle");

} // namespace MenuBarItems

} // namespace quillet
