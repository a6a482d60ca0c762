#pragma once

#include "core/support/date.h"
#include "design/tokens.h"

#include <QImage>
#include <QRectF>
#include <QRegion>
#include <QSizeF>

#include <utility>
#include <vector>

class QPainter;

namespace quillet {

class WindowShaders;

// One linen curtain over half the window and a little past the middle. Its
// numbers are made once per backdrop drawing; only the breathing time and the
// moving flag change from frame to frame, and only the rows of cloth they
// visibly move are painted again.
class LinenCurtain {
public:
    LinenCurtain() = default;
    LinenCurtain(QSizeF screen, QRectF reach, std::vector<float> uniforms);

    QSizeF screen() const { return m_screen; }
    QRectF reach() const { return m_reach; }
    const std::vector<float> &uniforms() const { return m_uniforms; }

    // The cloth moves in steps of 1/24 of a breath (0.31 s; a pleat, 115
    // points wide, shifts by two pixels at most a step, its soft shading by
    // under two colour levels): the 12 fps timeline repaints only when a new
    // step begins. Each step costs the window a paint, whatever it moves.
    static constexpr double breathSteps = 24;
    static constexpr double stepSeconds = DS::Window::linenBreath / breathSteps;
    // The step a moment falls in, and the next one after it.
    static Date step(Date at);
    static Date nextStep(Date at) { return step(at).addingSeconds(stepSeconds); }

    // The numbers at a moment, with the two live entries filled in.
    std::vector<float> air(Date at, bool moving) const;
    // Brings the cloth as shown to a moment and answers what of it must be
    // painted again (backdrop points, bands of whole rows; the cloth area
    // when it is new). A breathing step moves most of the cloth by less than
    // a colour level: a row of working pixels that no step has taken more
    // than one level from what is shown stays as it is, so the picture is
    // never more than a level from the exact cloth and a step that moves
    // nothing visibly asks for no painting at all.
    std::vector<QRectF> breathe(const WindowShaders *shaders, Date at, bool moving, qreal scale);
    // The cloth as shown at a moment (null without pictures).
    const QImage &picture(const WindowShaders *shaders, Date at, bool moving, qreal scale);
    // Paints the cloth over `area` (painter points) when one is given, else
    // wherever the painter's clip reaches; the painter's clip holds either way.
    void paint(QPainter &painter, const WindowShaders *shaders, Date at, bool moving, qreal scale,
               const QRegion &area = QRegion());

    // Where the cloth is fully opaque (backdrop points): above the hem and
    // short of its gathered inner edge, with a margin for the smoothing. What
    // lies beneath needs no painting there.
    QRectF opaqueArea() const;
    // What a breathing step can change (backdrop points): the reach down to
    // just past the hem; below it the cloth is clear at every step.
    QRectF clothArea() const;

    bool sameCloth(const LinenCurtain &other) const
    {
        return m_screen == other.m_screen && m_reach == other.m_reach && m_uniforms == other.m_uniforms;
    }

private:
    QSizeF m_screen;
    QRectF m_reach;
    std::vector<float> m_uniforms;
    // Where the picture's pixel rows [from, to), columns [left, right), lie
    // once grown (backdrop points).
    QRectF rowsArea(int from, int to, qreal scale, int left, int right) const;
    // A breathing step where the cloth's drift is bounded: only the blocks
    // that may have moved a level are worked out again (see breathe()).
    // Clears m_madeAt when no bound is to be had.
    std::vector<QRectF> breatheInBlocks(const WindowShaders *shaders, std::vector<float> &now, qreal scale);
    std::vector<QRectF> joined(std::vector<QRectF> areas, const std::vector<QRectF> &strips,
                               qreal scale) const;
    int blocksAcross() const;
    static std::vector<std::pair<int, int>> sheerColumns(const QImage &picture);

    QImage m_picture;
    std::vector<float> m_pictureAir;
    qreal m_pictureScale = 0;
    // Per row of the picture, the columns shown exactly (see breathe()).
    std::vector<std::pair<int, int>> m_sheer;
    // The picture in blocks of a row and this many columns, and per block,
    // row after row, the breathing time its pixels were made at (empty when
    // the cloth's drift is not known and every step works it all out).
    static constexpr int blockWidth = 32;
    std::vector<float> m_madeAt;
    // The blocks worked out again at a step, before they are compared.
    QImage m_fresh;
    // A band of the picture grown to device pixels, reused as it is drawn.
    QImage m_band;
};

} // namespace quillet
