/*
 * Makes a round picture from a cover and draws it turned to the angle of the playing sample.
 * disc() does the cropping apart from paint(), so one prepared image can be drawn at many angles.
 * angle() supplies the degrees for a moment, and nextFrame() says when to draw again while
 * isTurning() holds.
 */
#include "turning_art.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quillet {

double TurningArt::angle(const std::optional<NowPlaying> &sample, Date at)
{
    if (!sample)
        return 0;
    // Reduced here so a long play does not lose precision in the transform.
    const double degrees = std::fmod(sample->diskAngle(at), 360.0);
    // The remainder keeps its sign, so 725 gives 5 and -30 stays -30. An infinite angle has no
    // remainder and ends as 0.
    return std::isfinite(degrees) ? degrees : 0;
}

bool TurningArt::isTurning(const std::optional<NowPlaying> &sample, bool animationsPaused)
{
    return sample && sample->isPlaying && !animationsPaused;
}

std::optional<Date> TurningArt::nextFrame(const std::optional<NowPlaying> &sample, bool animationsPaused,
                                          Date now)
{
    // No date when paused or stopped, so a still disc asks for no redraws.
    if (!isTurning(sample, animationsPaused))
        return std::nullopt;
    return now.addingSeconds(1 / framesPerSecond);
}

void TurningArt::paint(QPainter &painter, const QRectF &rect, const QImage &disc, double degrees,
                       double opacity)
{
    if (disc.isNull() || opacity <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplied so that a fade already set on the painter still applies.
    painter.setOpacity(painter.opacity() * opacity);
    // The origin moves to the centre before the rotation, and the image is drawn around it;
    // otherwise the disc would swing about a corner.
    painter.translate(rect.center());
    painter.rotate(degrees);
    painter.drawImage(QRectF(-rect.width() / 2, -rect.height() / 2, rect.width(), rect.height()), disc);
    painter.restore();
}

QImage TurningArt::disc(const QImage &cover, int diameter)
{
    QImage disc(diameter, diameter, QImage::Format_ARGB32_Premultiplied);
    disc.fill(Qt::transparent);
    // With a null cover the result is a transparent square. A diameter of 0 or less makes the
    // image itself null, which paint() skips.
    if (cover.isNull() || diameter <= 0)
        return disc;
    QPainter painter(&disc);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, diameter, diameter));
    painter.setClipPath(circle);
    // Fill the circle and crop what overflows.
    const QSizeF scaled =
        QSizeF(cover.size()).scaled(QSizeF(diameter, diameter), Qt::KeepAspectRatioByExpanding);
    // The overflow is split evenly. A 600 by 300 cover at diameter 100 scales to 200 by 100 and
    // starts at x = -50, so both sides lose 50.
    painter.drawImage(QRectF((diameter - scaled.width()) / 2, (diameter - scaled.height()) / 2,
                             scaled.width(), scaled.height()),
                      cover);
    return disc;
}

} // namespace quillet
