#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace quillet {

// An HTTP exchange that got no answer from the server at all: no connection,
// a time-out, a TLS failure. Carries Qt's network error code and its text.
class TransportError : public std::exception {
public:
    TransportError(int code, QString message)
        : m_code(code), m_message(std::move(message)), m_what(m_message.toUtf8())
    {
    }

    int code() const { return m_code; }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    int m_code;
    QString m_message;
    QByteArray m_what;
};

} // namespace quillet
