#pragma once

#include "described_error.h"

#include <QNetworkReply>

namespace quillet {

// An HTTP exchange that got no answer from the server at all: no connection,
// a time-out, a TLS failure. Carries Qt's network error and its text.
class TransportError : public DescribedError {
public:
    TransportError(QNetworkReply::NetworkError code, QString description)
        : DescribedError(std::move(description)), m_code(code)
    {
    }

    QNetworkReply::NetworkError code() const { return m_code; }

private:
    QNetworkReply::NetworkError m_code;
};

// The answer's body was over the size the caller allows: refused as it
// arrived, never read whole.
class AnswerTooLargeError : public TransportError {
public:
    explicit AnswerTooLargeError(qint64 limit)
        : TransportError(QNetworkReply::UnknownContentError,
                         QStringLiteral("The server's answer was larger than %1 bytes.").arg(limit)),
          m_limit(limit)
    {
    }

    qint64 limit() const { return m_limit; }

private:
    qint64 m_limit;
};

} // namespace quillet
