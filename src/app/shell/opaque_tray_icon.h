#pragma once

#include <QColor>
#include <QIcon>
#include <QIconEngine>

#include <functional>

namespace quillet {

// The tray heart as an XEmbed tray shows it: the tray's icon window paints
// the icon with QIcon::paint over a clear background, and without a
// compositing manager every clear pixel of it is black on screen. While
// `opaque` says so, this engine paints a solid backdrop over the whole
// window first (QIcon::paint hands it the whole rectangle), then the
// picture. The pictures it hands out (what a StatusNotifierItem host is
// sent, and draws on its own panel) stay as they are.
class OpaqueTrayIconEngine : public QIconEngine {
public:
    OpaqueTrayIconEngine(QIcon icon, QColor backdrop, std::function<bool()> opaque);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QString key() const override;
    QIconEngine *clone() const override;
    bool isNull() override;

    // `icon` wrapped in this engine.
    static QIcon wrap(const QIcon &icon, const QColor &backdrop, std::function<bool()> opaque);

private:
    QIcon m_icon;
    QColor m_backdrop;
    std::function<bool()> m_opaque;
};

} // namespace quillet
