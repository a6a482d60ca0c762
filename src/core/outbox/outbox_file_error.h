#pragma once

#include "core/support/described_error.h"

namespace quillet {

// The outbox could not create, list, write or delete one of its files. Carries
// the file system's own description.
class OutboxFileError : public DescribedError {
public:
    using DescribedError::DescribedError;
};

} // namespace quillet
