#pragma once

#include <QImage>
#include <QRegion>

#include <utility>
#include <vector>

class QPainter;
class QRectF;

namespace quillet {

// A large, mostly clear picture (the window's frame around its panes) kept
// as only the pieces that hold anything: runs of blocks of 16 × 16 pixels
// that are not wholly transparent, a band of blocks at a time. A frame the
// size of the screen is kept in about a third of the memory, and painting
// it over a small area blends only the pieces there.
class SparsePicture {
public:
    static constexpr int block = 16;

    SparsePicture() = default;
    // From a premultiplied picture, in pieces when `inPieces` (a picture
    // drawn onto pixels of its own size, so that no smoothing reaches across
    // the pieces' edges); else, or in any other format, it is kept whole.
    explicit SparsePicture(const QImage &whole, bool inPieces = true);

    bool isNull() const { return m_size.isEmpty(); }
    QSize size() const { return m_size; }
    // The whole blocks that are wholly transparent (the picture's pixels).
    const QRegion &clear() const { return m_clear; }
    // Paints it as painter.drawImage(target, whole picture) would, where the
    // painter's clip reaches.
    void draw(QPainter &painter, const QRectF &target) const;
    // The picture made whole again.
    QImage whole() const;

private:
    QSize m_size;
    QImage::Format m_format = QImage::Format_ARGB32_Premultiplied;
    std::vector<std::pair<QRect, QImage>> m_pieces;
    QRegion m_clear;
};

} // namespace quillet
