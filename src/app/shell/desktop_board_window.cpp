#include "desktop_board_window.h"

#include "app/shell/x11_desktop_hints.h"
#include "core/support/logging.h"

#include <QEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace quillet {

DesktopBoardWindow::DesktopBoardWindow(QScreen *screen, QWidget *root)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                           Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The controller owns the window; closing it must not delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setWindowTitle(QStringLiteral("quillet desktop"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setRootWidget(root);

    // The platform window exists from here on; the desktop hints must be on it
    // before it is first mapped.
    create();
    windowHandle()->setScreen(screen);
    X11DesktopHints::markAsDesktop(winId());
    reassert(screen);
}

DesktopBoardWindow::~DesktopBoardWindow() = default;

void DesktopBoardWindow::setRootWidget(QWidget *root)
{
    if (root == m_root)
        return;
    delete m_root;
    m_root = root;
    if (root) {
        root->setParent(this);
        root->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout()->addWidget(root);
        root->show();
    }
}

void DesktopBoardWindow::reassert(QScreen *screen)
{
    if (screen && windowHandle()->screen() != screen)
        windowHandle()->setScreen(screen);
    if (screen)
        setGeometry(screen->geometry());
    show();
    update();
}

bool DesktopBoardWindow::event(QEvent *event)
{
    // The window paints all of its widgets and flushes them to the screen
    // while it handles an update request.
    const bool handled = QWidget::event(event);
    if (!m_painted && event->type() == QEvent::UpdateRequest && m_root) {
        m_painted = true;
        qCDebug(lcWindow) << "desktop window: first frame";
        emit firstFramePainted();
    }
    return handled;
}

} // namespace quillet
