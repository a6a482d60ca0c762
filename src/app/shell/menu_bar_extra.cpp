#include "menu_bar_extra.h"

#include "core/support/logging.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace quillet {

MenuBarExtra::MenuBarExtra(QObject *parent) : QObject(parent)
{
    connect(&m_availability, &TrayAvailability::availableChanged, this, [this](bool available) {
        qCInfo(lcApp).noquote() << (available ? QStringLiteral("a system tray appeared: the heart is in it")
                                              : QStringLiteral("the system tray went away"));
        followTray(available);
        emit trayAvailableChanged(available);
    });
    followTray(m_availability.isAvailable());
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
    m_tray = new QSystemTrayIcon(this);
    m_tray->setToolTip(QStringLiteral("quillet"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            emit clicked();
    });
    m_tray->setContextMenu(m_menu);
    if (!m_icon.isNull()) {
        m_tray->setIcon(m_icon);
        m_tray->show();
    }
}

void MenuBarExtra::setIcon(const QIcon &icon)
{
    m_icon = icon;
    if (!m_tray)
        return;
    m_tray->setIcon(icon);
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
