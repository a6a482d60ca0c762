#pragma once

#include <QImage>
#include <QUrl>

#include <optional>

namespace quillet {

// Where the record disk finds cover pictures: the board's image store
// implements this, tests hand in a map.
class ArtworkLookup {
public:
    virtual ~ArtworkLookup() = default;
    // The cover already loaded for `url`, if any.
    virtual std::optional<QImage> artwork(const QUrl &url) const = 0;
    // Asks for `url` to be loaded; the store tells its views when it lands.
    virtual void loadArtwork(const QUrl &url) = 0;
};

// Cover URLs come from the other person's computer: only web addresses are
// ever fetched, never local files, resources or inline data.
bool isFetchableArtworkUrl(const QUrl &url);

} // namespace quillet
