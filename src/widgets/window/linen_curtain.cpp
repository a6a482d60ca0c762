#include "linen_curtain.h"

#include "core/window/window_uniforms.h"
#include "design/tokens.h"
#include "window_shaders.h"

#include <QPainter>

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
        // Asked for at a third of the scale: the cloth has no fine detail, and
        // the one scaling happens as it is drawn.
        m_picture = shaders->curtain(m_screen, m_reach, scale / 3, now, DS::Window::linen);
        m_pictureAir = std::move(now);
        m_pictureScale = scale;
    }
    return m_picture;
}

void LinenCurtain::paint(QPainter &painter, const WindowShaders *shaders, Date at, bool moving, qreal scale)
{
    const QImage &cloth = picture(shaders, at, moving, scale);
    if (!cloth.isNull()) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(m_reach, cloth);
        painter.restore();
    }
}

} // namespace quillet
