#include "app_paths.h"

#include "core/app_folder.h"
#include "core/outbox/durable_file.h"

#include <QDir>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace quillet {

AppPaths AppPaths::standard()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    QStringList spares;
    for (const auto location : {QStandardPaths::GenericCacheLocation, QStandardPaths::RuntimeLocation}) {
        const QString spare = QStandardPaths::writableLocation(location);
        if (!spare.isEmpty())
            spares.append(QDir(spare).filePath(AppFolder::current()));
    }
    return AppPaths{QDir(base).filePath(AppFolder::current()), spares};
}

// The couple id comes from a parsed token (lowercase letters, digits and "-"),
// so it is one plain path segment.
QString AppPaths::boardSnapshot(const QString &coupleId) const
{
    return QDir(root).filePath(QStringLiteral("board-") + coupleId + QStringLiteral(".json"));
}

QString AppPaths::media(const QUuid &mediaId, bool png) const
{
    return QDir(root).filePath(QStringLiteral("media/") + mediaId.toString(QUuid::WithoutBraces).toLower() +
                               (png ? QStringLiteral(".png") : QStringLiteral(".jpg")));
}

QString AppPaths::outbox(const QString &coupleId) const
{
    return QDir(root).filePath(QStringLiteral("outbox/") + coupleId);
}

QStringList AppPaths::heldBatches(const QString &coupleId) const
{
    const QString name = QStringLiteral("held-") + coupleId + QStringLiteral(".json");
    QStringList places{QDir(root).filePath(name)};
    for (const QString &spare : spareRoots)
        places.append(QDir(spare).filePath(name));
    return places;
}

namespace {

// A folder of this user's that others may look into is closed to them; one
// of another user's is left as it is (and its files are not trusted).
void closeToOthers(const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return;
    if ((info.st_mode & 0077) != 0)
        ::chmod(name.constData(), info.st_mode & 0700);
}

} // namespace

void AppPaths::ensureDirectories() const
{
    DurableFile::makeFolder(QDir(root).filePath(QStringLiteral("media")));
    closeToOthers(root);
    closeToOthers(QDir(root).filePath(QStringLiteral("media")));
    for (const QString &spare : spareRoots)
        closeToOthers(spare);
}

void AppPaths::removeLeftovers() const
{
    DurableFile::removeLeftovers(root);
    for (const QString &spare : spareRoots)
        DurableFile::removeLeftovers(spare);
}

} // namespace quillet
