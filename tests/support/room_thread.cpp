/*
 * Owns a thread and the room on it, with an anchor object through which work is queued to that
 * thread.
 */
#include "room_thread.h"

namespace quillet::test {

RoomThread::RoomThread()
{
    m_thread.setObjectName(QStringLiteral("loopback room"));
    m_anchor = new QObject;
    m_anchor->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_anchor, [this] { m_room = new LoopbackRoom; }, Qt::BlockingQueuedConnection);
}

RoomThread::~RoomThread()
{
    // Comes before quit(), since the blocking call needs the thread's event loop still running.
    QMetaObject::invokeMethod(
        m_anchor,
        [this] {
            delete m_room;
            m_room = nullptr;
            delete m_anchor;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

} // namespace quillet::test
