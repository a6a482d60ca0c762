#pragma once

#include "core/model/pm_node.h"

#include <optional>

// What the composer page hands back is outside input: before it becomes a
// note it is held to the note's own form.
namespace quillet::PageDocument {

// The document kept to the note's node types (doc, paragraph, text) and mark
// types (bold, italic, underline, strike, textColor): marks of other types go,
// the four plain marks lose any attributes, and a text colour becomes the
// nearest of the six note colours in their hex form, or goes when it is none
// (see Paper::nearestTextColor) or not a hex colour at all. Nothing when the
// root is not a "doc" or a node of another type appears anywhere: such a
// document is refused whole rather than changed into something else.
std::optional<PMNode> cleaned(const PMNode &document);

} // namespace quillet::PageDocument
