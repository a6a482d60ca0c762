/*
 * Vets a document by walking a copy of its tree: clean goes down the nodes and changes their marks
 * in place, and cleanedMark decides what becomes of each mark. An unwanted mark is dropped on its
 * own, while an unwanted node sends false back up to cleaned, which gives up the whole copy.
 */
#include "page_document.h"

#include "design/paper.h"
#include "widgets/items/prose_mirror_renderer.h"

namespace quillet::PageDocument {

namespace {

std::optional<PMMark> cleanedMark(const PMMark &mark)
{
    const std::optional<PMMark::Kind> kind = mark.kind();
    if (!kind)
        return std::nullopt;
    if (*kind != PMMark::Kind::textColor)
        return PMMark{mark.type, std::nullopt};
    const std::optional<QString> hex = mark.colorHex();
    if (!hex)
        return std::nullopt;
    const std::optional<Rgba> colour = ProseMirrorRenderer::rgba(*hex);
    if (!colour)
        return std::nullopt;
    const std::optional<QString> nearest = Paper::nearestTextColor(*colour);
    if (!nearest)
        return std::nullopt;
    return PMMark::textColor(*nearest);
}

bool clean(PMNode &node)
{
    // A "doc" is accepted only as the root, so one nested deeper is refused like an unknown type.
    if (!node.kind() || node.kind() == PMNode::Kind::doc)
        return false;
    if (node.marks) {
        std::vector<PMMark> kept;
        for (const PMMark &mark : *node.marks)
            if (std::optional<PMMark> each = cleanedMark(mark))
                kept.push_back(std::move(*each));
        // A node that loses all its marks keeps an empty list rather than none.
        node.marks = std::move(kept);
    }
    if (node.content)
        for (PMNode &child : *node.content)
            if (!clean(child))
                return false;
    return true;
}

} // namespace

std::optional<PMNode> cleaned(const PMNode &document)
{
    if (document.kind() != PMNode::Kind::doc)
        return std::nullopt;
    PMNode out = document;
    if (out.content)
        for (PMNode &child : *out.content)
            if (!clean(child))
                return std::nullopt;
    return out;
}

} // namespace quillet::PageDocument
