#include "app_paths.h"

#include "core/app_folder.h"

#include <QDir>
#include <QStandardPaths>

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

void AppPaths::ensureDirectories() const
{
    QDir().mkpath(root);
    QDir().mkpath(QDir(root).filePath(QStringLiteral("media")));
}

} // namespace quillet
