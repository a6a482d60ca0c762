#include "durable_file.h"

#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::DurableFile {

namespace {

QString describe(const char *what, const QString &path, int error)
{
    return QStringLiteral("%1 %2: %3")
        .arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(error)));
}

std::optional<QString> syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return describe("Cannot open the folder", folder, errno);
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0)
        return describe("Cannot sync the folder", folder, error);
    return std::nullopt;
}

std::optional<QString> writeAll(int fd, const QByteArray &bytes, const QString &path)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return describe("Cannot write", path, errno);
        }
        data += written;
        left -= written;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> write(const QString &path, const QByteArray &bytes)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QString temporary = folder + QStringLiteral("/.") +
                              QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                              QStringLiteral(".tmp");
    const QByteArray temporaryName = QFile::encodeName(temporary);

    const int fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return describe("Cannot create", temporary, errno);
    std::optional<QString> failure = writeAll(fd, bytes, temporary);
    if (!failure && ::fsync(fd) != 0)
        failure = describe("Cannot sync", temporary, errno);
    if (::close(fd) != 0 && !failure)
        failure = describe("Cannot close", temporary, errno);
    if (!failure && ::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0)
        failure = describe("Cannot move into place", path, errno);
    if (failure) {
        ::unlink(temporaryName.constData());
        return failure;
    }
    return syncFolder(folder);
}

std::optional<QString> remove(const QString &path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        return describe("Cannot delete", path, errno);
    }
    return syncFolder(QFileInfo(path).absolutePath());
}

std::optional<QString> rename(const QString &from, const QString &to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return describe("Cannot move", from, errno);
    return syncFolder(QFileInfo(to).absolutePath());
}

} // namespace quillet::DurableFile
