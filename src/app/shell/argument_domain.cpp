/*
 * Keeps one process-wide map of settings in a function-local static, which install() replaces as a
 * whole and the lookups read.
 */
#include "argument_domain.h"

namespace quillet::ArgumentDomain {

namespace {
QVariantMap &storage()
{
    static QVariantMap map;
    return map;
}
} // namespace

void install(const QVariantMap &arguments)
{
    storage() = arguments;
}

const QVariantMap &values()
{
    return storage();
}

std::optional<QVariant> value(const QString &key)
{
    const auto &map = storage();
    const auto it = map.constFind(key);
    if (it == map.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<bool> boolFromText(const QString &text)
{
    // Trimmed and lowercased first, so " YES " reads as true, while "on" gives nothing, which is
    // not the same as false.
    const QString folded = text.trimmed().toLower();
    if (folded == u"yes" || folded == u"true" || folded == u"1")
        return true;
    if (folded == u"no" || folded == u"false" || folded == u"0")
        return false;
    return std::nullopt;
}

} // namespace quillet::ArgumentDomain
