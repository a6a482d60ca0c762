#pragma once

#include "core/model/board_item.h"

#include <QHash>
#include <QImage>
#include <QPointF>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace quillet {

class BoardImageStore;

// Answers where ink may land on an item: anywhere on its frame, except on a
// sticker, which takes ink only on its opaque pixels. A sticker's opacity is
// kept as a small silhouette (at most 256 columns) per media id, built the
// first time it is asked about and never forgotten.
class InkSurfaces {
public:
    // The cached picture of a media id; a null image while it is not loaded.
    using MediaImages = std::function<QImage(const QUuid &mediaId)>;

    struct Silhouette {
        int width = 0;
        int height = 0;
        std::vector<quint8> alpha; // row after row, top row first

        friend bool operator==(const Silhouette &, const Silhouette &) = default;
    };

    static constexpr int widest = 256;

    explicit InkSurfaces(MediaImages images);
    // Over the board's image store (which must outlive the surfaces).
    explicit InkSurfaces(const BoardImageStore &store);

    // `point` is item-local: unscaled, unturned item points from the item's
    // top-left corner.
    bool isOn(const BoardItem &item, QPointF point);

    // The silhouette of a media id, built on first use; nothing (and nothing
    // cached) while the picture is not there or cannot be drawn.
    std::optional<Silhouette> silhouette(const QUuid &mediaId);

private:
    MediaImages m_images;
    QHash<QUuid, Silhouette> m_silhouettes;
};

} // namespace quillet
