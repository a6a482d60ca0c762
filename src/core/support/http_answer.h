#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>

namespace quillet {

// What a server answered: its HTTP status (nothing when the answer was not an
// HTTP response), its headers and the body, whatever the status.
struct HttpAnswer {
    std::optional<int> status;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // as sent

    bool isSuccess() const { return !status || (*status >= 200 && *status <= 299); }
    // The first header of that name (compared without regard to case), or empty.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
};

} // namespace quillet
