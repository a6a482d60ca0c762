/*
 * Wraps an icon so that painting it can first lay down a solid backdrop, while its pixmaps come
 * straight from the wrapped icon. Whether the backdrop is drawn is asked of a function at every
 * paint, so one icon can change its look without being rebuilt.
 */
#include "opaque_tray_icon.h"

#include <QPainter>

namespace quillet {

OpaqueTrayIconEngine::OpaqueTrayIconEngine(QIcon icon, QColor backdrop, std::function<bool()> opaque)
    : m_icon(std::move(icon)), m_backdrop(backdrop), m_opaque(std::move(opaque))
{
    // A backdrop with any transparency left would let the clear background through.
    m_backdrop.setAlpha(255);
}

QIcon OpaqueTrayIconEngine::wrap(const QIcon &icon, const QColor &backdrop, std::function<bool()> opaque)
{
    return QIcon(new OpaqueTrayIconEngine(icon, backdrop, std::move(opaque)));
}

void OpaqueTrayIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    if (m_opaque && m_opaque()) {
        painter->save();
        // Source mode replaces the pixels under the rectangle instead of blending with them. The
        // save and restore keep that mode from reaching the picture, whose clear parts must blend
        // over the backdrop.
        painter->setCompositionMode(QPainter::CompositionMode_Source);
        painter->fillRect(rect, m_backdrop);
        painter->restore();
    }
    m_icon.paint(painter, rect, Qt::AlignCenter, mode, state);
}

QSize OpaqueTrayIconEngine::actualSize(const QSize &size, QIcon::Mode, QIcon::State)
{
    // The whole rectangle, so the backdrop covers all of the tray's window.
    return size;
}

QPixmap OpaqueTrayIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return m_icon.pixmap(size, mode, state);
}

QPixmap OpaqueTrayIconEngine::scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                                           qreal scale)
{
    return m_icon.pixmap(size, scale, mode, state);
}

QList<QSize> OpaqueTrayIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state)
{
    return m_icon.availableSizes(mode, state);
}

QString OpaqueTrayIconEngine::key() const
{
    return QStringLiteral("quillet.opaqueTray");
}

QIconEngine *OpaqueTrayIconEngine::clone() const
{
    // Copies of the QIcon may detach into a clone, so it takes the function along and keeps
    // deciding at paint time.
    return new OpaqueTrayIconEngine(m_icon, m_backdrop, m_opaque);
}

bool OpaqueTrayIconEngine::isNull()
{
    return m_icon.isNull();
}

} // namespace quillet
