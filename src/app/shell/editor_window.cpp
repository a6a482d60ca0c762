#include "editor_window.h"

#include "app/shell/x11_desktop_hints.h"
#include "app/shell/x11_window_activation.h"
#include "app/shell/x11_window_background.h"
#include "core/support/logging.h"
#include "design/background_preset.h"
#include "design/gui_color.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace quillet {

EditorWindow::EditorWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(identifier);
    setWindowTitle(QStringLiteral("quillet"));
    // The window's content is always drawn light, whatever the system's
    // theme. Its own colour, under everything, is the board's oat (the first
    // card's backdrop): a window on screen before its first picture shows
    // that, not the toolkit's grey.
    QPalette light = style()->standardPalette();
    light.setColor(QPalette::Window, toQColor(BackgroundPreset::preset(u"oat").base));
    setPalette(light);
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
    m_activationAsked = X11WindowActivation::requestActivation(winId(), userTime) && !isActiveWindow();
}

void EditorWindow::noteStateChanged()
{
    // A manager that refuses an activation says so by asking for the
    // person's attention instead; until it answers either way nothing is
    // known, however long it takes.
    if (!m_activationAsked || m_refusalLogged || !isVisible() || isActiveWindow())
        return;
    xcb_connection_t *x = X11DesktopHints::connection();
    if (!x)
        return;
    static const quint32 state = X11DesktopHints::atom("_NET_WM_STATE");
    static const quint32 attention = X11DesktopHints::atom("_NET_WM_STATE_DEMANDS_ATTENTION");
    auto *reply =
        xcb_get_property_reply(x, xcb_get_property(x, 0, quint32(winId()), state, XCB_ATOM_ATOM, 0, 64), nullptr);
    bool refused = false;
    if (reply) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        refused = std::find(atoms, atoms + count, attention) != atoms + count;
        std::free(reply);
    }
    if (!refused)
        return;
    m_activationAsked = false;
    m_refusalLogged = true;
    qCWarning(lcApp) << "the window manager did not bring the board window to the front";
}

void EditorWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shownBefore) {
        m_shownBefore = true;
        fitToScreen();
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
    if (event->type() == QEvent::WindowActivate)
        m_activationAsked = false; // brought to the front as asked
    // The window has just drawn what changed, the new content under the old
    // one included: the old one may go now.
    if (event->type() == QEvent::UpdateRequest && m_leaving) {
        m_leaving->hide();
        m_leaving->deleteLater();
        m_leaving = nullptr;
    }
    // The first drawing after the window is on screen counts too: a manager
    // may frame a shown window without moving it.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
        event->type() == QEvent::UpdateRequest)
        refitToFrame();
    return handled;
}

bool EditorWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    // The manager tells of its frame by taking the window into it and by
    // _NET_FRAME_EXTENTS; the window need not move on screen for either.
    if (eventType == "xcb_generic_event_t") {
        static const quint32 frameExtents = X11DesktopHints::atom("_NET_FRAME_EXTENTS");
        static const quint32 state = X11DesktopHints::atom("_NET_WM_STATE");
        const auto *generic = static_cast<const xcb_generic_event_t *>(message);
        const int type = generic->response_type & 0x7f;
        if (type == XCB_PROPERTY_NOTIFY &&
            reinterpret_cast<const xcb_property_notify_event_t *>(generic)->atom == state)
            QMetaObject::invokeMethod(this, &EditorWindow::noteStateChanged, Qt::QueuedConnection);
        const bool framed =
            type == XCB_REPARENT_NOTIFY ||
            (type == XCB_PROPERTY_NOTIFY &&
             reinterpret_cast<const xcb_property_notify_event_t *>(generic)->atom == frameExtents);
        // Qt reads the new frame only after this look at the event.
        if (framed)
            QMetaObject::invokeMethod(this, &EditorWindow::refitToFrame, Qt::QueuedConnection);
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void EditorWindow::refitToFrame()
{
    // Only once the window is on screen: until the manager has placed it,
    // its place is the one asked for, and fitting that would undo the
    // manager's placing. A closed window leaves its frame (the manager
    // takes it out): it is fitted again with the frame it gets when it shows.
    const QWindow *window = windowHandle();
    if (!m_shownBefore || !isVisible() || !window || !window->isExposed() ||
        window->frameMargins() == m_fittedFrame)
        return;
    fitToScreen();
}

void EditorWindow::fitToScreen()
{
    const QScreen *screen = this->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The window's own reading of the frame: the widget's may lag behind it.
    const QMargins margins = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    m_fittedFrame = margins;
    const QRect frame = geometry().marginsAdded(margins);
    const QSize room = available.size().shrunkBy(margins);
    const QSize fitted = size().boundedTo(room).expandedTo(minimumSize());
    const QSize outer = fitted.grownBy(margins);
    // When even the smallest window is larger, its top left corner stays on the screen.
    const QPoint topLeft(qMax(available.left(), qMin(frame.left(), available.right() + 1 - outer.width())),
                         qMax(available.top(), qMin(frame.top(), available.bottom() + 1 - outer.height())));
    if (topLeft != frame.topLeft()) {
        // Placed by the window itself, frame excluded: the widget's idea of
        // the frame's place may still be the one from before the frame.
        setGeometry(QRect(topLeft + QPoint(margins.left(), margins.top()), fitted));
    } else if (fitted != size()) {
        resize(fitted);
    }
}

} // namespace quillet
