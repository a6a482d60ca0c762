#pragma once

#include "core/support/date.h"
#include "widgets/support/paint_context.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <functional>
#include <optional>

class QPainter;

namespace quillet {

// A one-line text field that a face asks its host to lay over it, so a person
// can type into the face (a print's caption, a block card's own minutes). The
// face draws everything around the field but not the text being typed: the
// host's field shows that, and reports back through the callbacks here.
struct FaceTextField {
    // Tells the fields of one face apart, so a face made again with the same
    // field keeps the one already open (its text, caret and focus).
    QString name;
    // The field's box in its own frame, and the turn and shift that place
    // that frame in item points.
    QRectF rect;
    QTransform place;
    QFont font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QString placeholder;
    // The text the field opens with.
    QString text;
    // Takes the keyboard focus as soon as it shows (a caption opened by a
    // click); otherwise the field waits for a click on it.
    bool focusOnShow = false;
    // A field that commits hands its whole text over once, on Return or when
    // the focus leaves it while it is still open, and then closes; its face
    // goes on showing it until the owner stops asking for it. Without
    // `commit`, every change is live through `edited` and nothing closes it.
    std::function<void(const QString &)> commit;
    // Reduces what was typed to what the field may hold (no change when empty).
    std::function<QString(const QString &)> filter;
    // The field's text after each change, already reduced.
    std::function<void(const QString &)> edited;
};

// The face of one item kind, as the board's item layer draws it. A face paints
// itself at the item's unscaled size with the origin at its top-left corner; the
// layer turns, scales, dresses and caches the result. Faces are plain painters
// over the values they were made from: a new value makes a new face.
class ItemFace {
public:
    virtual ~ItemFace() = default;

    // The face that does the drawing: itself, or the longer-lived view that a
    // handle face passes its work to. Hosts and tests read a kind's own state
    // through it.
    virtual const ItemFace *drawing() const { return this; }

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

    // Where the face drawn at `now` can differ from the face drawn at
    // `before` (item points, for a face of `size`), when that is only a part
    // of it: the layer then draws that part again over its cached image. None
    // when any of it may have changed.
    virtual std::optional<QRectF> changedArea(const PaintContext &before, const PaintContext &now,
                                              QSizeF size) const
    {
        Q_UNUSED(before);
        Q_UNUSED(now);
        Q_UNUSED(size);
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

    // The second press of a double click at `point` in the editor; true when
    // the face used it (opening an existing caption), so the layer reports no
    // activation.
    virtual bool doublePress(QPointF point, const PaintContext &context)
    {
        Q_UNUSED(point);
        Q_UNUSED(context);
        return false;
    }

    // The pointer moved to `point` over the item, or left it (none), at the
    // context's time; only in the editor. True when the face now looks
    // different, so the layer draws it again; a face that eases into its hover
    // look asks for its frames through nextChange.
    virtual bool hover(std::optional<QPointF> point, const PaintContext &context)
    {
        Q_UNUSED(point);
        Q_UNUSED(context);
        return false;
    }

    // The text field the face wants laid over it now, if any. Asked after the
    // face is made, after each press and after each change of a field.
    virtual std::optional<FaceTextField> textField() const { return std::nullopt; }

    // Whether the host's field is laid over the face now: while it is, the
    // face leaves the typed text to it. True when the face looks different.
    virtual bool setTextFieldShown(bool shown)
    {
        Q_UNUSED(shown);
        return false;
    }
};

} // namespace quillet
