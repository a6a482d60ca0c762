#pragma once

#include "core/logic/ink_eraser.h"

#include <QSet>
#include <QUuid>

#include <optional>

namespace quillet {

// The editor's transient marks on items. The desktop fills only `arriving`
// and `falling`.
struct BoardDecoration {
    std::optional<QUuid> selection;
    // Items with staged, unsent operations.
    QSet<QUuid> staged;
    // Items that just came from the other person.
    QSet<QUuid> arriving;
    // The item being dragged; no drawing reads it.
    std::optional<QUuid> dragging;
    // Advanced with each send; makes two decorations unequal.
    qint64 sendGeneration = 0;
    // The photo whose caption is being edited in place.
    std::optional<QUuid> captionEditing;
    // Drawn fully transparent, in place.
    QSet<QUuid> hidden;
    // Being taken down: they fall instead of leaving with the removal effect.
    QSet<QUuid> falling;
    // Just placed: shown lifted until they have settled.
    QSet<QUuid> landing;
    // Strokes under the eraser, left out while erasing.
    QSet<InkRef> erasing;

    static BoardDecoration none() { return {}; }

    friend bool operator==(const BoardDecoration &, const BoardDecoration &) = default;
};

// The stroke indexes of `doodle` among `refs`.
QSet<int> linesOf(const QSet<InkRef> &refs, const QUuid &doodle);

size_t qHash(const BoardDecoration &decoration, size_t seed = 0);

} // namespace quillet
