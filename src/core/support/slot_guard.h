#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace quillet {

namespace detail {
// Logs "<what> failed: <sentence>" under the app category and returns the sentence.
QString reportSlotFailure(const QString &what, const std::exception_ptr &failure) noexcept;
} // namespace detail

// Runs `body` and keeps any exception from leaving it, as nothing may cross a
// Qt slot or event handler: a failure is logged as "<what> failed:
// <sentence>" and its sentence returned; nothing on success.
template <typename Body> std::optional<QString> runGuarded(const QString &what, Body &&body) noexcept
{
    try {
        std::forward<Body>(body)();
        return std::nullopt;
    } catch (...) {
        return detail::reportSlotFailure(what, std::current_exception());
    }
}

namespace detail {

// The guarded slot takes exactly the slot's own parameters, so Qt passes it as
// many of the signal's arguments as the slot wants.
template <typename Slot, typename... Args>
auto guardedWith(QString what, Slot slot, std::function<void(const QString &)> onFailure)
{
    return [what = std::move(what), slot = std::move(slot),
            onFailure = std::move(onFailure)](Args... args) mutable noexcept {
        const auto failure = runGuarded(what, [&] { slot(std::forward<Args>(args)...); });
        if (failure && onFailure)
            runGuarded(what, [&] { onFailure(*failure); });
    };
}
template <typename Slot, typename R, typename C, typename... Args>
auto guardedAs(QString what, Slot slot, std::function<void(const QString &)> onFailure,
               R (C::*)(Args...) const)
{
    return guardedWith<Slot, Args...>(std::move(what), std::move(slot), std::move(onFailure));
}
template <typename Slot, typename R, typename C, typename... Args>
auto guardedAs(QString what, Slot slot, std::function<void(const QString &)> onFailure, R (C::*)(Args...))
{
    return guardedWith<Slot, Args...>(std::move(what), std::move(slot), std::move(onFailure));
}

} // namespace detail

// A slot for QObject::connect that runs the lambda `slot` guarded; `onFailure`,
// when given, receives the failure's sentence (to show it).
//   connect(field, &QLineEdit::returnPressed, this,
//           guardedSlot(QStringLiteral("reading the token"), [this] { use(CoupleToken(text())); },
//                       [this](const QString &sentence) { showError(sentence); }));
template <typename Slot>
auto guardedSlot(QString what, Slot slot, std::function<void(const QString &)> onFailure = {})
{
    return detail::guardedAs(std::move(what), std::move(slot), std::move(onFailure), &Slot::operator());
}

} // namespace quillet
