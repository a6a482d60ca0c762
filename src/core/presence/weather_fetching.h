#pragma once

#include "core/protocol/weather.h"
#include "core/support/cancellation.h"

#include <QCoro/QCoroTask>

namespace quillet {

// Turns a spot (degrees) into the weather there. May throw; cancelling
// `token` ends a request early with CancellationError.
class WeatherFetching {
public:
    virtual ~WeatherFetching() = default;
    virtual QCoro::Task<Weather> weather(double lat, double lon, CancellationToken token = {}) = 0;
};

} // namespace quillet
