/*
 * Reads the update feed and picks a build from it. parse() walks the XML once and keeps the
 * complete enclosures, and newest() chooses among them by numeric version order. isAllowedSource()
 * is a separate test that parse() does not apply. The functions keep no state between calls.
 */
#include "appcast.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QVersionNumber>
#include <QXmlStreamReader>

namespace quillet::Appcast {

namespace {
constexpr qsizetype signatureBytes = 64;

QString attribute(const QXmlStreamAttributes &attributes, QStringView localName)
{
    for (const QXmlStreamAttribute &attribute : attributes) {
        if (attribute.name() == localName)
            return attribute.value().toString();
    }
    // A missing attribute reads as empty text, which the completeness test in parse() then turns
    // down.
    return {};
}
} // namespace

QList<AppcastItem> parse(const QByteArray &document)
{
    QXmlStreamReader xml(document);
    QList<AppcastItem> items;
    bool sawFeed = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"rss" || xml.name() == u"channel")
            sawFeed = true;
        if (xml.name() != u"enclosure")
            continue;
        const auto attributes = xml.attributes();
        AppcastItem item;
        item.version = attribute(attributes, u"version").trimmed();
        item.url = QUrl(attribute(attributes, u"url"), QUrl::StrictMode);
        bool lengthOk = false;
        item.length = attribute(attributes, u"length").toLongLong(&lengthOk);
        // With this option a stray character gives an empty result instead of being skipped, so
        // the size test below rejects it.
        item.signature = QByteArray::fromBase64(attribute(attributes, u"edSignature").toLatin1(),
                                                QByteArray::AbortOnBase64DecodingErrors);
        const bool complete = isVersionText(item.version) && item.url.isValid() && lengthOk &&
                              item.length > 0 && item.signature.size() == signatureBytes;
        if (complete)
            items.append(item);
    }
    // The loop also ends at an XML error, so a feed cut off midway throws, dropping the items read
    // so far. A feed with no items is valid and gives an empty list.
    if (xml.hasError() || !sawFeed)
        throw AppcastError(QStringLiteral("the update feed is not a feed: ") +
                           (xml.hasError() ? xml.errorString() : QStringLiteral("no rss element")));
    return items;
}

bool isVersionText(const QString &text)
{
    // ASCII digits only: QRegularExpression's \d also matches other scripts' digits.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,7}$"));
    // Nine digits at most, so each number fits a 32-bit int: 999999999 is below 2147483647.
    return pattern.match(text).hasMatch();
}

bool isNewer(const QString &a, const QString &b)
{
    // Compared number by number, so 1.10.0 is newer than 1.9.0, which text order would reverse.
    return QVersionNumber::compare(QVersionNumber::fromString(a), QVersionNumber::fromString(b)) > 0;
}

std::optional<AppcastItem> newest(const QList<AppcastItem> &items, const QString &currentVersion)
{
    std::optional<AppcastItem> best;
    for (const AppcastItem &item : items) {
        if (!isNewer(item.version, currentVersion))
            continue;
        // For equal versions the one listed first stays. With 1.2.0 installed, a feed of 1.2.0,
        // 1.4.0, 1.3.0 gives 1.4.0.
        if (!best || isNewer(item.version, best->version))
            best = item;
    }
    return best;
}

bool isAllowedSource(const QUrl &url)
{
    if (url.scheme() == u"https")
        return !url.host().isEmpty();
    // A host name does not parse as an address, so "localhost" needs its own comparison.
    if (url.scheme() == u"http")
        return QHostAddress(url.host()).isLoopback() || url.host() == u"localhost";
    return false;
}

} // namespace quillet::Appcast
