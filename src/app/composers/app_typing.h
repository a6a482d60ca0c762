#pragma once

#include "core/model/pm_node.h"

#include <QJsonObject>

#include <optional>
#include <vector>

// The last fallback for a note whose page is gone and for which no fresh page
// could be made in time: the journal's actions the page never applied, typed
// by the app itself into the document the page last reported, at the
// selection it reported with it, as the page applies them (text with the
// marks at the caret or those toggled since, Return splitting the paragraph,
// Backspace and Delete taking one code point or joining paragraphs, the
// arrows Left and Right moving by a code point, Shift extending, Ctrl+Home
// and Ctrl+End, select all, cut, pasted text, mark and colour toggles); the
// commit ends it. What only the laid-out page knows (moves by word or line,
// Home, End) and undo and redo type nothing here.
namespace quillet::AppTyping {

struct Start {
    PMNode document;
    // The selection as page positions; at the document's end when missing.
    std::optional<int> anchor;
    std::optional<int> head;
    // The marks the next text takes, when toggled since the caret moved.
    std::optional<std::vector<PMMark>> storedMarks;
};

PMNode typed(const Start &start, const std::vector<QJsonObject> &actions);

// The same, with where the caret ends up: an offset into the document's
// plain text (each paragraph a line), or none while text is selected.
struct Typed {
    PMNode document;
    std::optional<int> caret;
};
Typed typedWithCaret(const Start &start, const std::vector<QJsonObject> &actions);

} // namespace quillet::AppTyping
