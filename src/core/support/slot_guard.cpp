#include "slot_guard.h"

#include "failure_sentence.h"
#include "logging.h"

namespace quillet::detail {

QString reportSlotFailure(const QString &what, const std::exception_ptr &failure) noexcept
{
    try {
        const QString sentence = failureSentence(failure);
        qCCritical(lcApp).noquote() << QStringLiteral("%1 failed: %2").arg(what, sentence);
        return sentence;
    } catch (...) {
        return QString(); // out of memory while reporting: nothing more to do
    }
}

} // namespace quillet::detail
