#include "menu_bar_extra.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace quillet {

MenuBarExtra::MenuBarExtra(QObject *parent) : QObject(parent)
{
    m_tray = new QSystemTrayIcon(this);
    m_tray->setToolTip(QStringLiteral("quillet"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            emit clicked();
    });
}

MenuBarExtra::~MenuBarExtra()
{
    m_tray->hide();
}

void MenuBarExtra::setIcon(const QIcon &icon)
{
    m_tray->setIcon(icon);
    // Shown once it has a picture: a tray host draws an empty item otherwise.
    if (!m_tray->isVisible())
        m_tray->show();
}

void MenuBarExtra::setMenu(QMenu *menu)
{
    m_menu = menu;
    m_tray->setContextMenu(menu);
}

bool MenuBarExtra::isTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace quillet
