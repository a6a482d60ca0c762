#include "desktop_board_window.h"

#include "app/shell/x11_desktop_hints.h"
#include "core/support/logging.h"

#include <QEvent>
#include <QScreen>
#include <QTimer>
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
        root->installEventFilter(this);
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

bool DesktopBoardWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_painted && watched == m_root && event->type() == QEvent::Paint) {
        m_painted = true;
        // Once this paint has reached the screen.
        QTimer::singleShot(0, this, [this] {
            qCDebug(lcWindow) << "desktop window: first frame";
            emit firstFramePainted();
        });
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quillet
