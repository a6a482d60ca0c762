#pragma once

#include "support/render_folder.h"
#include "widgets/items/item_face.h"
#include "widgets/items/media_images.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <map>
#include <string>
#include <vector>

namespace quillet::test {

// Where face renders are saved for a human look: $QUILLET_RENDER_DIR, else
// "face-renders" under the working folder (build/tests under ctest).
inline QString faceRenderDir()
{
    return renderFolder(QStringLiteral("face-renders"));
}

// A face painted at `scale` pixels per point on a transparent image with a
// `margin` around its own size (tapes and shadows reach beyond it); item point
// (x, y) is pixel ((x + margin) × scale, (y + margin) × scale).
struct FaceRender {
    QImage image;
    double scale = 1;
    double margin = 0;

    QColor at(double x, double y) const
    {
        return image.pixelColor(int((x + margin) * scale), int((y + margin) * scale));
    }
    void save(const QString &name) const
    {
        image.save(QDir(faceRenderDir()).filePath(name + QStringLiteral(".png")));
    }
};

inline FaceRender renderFace(const ItemFace &face, QSizeF size, const PaintContext &context,
                             double margin = 30, double scale = 2, QColor background = Qt::transparent)
{
    FaceRender render{
        QImage(QSize(int((size.width() + 2 * margin) * scale), int((size.height() + 2 * margin) * scale)),
               QImage::Format_ARGB32_Premultiplied),
        scale, margin};
    render.image.fill(background);
    QPainter painter(&render.image);
    painter.scale(scale, scale);
    painter.translate(margin, margin);
    PaintContext scaled = context;
    scaled.deviceScale = scale;
    face.paint(painter, size, scaled);
    return render;
}

// An image store for tests: pictures by id, and every call in order.
class FakeImages : public MediaImages {
public:
    std::map<QUuid, QImage> pictures;
    std::vector<std::string> calls;

    QImage media(const QUuid &id) const override
    {
        const auto it = pictures.find(id);
        return it == pictures.end() ? QImage() : it->second;
    }
    QCoro::Task<> loadMedia(QUuid id) override
    {
        calls.push_back("load " + id.toString(QUuid::WithoutBraces).left(8).toStdString());
        co_return;
    }
    void forgetMedia(const QUuid &id) override
    {
        calls.push_back("forget " + id.toString(QUuid::WithoutBraces).left(8).toStdString());
    }
};

// A picture of two halves (left `a`, right `b`), so fills and fits show.
inline QImage twoTone(QSize size, QColor a, QColor b)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(b);
    QPainter p(&image);
    p.fillRect(QRect(0, 0, size.width() / 2, size.height()), a);
    return image;
}

inline int countPixels(const QImage &image, const std::function<bool(QColor)> &match)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (match(image.pixelColor(x, y)))
                ++n;
    return n;
}

} // namespace quillet::test
