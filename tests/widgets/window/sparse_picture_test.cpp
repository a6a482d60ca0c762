#include "widgets/window/sparse_picture.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace quillet;

namespace {

// A frame-like picture: clear glass crossed by opaque bars, a soft
// translucent patch, and a size that is no multiple of the blocks.
QImage framed()
{
    QImage picture(203, 117, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.fillRect(0, 0, 203, 9, QColor(120, 80, 40));
    painter.fillRect(95, 0, 13, 117, QColor(120, 80, 40));
    painter.fillRect(0, 110, 203, 7, QColor(90, 60, 30));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(255, 255, 255, 90));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(40.5, 60.3), 11.2, 7.7);
    painter.end();
    return picture;
}

QImage drawnOver(const std::function<void(QPainter &)> &draw, QSize size, qreal ratio)
{
    QImage onto(size * ratio, QImage::Format_RGB32);
    onto.setDevicePixelRatio(ratio);
    onto.fill(QColor(30, 140, 200));
    QPainter painter(&onto);
    draw(painter);
    return onto;
}

} // namespace

// Kept in pieces, the picture paints and comes back whole exactly as it was,
// wherever the painter may paint.
TEST(SparsePicture, PaintsAsThePictureItCameFrom)
{
    const QImage whole = framed();
    const SparsePicture sparse(whole);
    EXPECT_EQ(sparse.size(), whole.size());
    EXPECT_EQ(sparse.whole(), whole);

    struct Case {
        const char *name;
        qreal ratio;
        QRect clip; // empty: none
    };
    for (const Case &c :
         {Case{"whole", 1, QRect()}, Case{"clipped to a corner of a bar", 1, QRect(90, 5, 30, 40)},
          Case{"clipped to glass", 1, QRect(20, 20, 50, 20)},
          Case{"on pixels twice as dense", 2, QRect(10, 3, 60, 30)}}) {
        SCOPED_TRACE(c.name);
        QImage picture = whole;
        const QRectF target(QPointF(0, 0), QSizeF(whole.size()) / c.ratio);
        const auto draw = [&](const std::function<void(QPainter &)> &paint) {
            return drawnOver(
                [&](QPainter &painter) {
                    if (!c.clip.isEmpty())
                        painter.setClipRect(c.clip);
                    paint(painter);
                },
                target.size().toSize(), c.ratio);
        };
        EXPECT_EQ(draw([&](QPainter &p) { sparse.draw(p, target); }),
                  draw([&](QPainter &p) { p.drawImage(target, picture); }));
    }
}

// Only whole blocks with nothing in them count as clear, and most of the
// glass does.
TEST(SparsePicture, ClearIsTheEmptyWholeBlocks)
{
    const QImage whole = framed();
    const QRegion clear = SparsePicture(whole).clear();
    ASSERT_FALSE(clear.isEmpty());
    qint64 area = 0;
    for (const QRect &r : clear) {
        area += qint64(r.width()) * r.height();
        EXPECT_EQ(r.left() % SparsePicture::block, 0);
        EXPECT_EQ(r.top() % SparsePicture::block, 0);
        EXPECT_TRUE(QRect(QPoint(0, 0), whole.size()).contains(r));
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                ASSERT_EQ(qAlpha(whole.pixel(x, y)), 0) << x << "," << y;
    }
    EXPECT_GT(area, qint64(whole.width()) * whole.height() / 3);
    // Kept whole (another format, or not in pieces), nothing is known clear.
    EXPECT_TRUE(SparsePicture(whole, false).clear().isEmpty());
    EXPECT_EQ(SparsePicture(whole, false).whole(), whole);
    EXPECT_TRUE(SparsePicture(QImage()).isNull());
}
