#pragma once

#include "core/model/music_source.h"

#include <QLatin1StringView>
#include <QUrl>

namespace quillet {

// The services answer with a small cover; the same cover exists in a larger
// size under an address that differs only in a size marker.
namespace ArtworkRewrite {

inline constexpr QLatin1StringView spotifySmallPrefix{"ab67616d00001e02"};
inline constexpr QLatin1StringView spotifyLargePrefix{"ab67616d0000b273"};
inline constexpr QLatin1StringView itunesSmallSuffix{"100x100bb"};
inline constexpr QLatin1StringView itunesLargeSuffix{"600x600bb"};

// Every small marker in the URL's text replaced by the large one; the URL
// unchanged when the result does not parse.
QUrl spotify(const QUrl &url);
QUrl itunes(const QUrl &url);
QUrl upgrade(const QUrl &url, MusicSource source);

} // namespace ArtworkRewrite
} // namespace quillet
