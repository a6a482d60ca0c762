#include "linen_curtain.h"

#include "core/window/window_uniforms.h"
#include "design/tokens.h"
#include "window_pixels.h"
#include "window_shaders.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace quillet {

LinenCurtain::LinenCurtain(QSizeF screen, QRectF reach, std::vector<float> uniforms)
    : m_screen(screen), m_reach(reach), m_uniforms(std::move(uniforms))
{
}

Date LinenCurtain::step(Date at)
{
    const double length = DS::Window::linenBreath / breathSteps;
    return Date{std::floor(at.secondsSince1970 / length) * length};
}

QRectF LinenCurtain::opaqueArea() const
{
    if (m_uniforms.size() < 18)
        return {};
    const double u = m_uniforms[0];
    const double hem = m_uniforms[13];
    const double margin = 12; // a few working pixels of the cloth, smoothed
    const double inner = 0.03 * (m_reach.width());
    QRectF area = m_reach;
    area.setBottom(std::min(m_reach.bottom(), hem - 2 * u) - margin);
    if (m_uniforms[4] > 0)
        area.setRight(m_reach.right() - inner - margin);
    else
        area.setLeft(m_reach.left() + inner + margin);
    return area.isValid() ? area : QRectF();
}

QRectF LinenCurtain::clothArea() const
{
    if (m_uniforms.size() < 18)
        return m_reach;
    const double u = m_uniforms[0];
    const double hem = m_uniforms[13];
    // The hem fades out over 2u; growing the working pixels spreads it by
    // one more of them (four device pixels at the cloth's quarter scale).
    const double margin = 12;
    QRectF area = m_reach;
    area.setBottom(std::clamp(hem + 2 * u + margin, m_reach.top(), m_reach.bottom()));
    return area;
}

std::vector<float> LinenCurtain::air(Date at, bool moving) const
{
    return WindowUniforms::curtainAir(m_uniforms, at, moving);
}

const QImage &LinenCurtain::picture(const WindowShaders *shaders, Date at, bool moving, qreal scale)
{
    if (!shaders) {
        m_picture = QImage();
        m_pictureAir.clear();
        return m_picture;
    }
    std::vector<float> now = air(at, moving);
    if (m_picture.isNull() || now != m_pictureAir || scale != m_pictureScale) {
        // Asked for at a quarter of the scale, the cloth's own working
        // resolution: it has no fine detail, and the one scaling happens as it
        // is drawn.
        m_picture = shaders->curtain(m_screen, m_reach, scale / 4, now, DS::Window::linen);
        m_pictureAir = std::move(now);
        m_pictureScale = scale;
    }
    return m_picture;
}

void LinenCurtain::paint(QPainter &painter, const WindowShaders *shaders, Date at, bool moving, qreal scale)
{
    const QImage &cloth = picture(shaders, at, moving, scale);
    if (cloth.isNull() || cloth.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    // The cloth is grown to the device's pixels a band of rows at a time and
    // each band copied onto whole pixels while it is still warm in the cache:
    // a plain copy costs far less than smoothing the whole reach as it is
    // drawn, and no picture of the whole reach is kept.
    const QRectF device(m_reach.topLeft() * scale, m_reach.size() * scale);
    const QPointF corner(std::round(device.left()) / scale, std::round(device.top()) / scale);
    // Four times the working pixels may overrun the reach by a pixel or three.
    // Below the hem every row is clear: nothing there is grown or drawn.
    const double clothBottom = (clothArea().bottom() - corner.y()) * scale;
    const QRect source(
        0, 0, std::min(4 * cloth.width(), int(std::ceil(device.width()))),
        std::min({4 * cloth.height(), int(std::ceil(device.height())), int(std::ceil(clothBottom))}));
    // Where the cloth is opaque it is copied as such, without weighing each
    // pixel's opacity; the hem and the gathered edge are laid over.
    const QRectF opaque = opaqueArea();
    const QRect solid = opaque.isEmpty() ? QRect()
                                         : QRectF((opaque.topLeft() - corner) * scale, opaque.size() * scale)
                                               .toAlignedRect()
                                               .adjusted(1, 1, -1, -1)
                                               .intersected(source);
    // Only the bands the painting reaches.
    const QRect wanted = painter.hasClipping()
                             ? QRectF((painter.clipBoundingRect().topLeft() - corner) * scale,
                                      painter.clipBoundingRect().size() * scale)
                                   .toAlignedRect()
                                   .adjusted(-1, -1, 1, 1)
                                   .intersected(source)
                             : source;
    constexpr int bandRows = 4; // old rows: 16 new ones
    if (m_band.width() != 4 * cloth.width() || m_band.height() != 4 * bandRows)
        m_band = QImage(4 * cloth.width(), 4 * bandRows, QImage::Format_ARGB32_Premultiplied);
    m_band.setDevicePixelRatio(scale);
    for (int first = 0; first < cloth.height(); first += bandRows) {
        const int last = std::min(cloth.height(), first + bandRows);
        const QRect band = QRect(0, 4 * first, source.width(), 4 * (last - first)).intersected(wanted);
        if (band.isEmpty())
            continue;
        WindowPixels::growFourfoldRows(cloth, m_band.bits(), m_band.bytesPerLine(), first, last);
        const auto draw = [&](const QRect &piece, QImage::Format format) {
            // `piece` in the reach's pixels; the band holds rows from 4 × first.
            const QImage pixels(m_band.constBits() + (piece.top() - 4 * first) * m_band.bytesPerLine() +
                                    4 * piece.left(),
                                piece.width(), piece.height(), m_band.bytesPerLine(), format);
            QImage shown = pixels;
            shown.setDevicePixelRatio(scale);
            painter.drawImage(corner + QPointF(piece.topLeft()) / scale, shown);
        };
        const QRect copied = band.intersected(solid);
        if (!copied.isEmpty())
            draw(copied, QImage::Format_RGB32);
        for (const QRect &rest : QRegion(band) - QRegion(copied))
            draw(rest, QImage::Format_ARGB32_Premultiplied);
    }
}

} // namespace quillet
