#pragma once

#include "core/support/described_error.h"

#include <QAbstractSocket>

namespace quillet {

// A socket failure as the platform reported it, passed on untranslated: the
// server was never reached, the opening handshake timed out, or a send found
// the socket gone. The client treats it as retryable.
class WebSocketError : public DescribedError {
public:
    WebSocketError(QAbstractSocket::SocketError code, QString description)
        : DescribedError(std::move(description)), m_code(code)
    {
    }

    QAbstractSocket::SocketError code() const { return m_code; }

private:
    QAbstractSocket::SocketError m_code;
};

} // namespace quillet
