#pragma once

#include "core/protocol/now_playing.h"
#include "core/support/date.h"

#include <QImage>
#include <QRectF>

#include <optional>

class QPainter;

namespace quillet {

// The cover in a record's label, turned to the track's position: 30 degrees
// a second while it plays, one turn every 12 seconds. The angle is a function
// of the sample and the time alone, so a redraw after a pause, a wake from
// sleep or a changed clock is always in step, and nothing needs re-anchoring.
class TurningArt {
public:
    // The frame rate of the turning, within 15 to 30: 20 keeps a record on a
    // high-density screen under 2 % of a core while turning 1.5° a frame.
    static constexpr double framesPerSecond = 20;

    // Degrees clockwise on screen (Qt's y axis points down, so the rotation is
    // the disk angle itself); 0 without a sample.
    static double angle(const std::optional<NowPlaying> &sample, Date at);
    // Whether the cover moves: a sample that plays, on a board that is seen.
    static bool isTurning(const std::optional<NowPlaying> &sample, bool animationsPaused);
    // The next frame while turning; none when still.
    static std::optional<Date> nextFrame(const std::optional<NowPlaying> &sample, bool animationsPaused,
                                         Date now);

    // Paints `disc` (a cover already cut to a circle) turned by `degrees` about
    // the centre of `rect`.
    static void paint(QPainter &painter, const QRectF &rect, const QImage &disc, double degrees,
                      double opacity = 1);
    // The cover scaled to fill a circle `diameter` device pixels across,
    // cropped, with transparent corners.
    static QImage disc(const QImage &cover, int diameter);
};

} // namespace quillet
