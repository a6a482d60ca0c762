#include "note_page_host.h"

#include "app/composers/note_composer_view.h"

#include <QGuiApplication>
#include <QPainter>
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
    return m_box;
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
