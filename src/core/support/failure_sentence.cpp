#include "failure_sentence.h"

#include "described_error.h"

namespace quillet {

namespace {

const QString fallback = QStringLiteral("Something went wrong.");

} // namespace

QString failureSentence(const std::exception &error)
{
    // DescribedError keeps its sentence as text; every other error of ours
    // gives it as UTF-8 in what().
    if (const auto *described = dynamic_cast<const DescribedError *>(&error))
        return described->description().isEmpty() ? fallback : described->description();
    const QString text = QString::fromUtf8(error.what());
    return text.isEmpty() ? fallback : text;
}

QString failureSentence(const std::exception_ptr &failure)
{
    if (!failure)
        return fallback;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return failureSentence(error);
    } catch (...) {
        return fallback;
    }
}

} // namespace quillet
