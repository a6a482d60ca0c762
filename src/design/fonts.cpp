#include "fonts.h"

#include "gui_color.h"
#include "tokens.h"

#include <QPainter>

namespace quillet::DS {

namespace {

// Qt's point sizes assume 72 points per inch against a 96 dpi logical screen
// (what Qt 6 reports for images and, after its own scaling, for screens); the
// design's points are those logical pixels.
constexpr double pointsPerPixel = 72.0 / 96.0;

QFont fixedSize(QFont font, double size)
{
    font.setPointSizeF(size * pointsPerPixel);
    return font;
}

} // namespace

QFont fontFor(FontFace face, double size)
{
    FontRegistry::ensureRegistered();
    QFont font(familyName(face));
    font.setWeight(fontWeight(face));
    font.setStyle(QFont::StyleNormal);
    return fixedSize(font, size);
}

FontFace bodyFace(QFont::Weight weight)
{
    switch (weight) {
    case QFont::Bold:
    case QFont::ExtraBold:
    case QFont::Black:
        return FontFace::nunitoBold;
    case QFont::DemiBold:
    case QFont::Medium:
        return FontFace::nunitoSemiBold;
    default:
        return FontFace::nunitoRegular;
    }
}

QFont display(double size, QFont::Weight)
{
    return fontFor(FontFace::gaeguBold, size);
}

QFont body(double size, QFont::Weight weight)
{
    return fontFor(bodyFace(weight), size);
}

QFont label(double size)
{
    return fontFor(FontFace::nunitoBold, size);
}

QFont digits(double size)
{
    return fontFor(FontFace::gaeguBold, size);
}

QFont note(double size, QFont::Weight)
{
    return fontFor(FontFace::gaeguBold, size);
}

QFont dateStamp(double size)
{
    // A bundled face, not the system's fixed font: machines differ in which
    // monospace they have, and the stamp must print alike on both desks.
    return fontFor(FontFace::jetBrainsMonoSemiBold, size);
}

DesignLabel DesignLabel::at(double size)
{
    QFont font = fontFor(FontFace::nunitoBold, size);
    font.setCapitalization(QFont::AllUppercase);
    font.setLetterSpacing(QFont::AbsoluteSpacing, labelKerning(size));
    return {font, toQColor(taupe)};
}

void DesignLabel::draw(QPainter &painter, const QPointF &baseline, const QString &text) const
{
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(baseline, text);
    painter.restore();
}

} // namespace quillet::DS
