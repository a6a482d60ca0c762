#pragma once

#include <QString>

#include <optional>

namespace quillet {

// The name of the folder, under the user's data folder, that holds the
// snapshot, the media cache and the outbox. A build whose identifier carries a
// suffix after the usual one keeps its files apart from the usual build's.
namespace AppFolder {

// "Plimsy", or "Plimsy-<suffix>" for "com.hallowby.plimsy.<suffix>" (the
// prefix test is case-sensitive; the suffix is kept as it is).
QString name(const std::optional<QString> &bundleID);

// The running build's identifier: QUILLET_BUNDLE_ID when the build defines it,
// otherwise the usual "com.hallowby.plimsy".
std::optional<QString> runningBundleID();

// name() of the running build's identifier.
QString current();

} // namespace AppFolder
} // namespace quillet
