#pragma once

#include <QString>

#include <exception>

namespace quillet {

// The sentence shown to a person for a failure: our error types carry theirs
// (QuilletCoreError, TransportError, OutboxFileError, …); any other exception
// gives its what(); anything else a plain fallback. Never empty.
QString failureSentence(const std::exception &error);
QString failureSentence(const std::exception_ptr &failure);

} // namespace quillet
