/*
 * Carries the kind and status unchanged into the exception it throws.
 */
#include "socket_failure.h"

namespace quillet {

void raiseSocketFailure(SocketFailureKind kind, int status)
{
    throw SocketFailure(kind, status);
}

} // namespace quillet
