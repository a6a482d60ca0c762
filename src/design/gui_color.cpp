/*
 * Bridges the plain Rgba values and Qt's colour types, so the mixing itself stays in the Rgba code
 * and is only wrapped here.
 */
#include "gui_color.h"

#include "oklab.h"

namespace quillet {

QColor toQColor(const Rgba &colour)
{
    return QColor::fromRgbF(float(colour.r), float(colour.g), float(colour.b), float(colour.a));
}

Rgba toRgba(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

QColor mixPerceptual(const QColor &from, const QColor &to, double fraction)
{
    // The Rgba arguments pick the Oklab overload, so this does not call itself.
    return toQColor(mixPerceptual(toRgba(from), toRgba(to), fraction));
}

QLinearGradient foldGradient(QStringView paperId, const QRectF &rect)
{
    const Paper::FoldGradient fold = Paper::foldGradient(paperId);
    // The axis is in absolute coordinates, so the gradient fits only this rect's position.
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, toQColor(fold.topLeading));
    gradient.setColorAt(1, toQColor(fold.bottomTrailing));
    return gradient;
}

} // namespace quillet
