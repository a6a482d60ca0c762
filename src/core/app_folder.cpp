/*
 * Derives the folder name from the build's bundle identifier, falling back to the plain name.
 */
#include "app_folder.h"

namespace quillet::AppFolder {

namespace {

constexpr QLatin1StringView baseName("Plimsy");
constexpr QLatin1StringView suffixedPrefix("com.hallowby.plimsy.");

} // namespace

QString name(const std::optional<QString> &bundleID)
{
    // The prefix ends in a dot, so the usual identifier itself does not match;
    // "com.hallowby.plimsy.dev" gives "Plimsy-dev".
    if (bundleID && bundleID->startsWith(suffixedPrefix, Qt::CaseSensitive))
        return baseName + u'-' + bundleID->mid(suffixedPrefix.size());
    return baseName;
}

std::optional<QString> runningBundleID()
{
#ifdef QUILLET_BUNDLE_ID
    return QStringLiteral(QUILLET_BUNDLE_ID);
#else
    return QStringLiteral("com.hallowby.plimsy");
#endif
}

QString current()
{
    return name(runningBundleID());
}

} // namespace quillet::AppFolder
