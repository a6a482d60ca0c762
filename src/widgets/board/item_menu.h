#pragma once

#include "board_callbacks.h"
#include "core/model/board_item.h"

#include <QString>

#include <vector>

class QMenu;
class QWidget;

namespace quillet {

// The context menu of an item in the editor.
namespace ItemMenu {

enum class Action { keep, letComeDown, choosePhotos, wipeInk, remove, divider };

struct Entry {
    Action action = Action::divider;
    QString title;  // empty for a divider
    QString symbol; // the symbol's name, for the icon
    bool operator==(const Entry &) const = default;
};

// Top to bottom; every item ends with exactly one removal entry.
std::vector<Entry> entries(const BoardItem &item, bool hasInk);

// Makes the one call an entry stands for.
void choose(Action action, const BoardItem &item, const BoardCallbacks &callbacks);

// A menu holding the entries, each triggering its call. Owned by `parent`.
QMenu *build(const BoardItem &item, bool hasInk, const BoardCallbacks &callbacks, QWidget *parent);

} // namespace ItemMenu

} // namespace quillet
