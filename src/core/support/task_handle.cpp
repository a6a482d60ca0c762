/*
 * Logs a task's unread error as a warning, but stays silent for cancellations.
 */
#include "task_handle.h"

#include "failure_sentence.h"
#include "logging.h"

namespace quillet::detail {

void reportUnobservedFailure(const std::exception_ptr &error)
{
    // The catch-all matters: the caller is a destructor, which must not throw.
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return; // asked for, not a failure
    } catch (...) {
    }
    qCWarning(lcApp).noquote()
        << QStringLiteral("a task nobody awaited failed: %1").arg(failureSentence(error));
}

} // namespace quillet::detail
