/*
 * Keeps files whole across a crash: bytes go to a hidden temporary file, which is fsynced and
 * renamed, and the folder is fsynced after the rename. Replacing and non-replacing writes share
 * that path, and the set-aside functions use the non-replacing rename to find a free name. The
 * readers check a name before opening it, then check the open descriptor again. Failures come back
 * as text built from errno, and a mutex guards the step hook that the writing threads share.
 * Leftovers are recognised by name alone, so clearing them during a write would delete that
 * write's temporary file.
 */
#include "durable_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <cstdio> // renameat2, RENAME_NOREPLACE
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::DurableFile {

namespace {

QString describe(const char *what, const QString &path, int error)
{
    // The three values go in with one arg() call, so a "%1" or "%3" inside a path stays as it is.
    return QStringLiteral("%1 %2: %3")
        .arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(error)));
}

std::optional<QString> syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return describe("Cannot open the folder", folder, errno);
    const int result = ::fsync(fd);
    // Saved before close(), which may set errno itself.
    const int error = errno;
    ::close(fd);
    if (result != 0)
        return describe("Cannot sync the folder", folder, error);
    return std::nullopt;
}

// Loops because write() may take fewer bytes than asked: of 10 bytes it may take 4, and the next
// round starts at offset 4 with 6 left. Gives nothing once all bytes are handed over; syncing is
// left to the caller.
std::optional<QString> writeAll(int fd, const QByteArray &bytes, const QString &path)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            // A signal came before any byte was written, so the same range is tried again.
            if (errno == EINTR)
                continue;
            return describe("Cannot write", path, errno);
        }
        data += written;
        left -= written;
    }
    return std::nullopt;
}

// Guards installedHook, which is set on one thread and read on whichever thread is writing.
std::mutex hookMutex;
StepHook installedHook;

void reach(const QString &role, Step step)
{
    StepHook hook;
    {
        // Only the copy is made under the lock. The hook itself runs unlocked, so one that holds
        // its thread for long blocks neither setStepHook() nor other writers.
        std::lock_guard lock(hookMutex);
        hook = installedHook;
    }
    if (hook) {
        // An installed hook takes the place of the environment variable, which is then not
        // consulted.
        hook(role, step);
        return;
    }
    // Read once: the variable is set before the process starts, or never.
    static const QString stopAt = qEnvironmentVariable(stopAtVariable);
    // SIGKILL cannot be caught, so no destructor or exit handler tidies up and the folder stays as
    // a crash would leave it.
    if (!stopAt.isEmpty() && stopAt == stepName(role, step))
        ::kill(::getpid(), SIGKILL);
}

} // namespace

QString stepName(const QString &role, Step step)
{
    // In the order of Step.
    static const char *const names[] = {"before-temporary", "temporary-written", "temporary-synced",
                                        "renamed"};
    // The step's number is the index into the array, so a new Step needs its name at the same
    // position.
    return role + QLatin1Char(':') + QLatin1String(names[static_cast<int>(step)]);
}

void setStepHook(StepHook hook)
{
    std::lock_guard lock(hookMutex);
    installedHook = std::move(hook);
}

namespace {

// write() and writeNew(): the last step replaces what has the name, or not.
NewFile writeFile(const QString &path, const QByteArray &bytes, const QString &role, bool replace)
{
    const QString folder = QFileInfo(path).absolutePath();
    // In the target's own folder, because a rename cannot cross file systems. The dot, the
    // upper-case UUID and ".tmp" are what isTemporaryName() matches; a change here must be made
    // there too.
    const QString temporary = folder + QStringLiteral("/.") +
                              QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                              QStringLiteral(".tmp");
    const QByteArray temporaryName = QFile::encodeName(temporary);

    reach(role, Step::beforeTemporary);
    // O_EXCL refuses a name that already exists instead of writing into it, and 0600 keeps the
    // contents to this user from the start.
    const int fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return {false, false, describe("Cannot create", temporary, errno)};
    std::optional<QString> failure = writeAll(fd, bytes, temporary);
    if (!failure)
        reach(role, Step::temporaryWritten);
    // Must come before the rename: otherwise a crash could leave the final name pointing at
    // contents that never reached the disk.
    if (!failure && ::fsync(fd) != 0)
        failure = describe("Cannot sync", temporary, errno);
    // The descriptor is closed even after an earlier failure, and that first failure is the one
    // kept.
    if (::close(fd) != 0 && !failure)
        failure = describe("Cannot close", temporary, errno);
    if (!failure)
        reach(role, Step::temporarySynced);
    if (failure) {
        ::unlink(temporaryName.constData());
        return {false, false, failure};
    }
    if (replace) {
        if (::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
            failure = describe("Cannot move into place", path, errno);
            ::unlink(temporaryName.constData());
            return {false, false, failure};
        }
        // The rename changes the folder, not the file, so the folder needs an fsync of its own.
        failure = syncFolder(folder);
    } else {
        const RenameOutcome moved = renameWithoutReplacing(temporary, path);
        // A name already in use comes back as `taken` without failure text; other errors carry the
        // text.
        if (!moved.renamed) {
            ::unlink(temporaryName.constData());
            return {false, moved.targetExists, moved.failure};
        }
        failure = moved.failure; // the folder's sync
    }
    if (failure)
        return {false, false, failure};
    reach(role, Step::renamed);
    return {true, false, std::nullopt};
}

} // namespace

std::optional<QString> write(const QString &path, const QByteArray &bytes, const QString &role)
{
    // With replacement allowed `taken` is never set, so the failure text alone tells the outcome.
    return writeFile(path, bytes, role, true).failure;
}

NewFile writeNew(const QString &path, const QByteArray &bytes, const QString &role)
{
    return writeFile(path, bytes, role, false);
}

std::optional<QString> remove(const QString &path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0) {
        // Already gone counts as success, so a removal can be repeated after a crash.
        if (errno == ENOENT)
            return std::nullopt;
        return describe("Cannot delete", path, errno);
    }
    return syncFolder(QFileInfo(path).absolutePath());
}

RenameOutcome renameWithoutReplacing(const QString &from, const QString &to)
{
    const QByteArray fromName = QFile::encodeName(from);
    const QByteArray toName = QFile::encodeName(to);
    int result = ::renameat2(AT_FDCWD, fromName.constData(), AT_FDCWD, toName.constData(), RENAME_NOREPLACE);
    // Only these two errors mean the call or its flag is not supported. Others, EEXIST among them,
    // are real answers and go on to the checks below.
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: a hard link refuses an existing name
        // just as well, and the old name then goes.
        result = ::link(fromName.constData(), toName.constData());
        // After link() the file has both names; removing the old one completes the move.
        if (result == 0 && ::unlink(fromName.constData()) != 0)
            return {false, false, describe("Cannot remove", from, errno)};
    }
    if (result != 0) {
        // Reached from either call, since renameat2() and link() both report an existing target as
        // EEXIST.
        if (errno == EEXIST)
            return {false, true, std::nullopt};
        return {false, false, describe("Cannot move", from, errno)};
    }
    // `renamed` stays true beside the failure, so a caller can tell a move that was not synced
    // from one that did not happen.
    if (auto failure = syncFolder(QFileInfo(to).absolutePath()))
        return {true, false, failure};
    return {true, false, std::nullopt};
}

std::optional<QString> setAside(const QString &path)
{
    // For "a.json" the names tried are "a.json.rejected", "a.json.1.rejected" and so on up to
    // "a.json.999.rejected".
    for (int copy = 0; copy < 1000; ++copy) {
        const QString target = copy == 0 ? path + QStringLiteral(".rejected")
                                         : QStringLiteral("%1.%2.rejected").arg(path).arg(copy);
        const RenameOutcome outcome = renameWithoutReplacing(path, target);
        if (outcome.renamed)
            return target;
        // Only a name in use is worth another try; a different error ends the search.
        if (!outcome.targetExists)
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> keepAside(const QString &path, const QByteArray &bytes)
{
    // Written whole under a name of its own first, then given the first free
    // ".rejected" name in one step: a reader never meets half of it.
    const QString folder = QFileInfo(path).absolutePath();
    // Has the form of a temporary name, so a copy stranded by a crash is cleared by
    // removeLeftovers().
    const QString staging = folder + QStringLiteral("/.") +
                            QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                            QStringLiteral(".tmp");
    if (write(staging, bytes))
        return std::nullopt;
    for (int copy = 0; copy < 1000; ++copy) {
        const QString target = copy == 0 ? path + QStringLiteral(".rejected")
                                         : QStringLiteral("%1.%2.rejected").arg(path).arg(copy);
        const RenameOutcome outcome = renameWithoutReplacing(staging, target);
        if (outcome.renamed)
            return target;
        if (!outcome.targetExists)
            break;
    }
    // Reached when the rename failed or all 1000 names were in use; the staged copy has no further
    // purpose.
    remove(staging);
    return std::nullopt;
}

bool isTemporaryName(const QString &name)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\.[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.tmp$"));
    return pattern.match(name).hasMatch();
}

int removeLeftovers(const QString &folder)
{
    int removed = 0;
    const QDir dir(folder);
    const QStringList hidden = dir.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : hidden) {
        // remove() gives nothing on success, hence the negation. A file that cannot be deleted is
        // passed over and not counted.
        if (isTemporaryName(name) && !remove(dir.filePath(name)))
            ++removed;
    }
    return removed;
}

namespace {

// Takes over `fd` and closes it on every return. The checks use the descriptor because the name
// may have come to mean another file since the caller looked at it.
RegularRead readOpened(int fd, const QString &path, qint64 maxBytes, bool ownOnly)
{
    using Status = RegularRead::Status;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {Status::notRegular, {}, {}};
    }
    if (ownOnly && info.st_uid != ::geteuid()) {
        ::close(fd);
        return {Status::foreign, {}, {}};
    }
    RegularRead result{Status::read, {}, {}};
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result = {Status::failed, {}, describe("Cannot read", path, errno)};
            break;
        }
        if (got == 0)
            break;
        // Checked again while reading, since the file may have grown after its size was looked at.
        // With a limit of 262144, four full buffers are accepted and one byte more gives tooLarge.
        if (result.bytes.size() + got > maxBytes) {
            // Replacing the whole result also drops the bytes gathered so far, so a partial file
            // is never handed out.
            result = {Status::tooLarge, {}, {}};
            break;
        }
        result.bytes.append(buffer, got);
    }
    ::close(fd);
    return result;
}

} // namespace

RegularRead readOwnRegular(const QString &path, qint64 maxBytes)
{
    using Status = RegularRead::Status;
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // lstat() describes a link itself, not its target, so a link fails the regular-file check
    // below.
    if (::lstat(name.constData(), &info) != 0) {
        if (errno == ENOENT)
            return {Status::missing, {}, {}};
        return {Status::failed, {}, describe("Cannot look at", path, errno)};
    }
    if (!S_ISREG(info.st_mode))
        return {Status::notRegular, {}, {}};
    if (info.st_uid != ::geteuid())
        return {Status::foreign, {}, {}};
    if (info.st_size > maxBytes)
        return {Status::tooLarge, {}, {}};
    // O_NOFOLLOW: a link put there in between is refused, not followed; the
    // descriptor's owner and kind are checked again.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return {Status::missing, {}, {}};
        // O_NOFOLLOW reports a link in the last part of the path as ELOOP.
        if (errno == ELOOP)
            return {Status::notRegular, {}, {}};
        return {Status::failed, {}, describe("Cannot open", path, errno)};
    }
    return readOpened(fd, path, maxBytes, true);
}

RegularRead readRegular(const QString &path, qint64 maxBytes)
{
    using Status = RegularRead::Status;
    const QByteArray name = QFile::encodeName(path);
    // Looked at before it is opened: opening a FIFO for reading waits for a
    // writer, and opening a device can do things of its own.
    struct stat info {};
    // stat() follows links, so the kind and size checked are those of the target.
    if (::stat(name.constData(), &info) != 0) {
        if (errno == ENOENT)
            return {Status::missing, {}, {}};
        return {Status::failed, {}, describe("Cannot look at", path, errno)};
    }
    if (!S_ISREG(info.st_mode))
        return {Status::notRegular, {}, {}};
    if (info.st_size > maxBytes)
        return {Status::tooLarge, {}, {}};
    // Should something else take the name in between, the open still returns
    // at once, and the descriptor is checked again.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return {Status::missing, {}, {}};
        return {Status::failed, {}, describe("Cannot open", path, errno)};
    }
    return readOpened(fd, path, maxBytes, false);
}

std::optional<QString> makeFolder(const QString &path)
{
    // The missing levels, outermost first.
    QStringList missing;
    // Climbs until a level exists. If only "/a" exists, "/a/b/c" gives the list "/a/b", "/a/b/c".
    for (QFileInfo level(QFileInfo(path).absoluteFilePath()); !level.exists();
         level = QFileInfo(level.absolutePath())) {
        missing.prepend(level.absoluteFilePath());
        // The root is its own parent, so without this stop the climb would not end.
        if (level.isRoot())
            break;
    }
    for (const QString &folder : missing) {
        // EEXIST is accepted because another process may have made the folder meanwhile; the check
        // after the loop catches a name that is not a folder.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return describe("Cannot create the folder", folder, errno);
        // Each new name is synced into its parent before the next level is made inside it.
        if (auto failure = syncFolder(QFileInfo(folder).absolutePath()))
            return failure;
    }
    if (!QFileInfo(path).isDir())
        return describe("Cannot create the folder", path, ENOTDIR);
    return std::nullopt;
}

} // namespace quillet::DurableFile
