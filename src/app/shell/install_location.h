#pragma once

#include <QString>

namespace quillet {

// Where this copy of the app is installed, and whether it may change itself:
// only an installation that owns its files (an AppImage, or a folder the user
// can write to) updates or renames itself; a copy installed by the system's
// package manager is left to it.
struct InstallLocation {
    // The file that is the installation: the AppImage when running from one,
    // else this executable.
    QString path;

    static InstallLocation current();
    bool ownsItsFiles() const { return ownsItsFiles(path); }
    static bool ownsItsFiles(const QString &path);
};

} // namespace quillet
