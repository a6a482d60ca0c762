#pragma once

#include "core/support/async_stream.h"
#include "core/support/cancellation.h"
#include "location_fix.h"

namespace quillet {

// Where position fixes come from. Each call starts its own live updates; they
// end, and the stream finishes, when `token` is cancelled (the consumer has
// stopped listening) or the updates fail.
class LocationSource {
public:
    virtual ~LocationSource() = default;
    virtual AsyncStream<LocationFix> fixes(CancellationToken token) = 0;
};

} // namespace quillet
