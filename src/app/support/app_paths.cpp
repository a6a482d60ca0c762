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
    return AppPaths{QDir(base).filePath(AppFolder::current())};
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

void AppPaths::ensureDirectories() const
{
    QDir().mkpath(root);
    QDir().mkpath(QDir(root).filePath(QStringLiteral("media")));
}

} // namespace quillet
