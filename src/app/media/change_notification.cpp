/*
 * Turns a batch of board items into the text and picture of one notification. The title depends on
 * the batch size alone, and the body on the first item, while the picture may come from a later
 * item. The live board is needed just for doodles, whose sentence names the kind of item they were
 * drawn on.
 */
#include "change_notification.h"

#include "media_store.h"

namespace quillet {

QString ChangeNotification::titleFor(const QString &partnerName, size_t itemCount)
{
    // A single item gets its own wording, so the count is spelled out for other sizes: 3 items
    // from Ana give "Ana sent 3 things".
    if (itemCount == 1)
        return partnerName + QStringLiteral(" pinned something up");
    return partnerName + QStringLiteral(" sent ") + QString::number(itemCount) + QStringLiteral(" things");
}

namespace {

QString doodleSentence(const BoardItem &doodle, const Board &live)
{
    // A doodle drawn on no item, or on one the live board no longer holds, is described as drawn
    // on the window.
    const auto on = doodle.drawnOn();
    const BoardItem *under = on ? live.item(*on) : nullptr;
    if (!under)
        return QStringLiteral("drew on the window");
    switch (under->kind()) {
    case ItemKind::note:
        return QStringLiteral("drew on a note");
    case ItemKind::photo:
        return QStringLiteral("drew on a photo");
    case ItemKind::sticker:
        return QStringLiteral("drew on a sticker");
    default:
        return QStringLiteral("drew on the board");
    }
}

} // namespace

QString ChangeNotification::summary(const std::vector<BoardItem> &items, const Board &live)
{
    if (items.empty())
        return {};
    const BoardItem &first = items.front();
    const Payload &payload = first.payload;
    switch (first.kind()) {
    case ItemKind::note: {
        // Trimming first makes a note of only spaces or line breaks count as empty, so the body is
        // not blank.
        const QString text = payload.note()->pm.plainText().trimmed();
        return text.isEmpty() ? QStringLiteral("a note") : text;
    }
    case ItemKind::photo:
        return payload.photo()->caption.isEmpty() ? QStringLiteral("a photo") : payload.photo()->caption;
    case ItemKind::countdown:
        return payload.countdown()->label;
    case ItemKind::nowPlayingSlot:
        return QStringLiteral("moved a record");
    case ItemKind::location:
        return QStringLiteral("put up our windows");
    case ItemKind::timezones:
        return QStringLiteral("put up the clocks");
    case ItemKind::pomodoro:
        return QStringLiteral("put up the block card");
    case ItemKind::sticker:
        return QStringLiteral("stuck a sticker on the window");
    case ItemKind::doodle:
        return doodleSentence(first, live);
    case ItemKind::carousel: {
        const size_t count = payload.carousel()->photos.size();
        // One photo has nothing to rotate to, so it reads like a plain photo.
        if (count == 1)
            return QStringLiteral("a photo");
        return QString::number(count) + QStringLiteral(" photos, a new one every hour");
    }
    case ItemKind::calendar:
        return QStringLiteral("put up the day page");
    }
    return {};
}

ChangeNotification ChangeNotification::about(const std::vector<BoardItem> &items, const QString &partnerName,
                                             const Board &live, const AppPaths &paths)
{
    ChangeNotification notification{titleFor(partnerName, items.size()), summary(items, live), std::nullopt};
    for (const BoardItem &item : items) {
        const auto ids = item.payload.mediaIds();
        if (ids.empty())
            continue;
        // The first item with a media id ends the search even when its file is not cached;
        // imagePath then stays empty and later pictures are not tried.
        notification.imagePath = MediaStore::cachedFile(paths, ids.front());
        break;
    }
    return notification;
}

} // namespace quillet
