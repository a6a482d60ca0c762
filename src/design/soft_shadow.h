#pragma once

#include "elevation.h"
#include "shadow.h"

#include <QImage>
#include <QMutex>
#include <QRectF>
#include <QTransform>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <utility>
#include <vector>

class QPainter;

namespace quillet {

// Blurred drop shadows and blurs on the CPU, deterministic and without
// QGraphicsEffect: a layer is drawn into an offscreen image at the painter's
// device scale, its shadows are made from its opacity, then both are drawn.
//
// Rendering a layer is the costly part (an image and a full Gaussian blur per
// shadow), so it is a step of its own, renderLayer(), whose result callers
// keep in a LayerCache per style, size and scale and draw with drawLayer().
class SoftShadow {
public:
    // A layer and its shadows rendered at some device scale, ready to draw.
    struct RenderedLayer {
        QImage layer;
        QRectF area; // where the images go, relative to the layer's bounds' top-left
        std::vector<std::pair<QImage, QPointF>> shadows; // blurred, with their offsets

        bool isNull() const { return layer.isNull(); }
    };

    // Gaussian blur of a premultiplied ARGB32 image in place; `sigma` in pixels.
    static void blur(QImage &image, double sigma);

    // The Gaussian deviation, in points, of a shadow's blur radius.
    static double sigmaFor(double radius) { return radius / 2; }

    // Draws what `draw` paints inside `bounds` (local coordinates of `painter`)
    // as one layer, with `shadows` beneath it in the given order, and the
    // painter's opacity applied to the layer as a whole. The painter's
    // transform (rotation included) applies to layer and shadows alike.
    // Renders and blurs afresh on every call: what is drawn again and again
    // goes through a LayerCache instead.
    static void paintLayerUncached(QPainter &painter, const QRectF &bounds,
                                   std::initializer_list<Shadow> shadows,
                                   const std::function<void(QPainter &)> &draw);

    // The costly half of paintLayerUncached(): renders the layer for a painter whose
    // device transform is `device`, blurring every shadow.
    static RenderedLayer renderLayer(const QTransform &device, const QRectF &bounds,
                                     std::initializer_list<Shadow> shadows,
                                     const std::function<void(QPainter &)> &draw);
    // The cheap half: draws a rendered layer whose bounds now lie at `bounds`.
    static void drawLayer(QPainter &painter, const QRectF &bounds, const RenderedLayer &rendered);

    // Draws an item layer the way it sits on the board: risen by the
    // elevation's lift, over its ambient shadow and its contact shadow.
    static void paintElevated(QPainter &painter, const QRectF &bounds, const BoardElevation &elevation,
                              const std::function<void(QPainter &)> &draw);
};

// A few rendered layers kept by the painters that draw the same thing again
// and again (a glass button, a strip of tape), newest first. A layer is found
// by the caller's key for what it draws together with the size of its bounds
// and how they lie on the device (scale, turn, and the fraction of a pixel
// where they start), so a cached layer is drawn exactly as a fresh one would
// be. Safe to use from several threads.
class LayerCache {
public:
    // At most `capacity` layers and, when `maxBytes` is above zero, at most
    // that many bytes of images (the newest layer is kept whatever its size).
    explicit LayerCache(int capacity, qsizetype maxBytes = 0) : m_capacity(capacity), m_maxBytes(maxBytes) {}

    // The layer for `content` in `bounds` on `painter`'s device, rendered with
    // SoftShadow::renderLayer() only when it is not kept already. A copy: its
    // images are shared, not duplicated, and stay valid whatever the cache does.
    SoftShadow::RenderedLayer layer(QPainter &painter, std::uint64_t content, const QRectF &bounds,
                                    std::initializer_list<Shadow> shadows,
                                    const std::function<void(QPainter &)> &draw);
    // Draws that layer.
    void paint(QPainter &painter, std::uint64_t content, const QRectF &bounds,
               std::initializer_list<Shadow> shadows, const std::function<void(QPainter &)> &draw);

    int size() const;
    // The bytes of the images kept.
    qsizetype bytes() const;
    void clear();

private:
    struct Entry {
        std::vector<double> key;
        SoftShadow::RenderedLayer layer;
        qsizetype bytes = 0;
    };

    int m_capacity;
    qsizetype m_maxBytes;
    qsizetype m_bytes = 0;
    mutable QMutex m_mutex;
    std::list<Entry> m_entries;
};

// Mixes `value` into a running content key (FNV-1a over its bytes).
std::uint64_t mixKey(std::uint64_t key, double value);

} // namespace quillet
