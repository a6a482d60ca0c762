#pragma once

#include "core/model/background_id.h"
#include "core/support/date.h"
#include "design/background_preset.h"

#include <QImage>
#include <QRectF>
#include <QSize>

class QPainter;

namespace quillet {

// The living sheet of paper behind a board: a diagonal gradient in the
// background's colours whose middle stop breathes over 90 s, a faint radial
// glow in soft light, and grain. Frames are cached: the breathing moves so
// slowly that the middle stop is kept in steps of 0.001, and a new frame is
// drawn only when the step changes (under once a second), so ticking at 12
// frames a second costs almost nothing.
class BackgroundSheet {
public:
    // sin(2π × (t mod 90) / 90) × 0.03, from −0.03 to 0.03.
    static double shift(Date t);
    // The shift as frames are drawn: in steps of `step` (0.001 by default).
    static double frameShift(Date t, double step = 0.001);

    // Paints the sheet for `background` into `rect` directly, uncached.
    static void paint(QPainter &painter, const QRectF &rect, BackgroundID background, double seed,
                      double shift);

    // The cached frame of `pixels` device pixels for these inputs.
    const QImage &frame(QSize pixels, BackgroundID background, double seed, double shift);

    // How many frames have been drawn; benchmarks and tests read it.
    int framesDrawn() const { return m_framesDrawn; }

private:
    QImage m_frame;
    BackgroundID m_background = BackgroundID::butter;
    double m_seed = -1;
    double m_shift = 2;
    int m_framesDrawn = 0;
};

} // namespace quillet
