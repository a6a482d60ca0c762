#pragma once

#include "core/support/date.h"
#include "widgets/support/paint_context.h"

#include <QPointF>
#include <QSizeF>

#include <optional>

class QPainter;

namespace quillet {

// The face of one item kind, as the board's item layer draws it. A face paints
// itself at the item's unscaled size with the origin at its top-left corner; the
// layer turns, scales, dresses and caches the result. Faces are plain painters
// over the values they were made from: a new value makes a new face.
class ItemFace {
public:
    virtual ~ItemFace() = default;

    // Paints the face into `painter`, whose coordinates are item points.
    virtual void paint(QPainter &painter, QSizeF size, const PaintContext &context) const = 0;

    // The next moment the face looks different although nothing it was made
    // from changed (a minute ticking over, a reveal step); none when it is still.
    // The layer keeps its cached image until then.
    virtual std::optional<Date> nextChange(const PaintContext &context) const
    {
        Q_UNUSED(context);
        return std::nullopt;
    }

    // A press at `point` (item points) in the editor; true when the face used it
    // (a button on the card, the caption strip), so the layer starts no gesture.
    virtual bool press(QPointF point, const PaintContext &context)
    {
        Q_UNUSED(point);
        Q_UNUSED(context);
        return false;
    }
};

} // namespace quillet
