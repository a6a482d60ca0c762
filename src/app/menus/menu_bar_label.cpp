#include "menu_bar_label.h"

#include "app/model/app_model.h"
#include "menu_bar_items.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void initMenuResources()
{
    static const bool once = [] {
        Q_INIT_RESOURCE(menus);
        return true;
    }();
    (void)once;
}

namespace quillet {

MenuBarLabel::MenuBarLabel(AppModel &model, QObject *parent)
    : QObject(parent), m_model(model), m_editorRequest(model.editorRequest())
{
    initMenuResources();
    m_iconName = MenuBarItems::labelIcon(isConnected(), isPartnerOnline());
    connect(&model, &AppModel::connectionChanged, this, &MenuBarLabel::refresh);
    connect(&model, &AppModel::presenceChanged, this, &MenuBarLabel::refresh);
    connect(&model, &AppModel::tokenChanged, this, &MenuBarLabel::refresh);
    connect(&model, &AppModel::editorRequestChanged, this, [this] {
        if (m_model.editorRequest() == m_editorRequest)
            return;
        m_editorRequest = m_model.editorRequest();
        emit openBoardWindow();
    });
}

bool MenuBarLabel::isConnected() const
{
    return m_model.connection().isConnected();
}

bool MenuBarLabel::isPartnerOnline() const
{
    // As the menu's status line reads it: a slot the room no longer counts
    // as paired is nobody here, whatever its last roster said of it.
    const BoardPresence &presence = m_model.presence();
    return presence.isPaired(m_model.partner()) && presence.isOnline(m_model.partner());
}

QIcon MenuBarLabel::icon() const
{
    return iconNamed(m_iconName);
}

QIcon MenuBarLabel::iconNamed(const QString &name)
{
    initMenuResources();
    return QIcon(QStringLiteral(":/quillet/menus/icons/") + name + QStringLiteral(".svg"));
}

void MenuBarLabel::refresh()
{
    const QString name = MenuBarItems::labelIcon(isConnected(), isPartnerOnline());
    if (name == m_iconName)
        return;
    m_iconName = name;
    emit iconChanged();
}

} // namespace quillet
