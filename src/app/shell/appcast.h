#pragma once

#include "core/support/described_error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace quillet {

// One build offered by the update feed.
struct AppcastItem {
    QString version;
    QUrl url;
    // The file's length in bytes, as the feed declares it.
    qint64 length = 0;
    // Ed25519 signature over the file's bytes (64 bytes).
    QByteArray signature;

    friend bool operator==(const AppcastItem &, const AppcastItem &) = default;
};

// The update feed: an RSS document whose items each carry one enclosure:
//   <enclosure url="https://…/quillet-1.2.0.AppImage" length="123456"
//              quillet:version="1.2.0" quillet:edSignature="<base64>"/>
// (attributes are matched by their local name, whatever the prefix).
namespace Appcast {

// Every well-formed item; items missing a field, with a bad signature text or
// with a version that is not version text are skipped (and their text never
// logged). Throws AppcastError when the document is not a feed.
QList<AppcastItem> parse(const QByteArray &document);

// The newest item whose version is newer than `currentVersion`.
std::optional<AppcastItem> newest(const QList<AppcastItem> &items, const QString &currentVersion);

// Whether `text` is a version the updater takes: one to eight numbers of
// ASCII digits (at most nine each) joined by dots, "1.2.0" or a plain build
// number "1234". It ends up in logs and settings, so nothing else is let in.
bool isVersionText(const QString &text);

// Whether `a` is a newer version than `b` (dotted numbers).
bool isNewer(const QString &a, const QString &b);

// Downloads come only over TLS, except from this computer (tests, a local mirror).
bool isAllowedSource(const QUrl &url);

} // namespace Appcast

class AppcastError : public DescribedError {
public:
    using DescribedError::DescribedError;
};

} // namespace quillet
