#pragma once

#include "item_face.h"

#include "core/model/sticker_payload.h"

namespace quillet {

class MediaImages;

// The face of a sticker: the die-cut picture drawn whole in a box of the
// sticker's proportions, with a diagonal sheen lying only on its opaque
// pixels; a pale rounded card holds its place until the picture is in.
class StickerView : public ItemFace {
public:
    StickerView(StickerPayload sticker, const MediaImages *images);

    // The sticker's size for an aspect, limited to 0.4 … 2.5.
    static QSizeF stickerSize(double aspect);
    static double placeholderRadius(QSizeF size);

    QSizeF size() const { return stickerSize(m_sticker.aspect); }

    void paint(QPainter &painter, QSizeF size, const PaintContext &context) const override;

    // The picture fitted into `size` with its sheen, at `scale` device pixels
    // per point (cached per picture, size and scale).
    static QImage sheened(const QImage &picture, QSizeF size, double scale);

private:
    StickerPayload m_sticker;
    const MediaImages *m_images;
};

} // namespace quillet
