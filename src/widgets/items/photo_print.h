#pragma once

#include "face_hover.h"
#include "item_face.h"

#include "core/model/photo_payload.h"

#include <QString>
#include <QTransform>
#include <QUuid>

#include <functional>

namespace quillet {

class MediaImages;

// What the print's owner tells it beyond the payload.
struct PhotoPrintState {
    bool isEditable = false; // the editor's board
    bool hovering = false;   // the pointer is over the print (editable only)
    bool editing = false;    // the caption field is open on the tape
};

struct PhotoPrintCallbacks {
    // Asks the owner to start editing this print's caption.
    std::function<void()> onBeginCaption;
    // Hands the typed caption, whole and unchanged, to the owner.
    std::function<void(const QString &)> onCommitCaption;
};

// The face of a photo item: the picture cut to a print, a faint gloss, two
// hairline edges, an orange date stamp when the day it was taken is known,
// and the caption written on a strip of masking tape hanging off the lower
// left edge. The face draws and reports; storing a caption is its owner's.
class PhotoPrint : public ItemFace {
public:
    // What the caption strip holds, decided in this order.
    enum class Strip { field, caption, prompt, none };

    using Callbacks = PhotoPrintCallbacks;
    using State = PhotoPrintState;

    static constexpr double stripFontSize = 17;
    static constexpr double stripInsetX = 15;
    static constexpr double stripInsetY = 2;
    static constexpr double stripMaxFraction = 0.78;
    static constexpr double stampSize = 15;
    // Room a text field needs beyond its text (its margins and the caret),
    // so an open caption does not scroll while it fits the tape.
    static constexpr double fieldSlack = 6;

    PhotoPrint(PhotoPayload photo, QUuid id, const MediaImages *images, State state = {},
               Callbacks callbacks = {});

    // The print's size for an aspect: none means 0.8; limited to 0.5 … 2.
    static QSizeF printSize(std::optional<double> aspect);
    // "''yy M d" in the local calendar and time zone: 7 March 2024 → '24 3 7.
    static QString stamp(Date takenAt);

    QSizeF size() const { return printSize(m_photo.aspect); }
    Strip strip() const;
    // The strip's unturned rectangle with its origin at its top-left corner,
    // and the turn and shift that place it on the print.
    QSizeF stripSize() const;
    QTransform stripTransform() const;
    // The strip's outline in item points.
    QPolygonF stripOutline() const;

    void paint(QPainter &painter, QSizeF size, const PaintContext &context) const override;
    // A click on the prompt of an editable print opens the caption.
    bool press(QPointF point, const PaintContext &context) override;
    // A double click on an existing caption opens it.
    bool doublePress(QPointF point, const PaintContext &context = {}) override;
    // The pointer over the print or its tape shows the prompt of an empty caption.
    bool hover(std::optional<QPointF> point, const PaintContext &context) override;
    // Frames while the prompt fades.
    std::optional<Date> nextChange(const PaintContext &context) const override;
    // While the caption is open: the one-line field on the tape.
    std::optional<FaceTextField> textField() const override;
    // The host's field closing (after a commit) shows the caption strip again.
    bool setTextFieldShown(bool shown) override;
    bool isHovering() const { return m_state.hovering; }

private:
    void begin();
    // What the strip shows now, the prompt while it fades included.
    Strip shownStrip(Date now) const;
    void paintPrint(QPainter &painter, QSizeF size, const QImage &picture) const;
    void paintStamp(QPainter &painter, QSizeF size) const;
    void paintStrip(QPainter &painter, Strip content, Date now) const;
    QString stripText(Strip content) const;
    QSizeF stripSize(Strip content) const;
    QTransform stripTransform(Strip content) const;

    PhotoPayload m_photo;
    QUuid m_id;
    const MediaImages *m_images;
    State m_state;
    Callbacks m_callbacks;
    // The caption as typed so far, while the field is open; the tape grows
    // with it.
    std::optional<QString> m_draft;
    FaceHover m_hover;
};

} // namespace quillet
