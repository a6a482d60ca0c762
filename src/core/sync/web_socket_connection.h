#pragma once

#include "core/support/cancellation.h"
#include "web_socket_frame.h"

#include <QCoro/QCoroTask>

namespace quillet {

// One open socket to the room. Shared by the client's receive loop, its
// heartbeat and its senders: a send may run while a receive waits, and close()
// may be called while either waits (which then fails).
class WebSocketConnection {
public:
    virtual ~WebSocketConnection() = default;

    // Completes when the frame has been handed to the socket; may fail.
    virtual QCoro::Task<> send(WebSocketFrame frame) = 0;
    // The next frame; fails when the socket ends (see the implementation for
    // how failures are told apart), or with CancellationError when `token` is
    // cancelled first.
    virtual QCoro::Task<WebSocketFrame> receive(CancellationToken token = {}) = 0;
    // Closes the socket; returns at once and never fails.
    virtual void close() = 0;
};

} // namespace quillet
