#pragma once

#include "design/rgba.h"

#include <QImage>
#include <QRectF>
#include <QRegion>
#include <QSizeF>

#include <algorithm>
#include <array>
#include <vector>

namespace quillet {

// The five pictures of the window scene: the frame, the linen curtain, the
// glass over a pane, the sky-and-city composite and the lens. Each is a
// deterministic function of its inputs over images, computed on the CPU; the
// numbers they take are made by WindowUniforms. Callers cache the results by
// the inputs that made them.
class WindowShaders {
public:
    virtual ~WindowShaders() = default;

    // The frame members over a clear picture of `size` points at `scale`: the
    // glass rectangles stay transparent, since the panes lie beneath.
    virtual QImage frame(QSizeF size, qreal scale, const std::vector<float> &uniforms,
                         const std::array<Rgba, 5> &palette) const = 0;
    // The curtain cloth over `reach` (backdrop points) of a backdrop of
    // `screen` size, at `scale`.
    virtual QImage curtain(QSizeF screen, QRectF reach, qreal scale, const std::vector<float> &uniforms,
                           const std::array<Rgba, 3> &linen) const = 0;
    // How many colour levels, at most, any pixel of each row of curtain()'s
    // picture moves when its numbers go from `from` to `to`, which differ in
    // the breathing time alone. Empty when that is not known: any pixel may
    // move any amount.
    virtual std::vector<float> curtainDrift(QSizeF screen, QRectF reach, qreal scale,
                                            const std::vector<float> &from, const std::vector<float> &to,
                                            const std::array<Rgba, 3> &linen) const
    {
        Q_UNUSED(screen);
        Q_UNUSED(reach);
        Q_UNUSED(scale);
        Q_UNUSED(from);
        Q_UNUSED(to);
        Q_UNUSED(linen);
        return {};
    }
    // Makes `parts` of curtain()'s picture again in `picture`, one of its
    // pictures, with the same pixels curtain() makes there; the rest of
    // `picture` stays. This way makes it all and copies the parts.
    virtual void curtainParts(QImage &picture, QSizeF screen, QRectF reach, qreal scale,
                              const std::vector<float> &uniforms, const std::array<Rgba, 3> &linen,
                              const std::vector<QRect> &parts) const
    {
        const QImage whole = curtain(screen, reach, scale, uniforms, linen);
        if (whole.size() != picture.size() || whole.format() != picture.format()) {
            picture = whole;
            return;
        }
        for (const QRect &part : parts) {
            const QRect r = part.intersected(picture.rect());
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::copy_n(whole.constScanLine(y) + 4 * r.left(), 4 * r.width(),
                            picture.scanLine(y) + 4 * r.left());
        }
    }
    // The pane's picture seen through wet, snowy, frosty or misty glass.
    virtual QImage glass(const QImage &picture, const std::vector<float> &arguments) const = 0;
    // Brings `glassed`, the picture through the glass with the numbers
    // `before`, to the numbers `after`, and returns the pixels that changed.
    // This way draws it all again; a shader that knows what moves on its
    // glass may repaint only that.
    virtual QRegion reglaze(QImage &glassed, const QImage &picture, const std::vector<float> &before,
                            const std::vector<float> &after) const
    {
        Q_UNUSED(before);
        glassed = glass(picture, after);
        return QRegion(glassed.rect());
    }
    // The pane's sky with the city photo over it, `pixels` large.
    virtual QImage cityWindow(QSize pixels, const QImage &color, const QImage &depth, const QImage &moon,
                              const std::vector<float> &uniforms,
                              const std::array<Rgba, 12> &skyPalette) const = 0;
    // The composite seen through a window design's lens.
    virtual QImage lens(const QImage &picture, double focus, double warmth, double fade, double halation,
                        double unit) const = 0;
};

// The shaders as they run here.
class CpuWindowShaders final : public WindowShaders {
public:
    QImage frame(QSizeF size, qreal scale, const std::vector<float> &uniforms,
                 const std::array<Rgba, 5> &palette) const override;
    QImage curtain(QSizeF screen, QRectF reach, qreal scale, const std::vector<float> &uniforms,
                   const std::array<Rgba, 3> &linen) const override;
    std::vector<float> curtainDrift(QSizeF screen, QRectF reach, qreal scale, const std::vector<float> &from,
                                    const std::vector<float> &to,
                                    const std::array<Rgba, 3> &linen) const override;
    void curtainParts(QImage &picture, QSizeF screen, QRectF reach, qreal scale,
                      const std::vector<float> &uniforms, const std::array<Rgba, 3> &linen,
                      const std::vector<QRect> &parts) const override;
    QImage glass(const QImage &picture, const std::vector<float> &arguments) const override;
    // Only the time moved: the still glass comes back under what moved, and
    // the drops and flakes are drawn again there alone.
    QRegion reglaze(QImage &glassed, const QImage &picture, const std::vector<float> &before,
                    const std::vector<float> &after) const override;
    QImage cityWindow(QSize pixels, const QImage &color, const QImage &depth, const QImage &moon,
                      const std::vector<float> &uniforms,
                      const std::array<Rgba, 12> &skyPalette) const override;
    QImage lens(const QImage &picture, double focus, double warmth, double fade, double halation,
                double unit) const override;

    static const CpuWindowShaders &shared();
};

} // namespace quillet
