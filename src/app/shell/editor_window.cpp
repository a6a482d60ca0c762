#include "editor_window.h"

#include <QStyle>
#include <QVBoxLayout>

namespace quillet {

EditorWindow::EditorWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(identifier);
    setWindowTitle(QStringLiteral("quillet"));
    // The window's content is always drawn light, whatever the system's theme.
    setPalette(style()->standardPalette());
    // The app runs on in the tray when its last window closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The content's minimum size bounds the window's.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    m_commands = new BoardCommandActions(this);
    resize(defaultSize);
}

void EditorWindow::setContent(QWidget *content)
{
    if (content == m_content)
        return;
    delete m_content;
    m_content = content;
    if (content)
        layout()->addWidget(content);
}

void EditorWindow::open()
{
    show();
    raise();
    activateWindow();
}

} // namespace quillet
