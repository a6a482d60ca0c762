#pragma once

#include "core/support/described_error.h"

namespace quillet {

// A value cannot be written in the wire form (a number that is not finite, a
// date or quarter-point value outside the signed 64-bit range). Nothing is
// written when this is thrown.
class WireEncodingError : public DescribedError {
public:
    using DescribedError::DescribedError;
};

} // namespace quillet
