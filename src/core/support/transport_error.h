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

} // namespace quillet
