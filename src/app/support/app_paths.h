#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>

namespace quillet {

// Where the application keeps its files: one folder of its own under the
// user's data folder, holding the board snapshot of each couple, the "media"
// cache and the "outbox" of each couple.
struct AppPaths {
    QString root;
    // Other folders of this application's own where a small file may be
    // kept when the root takes no writes (a cache, the runtime folder).
    QStringList spareRoots = {};

    // $XDG_DATA_HOME (or the temporary folder when there is none) followed by
    // the application folder's name; the spare roots are the same name in the
    // cache folder and the runtime folder. Computed on every call.
    static AppPaths standard();

    // root/board-<couple id>.json
    QString boardSnapshot(const QString &coupleId) const;
    // root/media/<lowercase id>.png or .jpg
    QString media(const QUuid &mediaId, bool png) const;
    // root/outbox/<couple id>: the same folder the sync client opens.
    QString outbox(const QString &coupleId) const;
    // held-<couple id>.json in the root, then in each spare root: the places
    // tried, in order, for the batches no outbox would take yet.
    QStringList heldBatches(const QString &coupleId) const;

    // Creates the root and its "media" folder, both this user's alone (0700,
    // also when an earlier version left them open to others), and closes the
    // spare roots the same way; failures are left for the following write
    // to meet.
    void ensureDirectories() const;
    // Removes the temporary files that board and held-batch writes cut short
    // left in the root and the spare roots. Before anything writes there.
    void removeLeftovers() const;

    friend bool operator==(const AppPaths &, const AppPaths &) = default;
};

} // namespace quillet
