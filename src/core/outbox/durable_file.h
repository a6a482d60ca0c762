#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace quillet::DurableFile {

// Blocking file work that survives a crash or power loss at any point: run it
// off the event loop. Each returns nothing on success, or the failure's
// description.

// Writes `bytes` to a hidden temporary file in the same folder, flushes and
// fsyncs it, renames it over `path` (POSIX rename replaces in one step), then
// fsyncs the folder so the new name is on disk. On failure the temporary file
// is removed and `path` is untouched. `role` names what is written ("outbox",
// "board", "held") for the step hook.
std::optional<QString> write(const QString &path, const QByteArray &bytes, const QString &role = {});

// The same, but never in place of an existing file: when something has that
// name already, nothing is changed (`taken`) and the temporary file goes.
struct NewFile {
    bool written = false;
    bool taken = false;             // `path` exists: untouched
    std::optional<QString> failure; // any other reason it was not written
};
NewFile writeNew(const QString &path, const QByteArray &bytes, const QString &role = {});

// The steps of a write, for tests that stop a process between two of them.
enum class Step {
    beforeTemporary,  // nothing touched yet
    temporaryWritten, // the hidden file holds the bytes, not yet synced
    temporarySynced,  // synced, not yet renamed
    renamed,          // in place under its name
};
// "<role>:<step>", e.g. "outbox:temporary-synced".
QString stepName(const QString &role, Step step);
// Runs on the writing thread at every step of every write. A test installs one
// to hold or end the process at a chosen point; none is installed otherwise.
// Where no hook is installed, a process started with QUILLET_STOP_AT set to a
// step's name ends itself there with SIGKILL, as a crash would, so the same
// points can be met through the real executable.
using StepHook = std::function<void(const QString &role, Step step)>;
void setStepHook(StepHook hook);
inline constexpr const char *stopAtVariable = "QUILLET_STOP_AT";

// Removes `path` if it exists and fsyncs the folder.
std::optional<QString> remove(const QString &path);

// Renames `from` to `to` only if nothing has that name yet, in one step, and
// fsyncs the folder.
struct RenameOutcome {
    bool renamed = false;
    bool targetExists = false;      // nothing was changed
    std::optional<QString> failure; // any other reason it did not happen
};
RenameOutcome renameWithoutReplacing(const QString &from, const QString &to);

// Moves a damaged or foreign file out of the way, beside itself, under a name
// no earlier copy has: "<path>.rejected", else "<path>.<n>.rejected" (n from
// 1). Never replaces anything. The new path, or nothing when it could not be
// moved (it is then left where it is).
std::optional<QString> setAside(const QString &path);
// Keeps `bytes` beside `path` under the first such name nobody has yet,
// written as durably as write() does. Never replaces anything. The new path,
// or nothing when it could not be written.
std::optional<QString> keepAside(const QString &path, const QByteArray &bytes);

// Whether a file name is one of write()'s temporary files: "." + an
// upper-case UUID + ".tmp".
bool isTemporaryName(const QString &name);
// Removes the temporary files that writes cut short (a crash, a full disk)
// left directly in `folder`; nothing else ever reads or finishes them. Run it
// before anything writes there. How many went.
int removeLeftovers(const QString &folder);

// Reads a whole file only when it is a regular one (a symbolic link to a
// regular file is fine), without ever blocking on what is there: a FIFO, a
// socket, a device or a folder is never opened for reading.
struct RegularRead {
    enum class Status {
        read,       // `bytes` holds the whole file
        missing,    // nothing by that name
        notRegular, // a FIFO, socket, device, folder or dangling link
        tooLarge,   // more than the limit: not read
        foreign,    // another user's file (readOwnRegular): not read
        failed      // it could not be opened or read (`failure` says why)
    };
    Status status = Status::missing;
    QByteArray bytes;
    QString failure;
};
RegularRead readRegular(const QString &path, qint64 maxBytes);
// The same for a file that only this user may have put there: a symbolic
// link is not followed (notRegular), and a file another user owns is not
// read (foreign).
RegularRead readOwnRegular(const QString &path, qint64 maxBytes);

// Creates `path` with every missing parent folder and fsyncs the parent of each
// folder it created, so the new folders are on disk before anything is written
// into them. An existing folder is fine. Folders it creates are this user's
// alone (0700): they hold private boards.
std::optional<QString> makeFolder(const QString &path);

} // namespace quillet::DurableFile
