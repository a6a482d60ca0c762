#include "install_location.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <array>

namespace quillet {

InstallLocation InstallLocation::current()
{
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    return InstallLocation{appImage.isEmpty() ? QCoreApplication::applicationFilePath() : appImage};
}

bool InstallLocation::ownsItsFiles(const QString &path)
{
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile())
        return false;
    const QString canonical = file.canonicalFilePath();
    // Folders that package managers (dpkg, snap, flatpak, nix) own, and the
    // read-only mount an AppImage runs from. Root can write to all of them,
    // so writability alone does not tell.
    static const std::array<QString, 10> managed = {
        QStringLiteral("/usr/"),   QStringLiteral("/bin/"),
        QStringLiteral("/sbin/"),  QStringLiteral("/lib/"),
        QStringLiteral("/lib64/"), QStringLiteral("/opt/"),
        QStringLiteral("/snap/"),  QStringLiteral("/var/lib/flatpak/"),
        QStringLiteral("/nix/"),   QStringLiteral("/tmp/.mount_")};
    for (const QString &prefix : managed) {
        if (canonical.startsWith(prefix))
            return false;
    }
    return file.isWritable() && QFileInfo(file.absolutePath()).isWritable();
}

} // namespace quillet
