#pragma once

#include "loopback_room.h"

#include <QObject>
#include <QThread>

#include <optional>

#include <type_traits>
#include <utility>

namespace quillet::test {

// A loopback room on a thread of its own, as the real room is another
// process: its work on a flood of batches never holds up the thread under
// test, whose pauses a test measures. Everything the room does runs on its
// thread; call() hands work over there and waits for it.
class RoomThread {
public:
    // Starts the thread and makes the room on it (not yet listening).
    RoomThread();
    ~RoomThread();
    RoomThread(const RoomThread &) = delete;
    RoomThread &operator=(const RoomThread &) = delete;

    // For what only reads the room's fixed setup (its URL); everything else goes through call().
    LoopbackRoom &room() { return *m_room; }

    // Runs `work(room)` on the room's thread and answers its result.
    template <class F> auto call(F &&work) -> std::invoke_result_t<F, LoopbackRoom &>
    {
        using Result = std::invoke_result_t<F, LoopbackRoom &>;
        if constexpr (std::is_void_v<Result>) {
            QMetaObject::invokeMethod(
                m_anchor, [&] { work(*m_room); }, Qt::BlockingQueuedConnection);
        } else {
            std::optional<Result> result;
            QMetaObject::invokeMethod(
                m_anchor, [&] { result.emplace(work(*m_room)); }, Qt::BlockingQueuedConnection);
            return std::move(*result);
        }
    }

    // Hands `work(room)` to the room's thread without waiting for it.
    template <class F> void post(F work)
    {
        QMetaObject::invokeMethod(
            m_anchor, [this, work = std::move(work)] { work(*m_room); }, Qt::QueuedConnection);
    }

private:
    QThread m_thread;
    QObject *m_anchor = nullptr;    // lives on m_thread
    LoopbackRoom *m_room = nullptr; // made and deleted on m_thread
};

} // namespace quillet::test
