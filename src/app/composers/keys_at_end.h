#pragma once

#include "core/model/pm_node.h"

#include <vector>

class QKeyEvent;

// Keys a note page was handed but never took, typed by the app itself at
// the end of the page's document, as the page types them with its caret
// there: text goes on with the marks of the text before it (or of the mark
// keys pressed since), Return starts a paragraph, Backspace takes back the
// character (or the paragraph break) before the caret, the mark keys turn
// their mark on or off for what follows, and the commit key ends it.
// What the page would do at a caret moved elsewhere (arrows, a click) or by
// undo and redo cannot be known from the keys alone: those keys type
// nothing here, and neither does any other key with Ctrl, Alt or Meta.
namespace quillet::KeysAtEnd {

PMNode typed(const PMNode &document, const std::vector<const QKeyEvent *> &keys);

} // namespace quillet::KeysAtEnd
