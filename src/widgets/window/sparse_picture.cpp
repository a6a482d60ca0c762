/*
 * Scans a picture in bands 16 pixels high and keeps copies of just the block runs that hold a
 * pixel with some alpha, noting the fully clear blocks along the way. The constructor does all
 * this work once; drawing and rebuilding only read the pieces, placing each by its rectangle in
 * picture pixels. A null picture leaves no pieces, so drawing does nothing and rebuilding gives a
 * null image.
 */
#include "sparse_picture.h"

#include <QPainter>

#include <algorithm>

namespace quillet {

SparsePicture::SparsePicture(const QImage &whole, bool inPieces)
    : m_size(whole.size()), m_format(whole.format())
{
    if (whole.isNull())
        return;
    // The scan below reads each pixel as a 32-bit QRgb, so any other format is kept as one piece.
    // The clear region then stays empty, even if the picture has transparent parts.
    if (!inPieces || whole.format() != QImage::Format_ARGB32_Premultiplied) {
        m_pieces.emplace_back(whole.rect(), whole);
        return;
    }
    std::vector<QRect> clearRuns;
    for (int top = 0; top < whole.height(); top += block) {
        const int rows = std::min(block, whole.height() - top);
        int pieceFrom = -1, clearFrom = -1;
        // One step past the last block closes the runs still open.
        const int blocks = (whole.width() + block - 1) / block;
        // For a width of 40 there are 3 blocks, the last 8 columns wide. The extra step has left
        // at 48, so a piece still open is cut back to 40. If those 8 columns are transparent, they
        // join neither a piece nor the clear region.
        for (int b = 0, left = 0; b <= blocks; ++b, left += block) {
            const bool ends = b == blocks;
            bool clear = !ends;
            const int columns = std::min(block, whole.width() - left);
            for (int y = top; clear && y < top + rows; ++y) {
                const auto *line = reinterpret_cast<const QRgb *>(whole.constScanLine(y)) + left;
                for (int x = 0; x < columns; ++x)
                    if (qAlpha(line[x]) != 0) {
                        clear = false;
                        break;
                    }
            }
            if (!clear && !ends && pieceFrom < 0)
                pieceFrom = left;
            if ((clear || ends) && pieceFrom >= 0) {
                const QRect piece(pieceFrom, top, std::min(left, whole.width()) - pieceFrom, rows);
                m_pieces.emplace_back(piece, whole.copy(piece));
                pieceFrom = -1;
            }
            // Only whole blocks count as clear, as the pixels beneath them
            // need no painting.
            const bool wholeBlock = clear && columns == block && rows == block;
            if (wholeBlock && clearFrom < 0)
                clearFrom = left;
            if (!wholeBlock && clearFrom >= 0) {
                clearRuns.emplace_back(clearFrom, top, left - clearFrom, block);
                clearFrom = -1;
            }
        }
    }
    // setRects needs rectangles sorted by row, then column, without overlap or touching neighbours
    // in a band; the scan order and the joined runs give that.
    m_clear.setRects(clearRuns.data(), int(clearRuns.size()));
}

void SparsePicture::draw(QPainter &painter, const QRectF &target) const
{
    if (isNull() || target.isEmpty())
        return;
    const double sx = target.width() / m_size.width(), sy = target.height() / m_size.height();
    // Only the pieces where the painter may paint.
    QRect reach(QPoint(0, 0), m_size);
    if (painter.hasClipping()) {
        const QRectF clip = painter.clipBoundingRect();
        // Turns the clip into picture pixels: at twice the size, a clip starting 100 points into
        // the target starts at pixel 50. The extra pixel on each side keeps pieces that just touch
        // the edge.
        reach &= QRectF((clip.left() - target.left()) / sx, (clip.top() - target.top()) / sy,
                        clip.width() / sx, clip.height() / sy)
                     .toAlignedRect()
                     .adjusted(-1, -1, 1, 1);
    }
    for (const auto &[piece, picture] : m_pieces)
        if (piece.intersects(reach))
            painter.drawImage(QRectF(target.left() + piece.left() * sx, target.top() + piece.top() * sy,
                                     piece.width() * sx, piece.height() * sy),
                              picture);
}

QImage SparsePicture::whole() const
{
    if (isNull())
        return {};
    QImage picture(m_size, m_format);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const auto &[piece, part] : m_pieces)
        painter.drawImage(piece.topLeft(), part);
    return picture;
}

} // namespace quillet
