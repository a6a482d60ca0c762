#pragma once

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

namespace quillet {

// The one owner, in this process, of each file or folder a kind of keeper
// writes: whoever needs the keeper of a path takes the one alive, found by the
// path cleaned and made absolute, so two keepers of one file never write it
// past each other. Owners live as long as their users hold them; a path whose
// owner is gone gets a new one. Safe from any thread. Declare one per kind of
// owner, as a function-local static: it is the process's.
template <class Owner> class FileOwners {
public:
    // The path as owners are found by.
    static QString keyOf(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

    // The owner of `path` alive now, if any.
    std::shared_ptr<Owner> find(const QString &path)
    {
        std::lock_guard lock(m_mutex);
        return m_owners.value(keyOf(path)).lock();
    }

    // The owner of `path`: the one alive, else `made` (by make(), called with
    // no lock held only when none is alive), which becomes the path's owner.
    template <class Make> std::shared_ptr<Owner> ownerOf(const QString &path, Make &&make)
    {
        if (std::shared_ptr<Owner> alive = find(path))
            return alive;
        return adopt(path, make());
    }

    // Makes `owner` the owner of `path`, unless one is alive already: that
    // one is returned then, and `owner` is left to its caller to drop.
    std::shared_ptr<Owner> adopt(const QString &path, std::shared_ptr<Owner> owner)
    {
        std::lock_guard lock(m_mutex);
        std::weak_ptr<Owner> &known = m_owners[keyOf(path)];
        if (std::shared_ptr<Owner> alive = known.lock())
            return alive;
        known = owner;
        // The paths a process writes are few (a couple's files): entries of
        // owners gone are not worth pruning.
        return owner;
    }

private:
    std::mutex m_mutex;
    QHash<QString, std::weak_ptr<Owner>> m_owners;
};

} // namespace quillet
