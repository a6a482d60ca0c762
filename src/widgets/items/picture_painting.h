#pragma once

#include "core/support/date.h"
#include "design/rgba.h"

#include <QDateTime>

#include <QImage>
#include <QLinearGradient>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QPainter;

namespace quillet {

class LayerCache;

// Painting helpers shared by the picture faces (print, carousel, sticker).
namespace PicturePainting {

// Until an uploaded picture is in the store, prints and carousels show this
// warm grey, lighter at the top.
inline constexpr Rgba placeholderTop = Rgba::fromHex(0xd8d2ca);
inline constexpr Rgba placeholderBottom = Rgba::fromHex(0xc9c2b9);

void paintPlaceholder(QPainter &painter, const QRectF &rect);

// Where an image of `imageSize` lands when it fills `rect` keeping its own
// aspect (the overflow is for the caller's clip) or fits inside it whole.
QRectF aspectFill(QSizeF imageSize, const QRectF &rect);
QRectF aspectFit(QSizeF imageSize, const QRectF &rect);

// A gradient from the top-leading to the bottom-trailing corner of whatever
// it fills, in that shape's own unit square.
QLinearGradient diagonal(std::initializer_list<QGradientStop> stops);

// A board date in the local calendar and time zone; none for a date the
// calendar cannot hold (a peer may send any 64-bit millisecond count).
std::optional<QDateTime> localDateTime(Date date);

// Images made once and kept under keys that name everything they depend on
// (size, device scale, text), the least recently used going first once they
// fill their budget. Faces paint on the GUI thread only.
class ImageCache {
public:
    explicit ImageCache(qsizetype kilobytes);
    ~ImageCache();

    // The image kept under `key`, made by `make` when there is none.
    QImage get(const QString &key, const std::function<QImage()> &make);

private:
    struct Kept;
    std::unique_ptr<Kept> m_kept;
};

// Pictures of whole faces (notes, prints at rest) at the scales they were
// drawn at, for faces made anew with the same look on every change of mode,
// time or pictures. Shared by those faces, bounded by count and bytes.
LayerCache &keptFaces();

// A pre-blurred image (a glow, a contact shadow) made once by `make` and kept
// under `key` for later repaints; the key must name everything the image
// depends on (its size, device scale, text). The cache is bounded by size.
QImage cached(const QString &key, const std::function<QImage()> &make);

// Names what a kept picture of a face shows: FNV-1a over the bytes of
// everything its look depends on, added in a fixed order.
class Fingerprint {
public:
    void add(const void *data, std::size_t size)
    {
        const auto *bytes = static_cast<const unsigned char *>(data);
        for (std::size_t i = 0; i < size; ++i)
            m_value = (m_value ^ bytes[i]) * 0x100000001b3ULL;
    }
    void add(const QString &text)
    {
        add(qsizetype(text.size()));
        add(text.utf16(), std::size_t(text.size()) * sizeof(char16_t));
    }
    template <typename T>
    requires std::is_arithmetic_v<T>
    void add(T value) { add(&value, sizeof value); }
    std::uint64_t value() const { return m_value; }

private:
    std::uint64_t m_value = 0xcbf29ce484222325ULL;
};

} // namespace PicturePainting
} // namespace quillet
