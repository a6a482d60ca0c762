#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QString>

#include <exception>

namespace quillet {

// A socket failure as the platform reported it, passed on untranslated: the
// server was never reached, the opening handshake timed out, or a send found
// the socket gone. The client treats it as retryable.
class WebSocketError : public std::exception {
public:
    WebSocketError(QAbstractSocket::SocketError code, QString description)
        : m_code(code), m_description(std::move(description)), m_what(m_description.toUtf8())
    {
    }

    QAbstractSocket::SocketError code() const { return m_code; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QAbstractSocket::SocketError m_code;
    QString m_description;
    QByteArray m_what;
};

} // namespace quillet
