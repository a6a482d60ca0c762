#pragma once

#include "core/support/cancellation.h"
#include "place_facts.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace quillet {

// Names a coordinate: the facts of the first place found there, or nothing
// when there is none. Throws what the naming service reports, and
// CancellationError when `token` is cancelled.
class PlaceNaming {
public:
    virtual ~PlaceNaming() = default;
    virtual QCoro::Task<std::optional<PlaceFacts>> place(double lat, double lon,
                                                         CancellationToken token = {}) = 0;
};

} // namespace quillet
