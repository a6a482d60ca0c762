/*
 * Makes the menu of one board item in two steps: entries() picks the actions from the item's
 * payload, kind and ink, and build() turns that list into a QMenu. A triggered action goes through
 * choose() to the board's callbacks, which get the item's id; the item itself is not changed here.
 */
#include "item_menu.h"

#include <QAction>
#include <QIcon>
#include <QMenu>

namespace quillet::ItemMenu {

// Removal is added last for every kind, so the list is never empty. A note with an expiry and ink
// gives keep, an empty entry, wipeInk, remove.
std::vector<Entry> entries(const BoardItem &item, bool hasInk)
{
    std::vector<Entry> list;
    if (const NotePayload *note = item.payload.note()) {
        if (note->expiresAt)
            list.push_back({Action::keep, QStringLiteral("keep it up"), QStringLiteral("heart")});
        else
            list.push_back(
                {Action::letComeDown, QStringLiteral("let it come down tomorrow"), QStringLiteral("clock")});
        list.push_back({});
    }
    if (item.kind() == ItemKind::carousel) {
        list.push_back(
            {Action::choosePhotos, QStringLiteral("choose photos"), QStringLiteral("photo.on.rectangle")});
        list.push_back({});
    }
    if (hasInk)
        list.push_back({Action::wipeInk, QStringLiteral("wipe off the drawing"), QStringLiteral("eraser")});
    if (item.kind() == ItemKind::doodle)
        list.push_back({Action::remove, QStringLiteral("wipe it off"), QStringLiteral("eraser")});
    else
        list.push_back({Action::remove, QStringLiteral("unpin"), QStringLiteral("trash")});
    return list;
}

void choose(Action action, const BoardItem &item, const BoardCallbacks &callbacks)
{
    switch (action) {
    // keep and letComeDown share onKeep; only the flag tells them apart.
    case Action::keep:
        callbacks.onKeep(item.id, true);
        break;
    case Action::letComeDown:
        callbacks.onKeep(item.id, false);
        break;
    case Action::choosePhotos:
        callbacks.onCarouselChoose(item.id);
        break;
    case Action::wipeInk:
        callbacks.onWipeInk(item.id);
        break;
    case Action::remove:
        callbacks.onDelete(item.id);
        break;
    case Action::divider:
        break;
    }
}

// The menu belongs to `parent`; with a null parent the caller must delete it.
QMenu *build(const BoardItem &item, bool hasInk, const BoardCallbacks &callbacks, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    for (const Entry &entry : entries(item, hasInk)) {
        if (entry.action == Action::divider) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(QIcon::fromTheme(entry.symbol), entry.title);
        const Action chosen = entry.action;
        // Captures copies, since the references may be gone when the action fires after build()
        // has returned.
        QObject::connect(action, &QAction::triggered, menu,
                         [chosen, item, callbacks] { choose(chosen, item, callbacks); });
    }
    return menu;
}

} // namespace quillet::ItemMenu
