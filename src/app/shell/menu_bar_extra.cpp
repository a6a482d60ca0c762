#include "menu_bar_extra.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

namespace quillet {

MenuBarExtra::MenuBarExtra(QObject *parent) : QObject(parent)
{
    m_menu = new QMenu;
    auto *open = m_menu->addAction(QStringLiteral("Open Board"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(open, &QAction::triggered, this, &MenuBarExtra::openBoardChosen);
    connect(m_menu->addAction(QStringLiteral("Quick Note")), &QAction::triggered, this,
            &MenuBarExtra::quickNoteChosen);
    m_menu->addSeparator();
    m_desktop = m_menu->addAction(QStringLiteral("Show Board on Desktop"));
    m_desktop->setCheckable(true);
    connect(m_desktop, &QAction::toggled, this, &MenuBarExtra::showBoardOnDesktopChosen);
    m_menu->addSeparator();
    m_twoOfYou = m_menu->addAction(QStringLiteral("The Two of You\u2026"));
    connect(m_twoOfYou, &QAction::triggered, this, &MenuBarExtra::twoOfYouChosen);
    auto *quit = m_menu->addAction(QStringLiteral("Quit quillet"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, &MenuBarExtra::quitChosen);

    m_tray = new QSystemTrayIcon(this);
    m_tray->setToolTip(QStringLiteral("quillet"));
    m_tray->setContextMenu(m_menu);
    // A click on the icon itself opens the board, as the menu's first item does.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            emit openBoardChosen();
    });
    update(m_state);
    m_tray->show();
}

MenuBarExtra::~MenuBarExtra()
{
    m_tray->hide();
    delete m_menu;
}

void MenuBarExtra::update(const MenuBarState &state)
{
    const bool iconChanged =
        !m_updatedOnce || MenuBarIcon::symbol(state.isConnected, state.isPartnerOnline) != symbol();
    m_state = state;
    m_updatedOnce = true;
    if (iconChanged)
        m_tray->setIcon(MenuBarIcon::icon(symbol()));
    {
        const QSignalBlocker quiet(m_desktop);
        m_desktop->setChecked(state.showsBoardOnDesktop);
    }
    m_twoOfYou->setVisible(state.hasToken);
}

bool MenuBarExtra::isTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace quillet
