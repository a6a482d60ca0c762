#include "note_page_host.h"

#include "app/composers/note_composer_view.h"
#include "app/shell/x11_desktop_hints.h"

#include <QGuiApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QWindow>

namespace quillet {

bool NotePageHost::isWanted()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

NotePageHost::NotePageHost() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("notePageHost"));
    setWindowTitle(QStringLiteral("note page"));
    // Never a window of the app's own: it lives inside the board window.
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

NoteComposerView *NotePageHost::newPage(QWidget *parent)
{
    if (!isWanted())
        return new NoteComposerView(parent);
    auto *host = new NotePageHost;
    auto *page = new NoteComposerView(host);
    connect(page, &QObject::destroyed, host, &QObject::deleteLater);
    return page;
}

NotePageHost *NotePageHost::of(const NoteComposerView *page)
{
    return page ? qobject_cast<NotePageHost *>(page->parentWidget()) : nullptr;
}

QWidget *NotePageHost::embedIn(QWidget *parent, std::function<void(QPainter &)> backdrop)
{
    m_backdrop = std::move(backdrop);
    if (m_box)
        return m_box;
    // Made with the page in it: a window made for OpenGL from the start.
    winId();
    m_box = QWidget::createWindowContainer(windowHandle(), parent);
    m_box->setObjectName(QStringLiteral("notePageBox"));
    // Clicks on the page go to the page; the keyboard stays where it is.
    m_box->setFocusPolicy(Qt::NoFocus);
    m_box->installEventFilter(this);
    return m_box;
}

bool NotePageHost::eventFilter(QObject *watched, QEvent *event)
{
    // The box hands its size to this window only once the window system
    // has answered; meanwhile this window would paint, and show its first
    // frames, at its old size (a window never sized is 100 x 30), stretched
    // over the box. Sized with the box at once, every frame it shows is
    // painted at the size it is shown at.
    if (watched == m_box && event->type() == QEvent::Resize)
        resize(static_cast<QResizeEvent *>(event)->size());
    return QWidget::eventFilter(watched, event);
}

void NotePageHost::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Before the window is mapped (Qt maps it once this returns): the X
    // server shows what this window paints from the moment it is mapped,
    // not black, until the window's first frame has come through OpenGL.
    if (!m_backdrop || size().isEmpty())
        return;
    QImage first(size() * devicePixelRatio(), QImage::Format_RGB32);
    first.setDevicePixelRatio(devicePixelRatio());
    first.fill(Qt::black); // all painted over by the backdrop
    QPainter painter(&first);
    m_backdrop(painter);
    painter.end();
    X11DesktopHints::showUntilDrawn(winId(), first);
}

void NotePageHost::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_backdrop)
        m_backdrop(painter);
}

void NotePageHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (auto *page : findChildren<NoteComposerView *>(Qt::FindDirectChildrenOnly))
        page->setGeometry(rect());
}

} // namespace quillet
