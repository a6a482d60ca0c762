/*
 * Compares two openings of a note across all their fields, with no rounding tolerance for
 * positions, rotation or scales.
 */
#include "note_edit_session.h"

namespace quillet {

bool operator==(const NoteEditSession &lhs, const NoteEditSession &rhs)
{
    const auto samePoint = [](const std::optional<QPointF> &a, const std::optional<QPointF> &b) {
        // An absent point equals only another absent one: none against (0, 0) differs.
        if (!a || !b)
            return a.has_value() == b.has_value();
        // QPointF's own == is fuzzy; comparing coordinates lets even a tiny move count.
        return a->x() == b->x() && a->y() == b->y();
    };
    return lhs.id == rhs.id && lhs.boardCentre.x() == rhs.boardCentre.x() &&
           lhs.boardCentre.y() == rhs.boardCentre.y() && lhs.rotation == rhs.rotation &&
           lhs.boardScale == rhs.boardScale && lhs.writingScale == rhs.writingScale &&
           lhs.originalDocument == rhs.originalDocument && lhs.originalPaper == rhs.originalPaper &&
           lhs.isNew == rhs.isNew && samePoint(lhs.openFrom, rhs.openFrom) && lhs.openScale == rhs.openScale;
}

} // namespace quillet
