#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

namespace quillet {

// The server addresses of one couple, formed from the server's base URL and the
// couple id. Each address appends path segments to the base URL's own path;
// every segment, the couple id included, is percent-encoded as one segment so
// that no value can step into another path.
struct CoupleEndpoints {
    QUrl serverURL;
    QString coupleId;

    QUrl snapshot() const;
    // The room's socket: "https" becomes "wss" and "http" becomes "ws".
    QUrl webSocket() const;
    QUrl partner() const;
    QUrl calendarConnect() const;
    QUrl windowKey() const;
    QUrl weather() const;
    QUrl media(const QUuid &mediaId) const;

    // `base` with `segments` appended, one "/" between each, none doubled.
    static QUrl appending(const QUrl &base, const QStringList &segments);

    friend bool operator==(const CoupleEndpoints &lhs, const CoupleEndpoints &rhs);

private:
    QUrl coupleAddress(const QStringList &segments) const;
};

size_t qHash(const CoupleEndpoints &endpoints, size_t seed = 0);

} // namespace quillet
