/*
 * Draws tray pictures from SVG files, either onto a caller's painter or into an image of their
 * own. Both ways go through one painting routine, which takes its parsed picture from a
 * mutex-guarded table shared by the whole process.
 */
#include "tray_icon_view.h"

#include "design_logging.h"
#include "design_resources.h"
#include "tokens.h"

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

namespace quillet {

namespace {

// Parsed pictures, kept for the life of the process (ten small files).
std::shared_ptr<QSvgRenderer> rendererFor(WidgetIcon icon)
{
    static QMutex mutex;
    static QHash<int, std::shared_ptr<QSvgRenderer>> cache;
    // Held through parsing too, so two threads asking for the same icon cannot both load it.
    QMutexLocker lock(&mutex);
    const int key = int(icon);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    DesignResources::ensureLoaded();
    auto renderer = std::make_shared<QSvgRenderer>(TrayIconView::resourcePath(icon));
    if (!renderer->isValid()) {
        qCWarning(lcDesign).noquote()
            << QStringLiteral("tray icon: missing picture %1").arg(TrayIconView::resourcePath(icon));
        renderer.reset();
    }
    // A failed load is kept as a null pointer, so later calls return it at once without retrying
    // or logging again.
    cache.insert(key, renderer);
    return renderer;
}

} // namespace

QString TrayIconView::resourcePath(WidgetIcon icon)
{
    return DesignResources::root() + QStringLiteral("/tray/") + imageName(icon) + QStringLiteral(".svg");
}

bool TrayIconView::paint(QPainter &painter, const QRectF &rect) const
{
    const auto renderer = rendererFor(m_icon);
    if (!renderer)
        return false;
    const double side = DS::TrayIcon::rendered;
    // Only the centre of `rect` matters: in a 58-point square at the origin the picture starts at
    // 9.45.
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Stretch the whole picture: no fixed edges, no kept aspect.
    renderer->setAspectRatioMode(Qt::IgnoreAspectRatio);
    renderer->render(&painter, target);
    painter.restore();
    return true;
}

QImage TrayIconView::render(double scale) const
{
    const int side = std::max(1, int(std::lround(DS::TrayIcon::rendered * scale)));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Uses the rounded side rather than `scale`, so the picture fills the image exactly: at scale
    // 2, 78.2 becomes 78 pixels and the factor is 78 / 39.1.
    painter.scale(double(side) / DS::TrayIcon::rendered, double(side) / DS::TrayIcon::rendered);
    const bool drawn = paint(painter, QRectF(0, 0, DS::TrayIcon::rendered, DS::TrayIcon::rendered));
    painter.end();
    return drawn ? image : QImage();
}

} // namespace quillet
