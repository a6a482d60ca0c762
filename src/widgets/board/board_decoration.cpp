/*
 * Picks one doodle's strokes out of a mixed set, and hashes decorations in step with their
 * equality.
 */
#include "board_decoration.h"

namespace quillet {

QSet<int> linesOf(const QSet<InkRef> &refs, const QUuid &doodle)
{
    QSet<int> lines;
    for (const InkRef &ref : refs)
        if (ref.doodle == doodle)
            lines.insert(int(ref.index));
    return lines;
}

size_t qHash(const BoardDecoration &decoration, size_t seed)
{
    QtPrivate::QHashCombine combine;
    // No selection and a null id hash alike; equality still tells them apart.
    seed = combine(seed, decoration.selection.value_or(QUuid()));
    seed = combine(seed, decoration.staged);
    seed = combine(seed, decoration.arriving);
    seed = combine(seed, decoration.dragging.value_or(QUuid()));
    seed = combine(seed, decoration.sendGeneration);
    seed = combine(seed, decoration.captionEditing.value_or(QUuid()));
    seed = combine(seed, decoration.hidden);
    seed = combine(seed, decoration.falling);
    seed = combine(seed, decoration.landing);
    // Only the count goes in, so erasing sets of equal size collide.
    seed = combine(seed, decoration.erasing.size());
    return seed;
}

} // namespace quillet
