#pragma once

#include "artwork_query.h"
#include "core/support/cancellation.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <optional>

namespace quillet {

// Finds the cover art of a track: its URL, or nothing when none is found. May
// throw; cancelling `token` ends a transfer early with CancellationError.
class ArtworkFetching {
public:
    virtual ~ArtworkFetching() = default;
    virtual QCoro::Task<std::optional<QUrl>> artworkURL(ArtworkQuery query, CancellationToken token = {}) = 0;
};

} // namespace quillet
