#pragma once

#include "app_paths.h"
#include "core/model/board.h"

#include <QString>

#include <optional>

namespace quillet {

// The board snapshot of one couple: the last known state of its board, kept
// so that the board shows at once on the next start, before the room answers.
struct BoardStore {
    QString coupleId;
    AppPaths paths;

    // Writes the board (without tombstones) through a temporary file that is
    // fsynced and renamed into place, so a reader finds the whole previous
    // snapshot or the whole new one. Reports nothing: a failure leaves the
    // previous snapshot as it was. Returns whether the file was written.
    bool save(const Board &board) const;

    // The couple's snapshot; nothing when the file is missing, unreadable or
    // does not decode as a board.
    std::optional<Board> load() const;

    QString filePath() const { return paths.boardSnapshot(coupleId); }

    friend bool operator==(const BoardStore &, const BoardStore &) = default;
};

} // namespace quillet
