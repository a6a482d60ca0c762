#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

#include <exception>

namespace quillet {

// An HTTP request failed before the server answered with a status (no route,
// refused, timed out, aborted). Carries Qt's own error and description.
class NetworkRequestError : public std::exception {
public:
    NetworkRequestError(QNetworkReply::NetworkError code, QString description)
        : m_code(code), m_description(std::move(description)), m_what(m_description.toUtf8())
    {
    }

    QNetworkReply::NetworkError code() const { return m_code; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QNetworkReply::NetworkError m_code;
    QString m_description;
    QByteArray m_what;
};

} // namespace quillet
