#pragma once

#include "core/model/board_item.h"

#include <QPointF>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace quillet {

// How a board view reports what the user did. Nothing here changes the board:
// the editor stages each report and it comes back as a new board or
// decoration. Every member is callable: `inert()` fills them with no-ops, and a
// default-constructed record is inert too. Called on the main thread only.
struct BoardCallbacks {
    std::function<void(std::optional<QUuid>)> onSelect = [](std::optional<QUuid>) {};
    std::function<void(QUuid)> onDragBegan = [](QUuid) {};
    // Proposed centre (canvas points), pointer location (global points).
    std::function<void(QUuid, QPointF, QPointF)> onDragChanged = [](QUuid, QPointF, QPointF) {};
    std::function<void(QUuid, QPointF, QPointF)> onDragEnded = [](QUuid, QPointF, QPointF) {};
    std::function<void(QUuid, double)> onRotateEnded = [](QUuid, double) {};
    std::function<void(QUuid, double)> onScaleEnded = [](QUuid, double) {};
    std::function<void(QUuid, bool)> onKeep = [](QUuid, bool) {};
    std::function<void(QUuid)> onActivate = [](QUuid) {};
    std::function<void(QUuid)> onReplaceMedia = [](QUuid) {};
    std::function<void(QUuid)> onDelete = [](QUuid) {};
    std::function<void(QUuid)> onCaptionBegin = [](QUuid) {};
    std::function<void(QUuid, QString)> onCaptionCommit = [](QUuid, QString) {};
    std::function<void()> onLocationConnect = [] {};
    std::function<void()> onLocationOpenPrivacy = [] {};
    std::function<void()> onCalendarConnect = [] {};
    std::function<void(BoardItem, int)> onBlockStart = [](BoardItem, int) {};
    std::function<void(BoardItem)> onBlockJoin = [](BoardItem) {};
    std::function<void(BoardItem)> onBlockCoolDown = [](BoardItem) {};
    std::function<void(BoardItem)> onBlockDone = [](BoardItem) {};
    std::function<void(BoardItem)> onBlockRang = [](BoardItem) {};
    std::function<void(QUuid)> onWipeInk = [](QUuid) {};
    std::function<void(QUuid)> onCarouselChoose = [](QUuid) {};

    static BoardCallbacks inert() { return {}; }
};

} // namespace quillet
