#pragma once

#include "support/render_folder.h"
#include <QColor>
#include <QDir>
#include <QImage>
#include <QRect>
#include <QString>

#include <cmath>

namespace quillet::test {

// Where renders are saved for a human look: $QUILLET_RENDER_DIR, else
// "design-renders" under the working folder (build/tests under ctest).
inline QString renderDir()
{
    return renderFolder(QStringLiteral("design-renders"));
}

inline void saveRender(const QImage &image, const QString &name)
{
    image.save(QDir(renderDir()).filePath(name + QStringLiteral(".png")));
}

inline QImage blankImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The pixel as a straight (not premultiplied) colour.
inline QColor pixel(const QImage &image, double x, double y)
{
    return image.pixelColor(int(std::floor(x)), int(std::floor(y))).toRgb();
}

inline int alphaAt(const QImage &image, double x, double y)
{
    return pixel(image, x, y).alpha();
}

// The bounding box of pixels at least `minAlpha` opaque.
inline QRect opaqueBounds(const QImage &image, int minAlpha)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) >= minAlpha)
                box |= QRect(x, y, 1, 1);
    return box;
}

inline bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace quillet::test
