/*
 * Builds the addresses of one couple on the server. The named methods pass their segments to
 * coupleAddress(), which puts "couples" and the couple id in front, and appending() encodes and
 * joins them onto the base URL. webSocket() then also swaps the scheme.
 */
#include "couple_endpoints.h"

#include "core/model/value_hash.h"
#include "core/model/wire.h"

namespace quillet {

// Drops one closing "/" from the base path before joining: "/api/" with "couples" and "a b" gives
// "/api/couples/a%20b". A "/" inside a segment becomes %2F and starts no new one.
QUrl CoupleEndpoints::appending(const QUrl &base, const QStringList &segments)
{
    QString path = base.path(QUrl::FullyEncoded);
    if (path.endsWith(u'/'))
        path.chop(1);
    for (const QString &segment : segments)
        path += u'/' + QString::fromLatin1(QUrl::toPercentEncoding(segment));
    QUrl url = base;
    // The path is already encoded, so it must not be set in DecodedMode, which would turn each "%"
    // into "%25".
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

QUrl CoupleEndpoints::coupleAddress(const QStringList &segments) const
{
    return appending(serverURL, QStringList{QStringLiteral("couples"), coupleId} + segments);
}

QUrl CoupleEndpoints::snapshot() const
{
    return coupleAddress({QStringLiteral("snapshot")});
}

QUrl CoupleEndpoints::webSocket() const
{
    const QUrl address = coupleAddress({QStringLiteral("ws")});
    const QString scheme = address.scheme().toLower();
    // A base with another scheme, such as one that is already "wss", is returned unchanged.
    if (scheme != u"https" && scheme != u"http")
        return address;
    QUrl swapped = address;
    swapped.setScheme(scheme == u"https" ? QStringLiteral("wss") : QStringLiteral("ws"));
    return swapped.isValid() ? swapped : address;
}

QUrl CoupleEndpoints::partner() const
{
    return coupleAddress({QStringLiteral("partner")});
}

QUrl CoupleEndpoints::calendarConnect() const
{
    return coupleAddress({QStringLiteral("calendar"), QStringLiteral("connect")});
}

QUrl CoupleEndpoints::windowKey() const
{
    return coupleAddress({QStringLiteral("window-key")});
}

QUrl CoupleEndpoints::weather() const
{
    return coupleAddress({QStringLiteral("weather")});
}

QUrl CoupleEndpoints::media(const QUuid &mediaId) const
{
    return coupleAddress({QStringLiteral("media"), Wire::uuidText(mediaId)});
}

bool operator==(const CoupleEndpoints &lhs, const CoupleEndpoints &rhs)
{
    return lhs.serverURL == rhs.serverURL && UnicodeText::equal(lhs.coupleId, rhs.coupleId);
}

size_t qHash(const CoupleEndpoints &endpoints, size_t seed)
{
    return ValueHash::combine(::qHash(endpoints.serverURL, seed), ValueHash::ofText(endpoints.coupleId));
}

} // namespace quillet
