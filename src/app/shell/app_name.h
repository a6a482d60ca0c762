#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillet {

class UserDefaults;

// The one-time move of an installation from the app's former name ("Plimsy",
// "Plimsy.AppImage") to its current one ("quillet", "quillet.AppImage") in the
// same folder: the moving copy arranges to be started again from the new
// place and ends; that copy carries the open-at-login entry over.
namespace AppName {

inline constexpr char formerName[] = "Plimsy";
inline constexpr char currentName[] = "quillet";
inline constexpr char wasLoginItemKey[] = "renamedFromPlimsy.wasLoginItem";

// The name a file called by the former name takes ("Plimsy.AppImage" →
// "quillet.AppImage"), or nothing for any other name.
std::optional<QString> renamed(const QString &fileName);

// What the move touches, injectable so it runs in a temporary folder.
struct Environment {
    QString installPath;
    UserDefaults *defaults = nullptr;
    // Whether the open-at-login entry is enabled for the installation at a path.
    std::function<bool(const QString &path)> isLoginItem;
    // Registers the open-at-login entry for a path; false on failure, with a reason.
    std::function<bool(const QString &path, QString *error)> registerLoginItem;
    // Starts a detached program; false on failure, with a reason.
    std::function<bool(const QString &program, const QStringList &arguments, QString *error)> launch;
    qint64 processId = 0;
    // Ends the process at once with the given status (no clean-up runs).
    std::function<void(int status)> exitNow;

    // This process, its installation and the user's autostart folder.
    static Environment current(UserDefaults &defaults);
};

// Moves the installation and ends the process, or does nothing.
void moveToCurrentNameIfNeeded(const Environment &environment);
// Carries the open-at-login entry over after a move; nothing on other launches.
void finishRenameIfNeeded(const Environment &environment);

// The script that waits for process $1 to end and then starts $2.
QString waiterScript();

} // namespace AppName
} // namespace quillet
