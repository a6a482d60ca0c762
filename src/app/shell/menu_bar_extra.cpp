/*
 * Keeps one tray icon in step with the desktop's tray. The picture and the menu are stored here as
 * well as handed to the tray icon, because that icon is deleted when the tray goes and built again
 * from the stored values when one returns. They can therefore be set at any time, before a tray
 * exists too. The icon becomes visible only once it has a picture.
 */
#include "menu_bar_extra.h"

#include "app/shell/compositing_manager.h"
#include "app/shell/opaque_tray_icon.h"
#include "core/support/logging.h"
#include "design/gui_color.h"
#include "design/tokens.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace quillet {

MenuBarExtra::MenuBarExtra(QObject *parent) : QObject(parent)
{
    connect(&m_availability, &TrayAvailability::availableChanged, this, [this](bool available) {
        qCInfo(lcApp).noquote() << (available ? QStringLiteral("a system tray appeared: the heart is in it")
                                              : QStringLiteral("the system tray went away"));
        // Done before the signal, so a listener that asks for trayIcon() already finds it made or
        // gone.
        followTray(available);
        emit trayAvailableChanged(available);
    });
    // The signal tells only of changes, so a tray present from the start is picked up here.
    followTray(m_availability.isAvailable());
    // A compositing manager coming or going changes how the heart must draw.
    connect(&CompositingManager::shared(), &CompositingManager::runningChanged, this, [this] {
        if (m_tray && !m_icon.isNull())
            m_tray->setIcon(shownIcon());
    });
}

QIcon MenuBarExtra::shownIcon() const
{
    // The engine calls the function at each paint, so the answer is current then and not fixed
    // when the icon is wrapped.
    return OpaqueTrayIconEngine::wrap(m_icon, toQColor(DS::Glass::cream),
                                      [] { return !CompositingManager::shared().isRunning(); });
}

MenuBarExtra::~MenuBarExtra()
{
    if (m_tray)
        m_tray->hide();
}

void MenuBarExtra::followTray(bool available)
{
    if (!available) {
        // Made again when a tray comes back, so it registers with that one.
        delete m_tray;
        return;
    }
    if (m_tray)
        return;
    // The QPointer turned null when the old icon was deleted, which is what lets this run again.
    m_tray = new QSystemTrayIcon(this);
    m_tray->setToolTip(QStringLiteral("quillet"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            emit clicked();
    });
    m_tray->setContextMenu(m_menu);
    if (!m_icon.isNull()) {
        m_tray->setIcon(shownIcon());
        m_tray->show();
    }
}

void MenuBarExtra::setIcon(const QIcon &icon)
{
    m_icon = icon;
    if (!m_tray)
        return;
    m_tray->setIcon(shownIcon());
    // Shown once it has a picture: a tray host draws an empty item otherwise.
    if (!m_tray->isVisible())
        m_tray->show();
}

void MenuBarExtra::setMenu(QMenu *menu)
{
    m_menu = menu;
    if (m_tray)
        m_tray->setContextMenu(menu);
}

} // namespace quillet
