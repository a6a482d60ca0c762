#pragma once

#include "app/support/app_paths.h"
#include "core/model/board.h"
#include "core/model/board_item.h"

#include <QString>

#include <optional>
#include <vector>

namespace quillet {

struct BoardPresence;

// What the person is told when the other person's batch puts items on the
// board: who and how much in the title, the first item in the body, and the
// first picture of the batch when this computer has it cached.
struct ChangeNotification {
    QString title;
    QString body;
    std::optional<QString> imagePath; // a file in the media cache

    // `items`: the batch's applied upserts, in order (not empty); `live`: the
    // live board as it is now, for what a doodle is drawn on.
    static ChangeNotification about(const std::vector<BoardItem> &items, const QString &partnerName,
                                    const Board &live, const AppPaths &paths);
    static QString titleFor(const QString &partnerName, size_t itemCount);
    // The body sentence: only the first item decides; none gives "".
    static QString summary(const std::vector<BoardItem> &items, const Board &live);

    friend bool operator==(const ChangeNotification &, const ChangeNotification &) = default;
};

} // namespace quillet
