#pragma once

#include "core/support/described_error.h"

#include <QString>

namespace quillet {

// Opening the app at login: an XDG autostart entry in the user's config
// folder that starts this installation.
class LoginItem {
public:
    enum class Status { enabled, notRegistered };

    // `launchPath`: the file that starts this installation; `folder`: where
    // autostart entries live (the user's "autostart" config folder by default).
    explicit LoginItem(QString launchPath = currentLaunchPath(), QString folder = defaultFolder());

    // The AppImage when running from one, else this executable.
    static QString currentLaunchPath();
    static QString defaultFolder();

    QString entryPath() const;
    // Enabled when the entry exists, is not hidden and starts this installation
    // (an entry left by a moved or renamed copy does not count).
    Status status() const;
    // Writes the entry (atomically); throws LoginItemError when it cannot.
    void registerItem() const;

private:
    QString m_launchPath;
    QString m_folder;
};

class LoginItemError : public DescribedError {
public:
    using DescribedError::DescribedError;
};

} // namespace quillet
