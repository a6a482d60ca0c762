#include "linen_curtain.h"

#include "core/window/window_uniforms.h"
#include "design/tokens.h"
#include "window_pixels.h"
#include "window_shaders.h"

#include <QPainter>
#include <QRegion>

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
    if (cloth.isNull())
        return;
    // The cloth grown to the device's pixels once per picture, in a buffer kept
    // from step to step, then copied onto whole pixels: a plain copy costs far
    // less than smoothing the whole reach as it is drawn.
    if (m_grownFrom != cloth.cacheKey()) {
        WindowPixels::growFourfold(cloth, m_grown);
        m_grown.setDevicePixelRatio(scale);
        m_grownFrom = cloth.cacheKey();
    }
    const QRectF device(m_reach.topLeft() * scale, m_reach.size() * scale);
    const QPointF corner(std::round(device.left()) / scale, std::round(device.top()) / scale);
    // Four times the working pixels may overrun the reach by a pixel or three.
    const QRect source(0, 0, std::min(m_grown.width(), int(std::ceil(device.width()))),
                       std::min(m_grown.height(), int(std::ceil(device.height()))));
    // Where the cloth is opaque it is copied as such, without weighing each
    // pixel's opacity; the hem and the gathered edge are laid over.
    const QRectF opaque = opaqueArea();
    const QRect solid = opaque.isEmpty() ? QRect()
                                         : QRectF((opaque.topLeft() - corner) * scale, opaque.size() * scale)
                                               .toAlignedRect()
                                               .adjusted(1, 1, -1, -1)
                                               .intersected(source);
    if (solid.isEmpty()) {
        painter.drawImage(corner, m_grown, QRectF(source));
        return;
    }
    QImage copied(m_grown.constBits() + solid.top() * m_grown.bytesPerLine() + 4 * solid.left(),
                  solid.width(), solid.height(), m_grown.bytesPerLine(), QImage::Format_RGB32);
    copied.setDevicePixelRatio(scale);
    painter.drawImage(corner + QPointF(solid.topLeft()) / scale, copied);
    for (const QRect &rest : QRegion(source) - QRegion(solid))
        painter.drawImage(corner + QPointF(rest.topLeft()) / scale, m_grown, QRectF(rest));
}

} // namespace quillet
