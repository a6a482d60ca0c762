#include "editor_window.h"

#include "app/shell/x11_window_activation.h"
#include "app/shell/x11_window_background.h"
#include "core/support/logging.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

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

EditorWindow::~EditorWindow()
{
    delete m_leaving.data();
    delete m_content.data();
}

void EditorWindow::setContent(QWidget *content)
{
    if (content == m_content)
        return;
    QPointer<QWidget> previous = m_content;
    // A new child of a shown window shows only on a later turn of the event
    // loop, and the editor takes its time to draw: until the new content has
    // painted once, the window's last picture stays drawn over it (taking no
    // input), so the window never shows its bare background in between. A
    // still, not the old content itself: that would go on following the app
    // (a button it had made wait would come back to life) while it goes.
    const bool keepsStill = previous && content && isVisible();
    const QPixmap last = keepsStill ? grab() : QPixmap();
    m_content = content;
    if (content)
        layout()->addWidget(content);
    if (!previous)
        return;
    layout()->removeWidget(previous);
    if (!keepsStill) {
        delete previous;
        return;
    }
    content->show();
    if (m_leaving)
        m_leaving->deleteLater();
    auto *still = new QLabel(this);
    still->setObjectName(QStringLiteral("leavingContent"));
    still->setPixmap(last);
    still->setAttribute(Qt::WA_TransparentForMouseEvents);
    still->setGeometry(rect());
    still->show();
    still->raise();
    m_leaving = still;
    previous->hide();
    previous->deleteLater();
}

void EditorWindow::open(quint32 userTime)
{
    if (windowState() & Qt::WindowMinimized)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    // Qt's own request names the application as its source and the last
    // time Qt saw input; a shortcut grabbed on the root window never reaches
    // Qt, so managers with focus-stealing prevention refuse it (and Qt does
    // not ask at all for a minimised window). Ask on the person's behalf.
    if (X11WindowActivation::requestActivation(winId(), userTime))
        QTimer::singleShot(1000, this, &EditorWindow::checkActivated);
}

void EditorWindow::checkActivated()
{
    if (m_refusalLogged || !isVisible() || isActiveWindow())
        return;
    m_refusalLogged = true;
    qCWarning(lcApp) << "the window manager did not bring the board window to the front";
}

void EditorWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shownBefore) {
        m_shownBefore = true;
        fitToScreen();
        // The manager's frame is known only once it has taken the window.
        m_fitOnceFramed = true;
        QTimer::singleShot(2000, this, [this] { m_fitOnceFramed = false; });
        if (QWindow *window = windowHandle())
            connect(window, &QWindow::screenChanged, this, [this] { fitToScreen(); });
    }
    // Shown by the app: the window is not mapped yet.
    if (!event->spontaneous())
        setServerBackground();
}

void EditorWindow::setServerBackground()
{
    // The window's own colour, as Qt paints it under the content: a window
    // mapped or uncovered before the app draws is never hollow on screen.
    if (!testAttribute(Qt::WA_WState_Created) || winId() == m_backgroundSetFor)
        return;
    if (X11WindowBackground::setColour(winId(), palette().color(QPalette::Window)))
        m_backgroundSetFor = winId();
}

bool EditorWindow::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // The window has just drawn what changed, the new content under the old
    // one included: the old one may go now.
    if (event->type() == QEvent::UpdateRequest && m_leaving) {
        m_leaving->hide();
        m_leaving->deleteLater();
        m_leaving = nullptr;
    }
    if (m_fitOnceFramed && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        frameGeometry() != geometry()) {
        m_fitOnceFramed = false;
        fitToScreen();
    }
    return handled;
}

void EditorWindow::fitToScreen()
{
    const QScreen *screen = this->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QRect frame = frameGeometry();
    const QMargins margins(geometry().left() - frame.left(), geometry().top() - frame.top(),
                           frame.right() - geometry().right(), frame.bottom() - geometry().bottom());
    const QSize room = available.size().shrunkBy(margins);
    const QSize fitted = size().boundedTo(room).expandedTo(minimumSize());
    if (fitted != size())
        resize(fitted);
    const QSize outer = fitted.grownBy(margins);
    // When even the smallest window is larger, its top left corner stays on the screen.
    const QPoint topLeft(qMax(available.left(), qMin(frame.left(), available.right() + 1 - outer.width())),
                         qMax(available.top(), qMin(frame.top(), available.bottom() + 1 - outer.height())));
    if (topLeft != frame.topLeft())
        move(topLeft);
}

} // namespace quillet
