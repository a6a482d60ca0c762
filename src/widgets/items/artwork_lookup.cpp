/*
 * Accepts a URL only when it is valid, uses http or https and names a host.
 */
#include "artwork_lookup.h"

namespace quillet {

bool isFetchableArtworkUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) &&
           !url.host().isEmpty();
}

} // namespace quillet
