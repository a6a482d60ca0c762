#include "presence_faces.h"

#include "widgets/items/block_card_view.h"
#include "widgets/items/countdown_view.h"
#include "widgets/items/day_page_view.h"
#include "widgets/items/disk_view.h"
#include "widgets/items/timezones_view.h"
#include "widgets/support/board_image_store.h"
#include "widgets/thread/red_thread.h"

#include "core/support/task_handle.h"

namespace quillet {
namespace {

// The board's image store as the record reads it.
class StoreArtwork final : public ArtworkLookup {
public:
    explicit StoreArtwork(BoardImageStore &store) : m_store(&store) {}
    std::optional<QImage> artwork(const QUrl &url) const override
    {
        return m_store ? m_store->imageForArtwork(url) : std::nullopt;
    }
    void loadArtwork(const QUrl &url) override
    {
        if (!m_store)
            return;
        // The store keeps what it loads for every record that shows the
        // cover, so the load runs on even if this face goes first.
        QPointer<BoardImageStore> store = m_store;
        m_load = spawn([store, url](CancellationToken) -> QCoro::Task<> {
            if (store)
                co_await store->loadArtwork(url);
        });
    }

private:
    QPointer<BoardImageStore> m_store;
    std::optional<TaskHandle<void>> m_load;
};

// A record face that owns its view of the store.
class RecordFace final : public ItemFace {
public:
    RecordFace(DiskView::Inputs inputs, BoardImageStore &store)
        : m_artwork(store), m_view(std::move(inputs), &m_artwork)
    {
    }
    void paint(QPainter &painter, QSizeF size, const PaintContext &context) const override
    {
        m_view.paint(painter, size, context);
    }
    std::optional<Date> nextChange(const PaintContext &context) const override
    {
        return m_view.nextChange(context);
    }

private:
    StoreArtwork m_artwork;
    DiskView m_view;
};

} // namespace

FacePresence facePresence(const BoardPresence &presence)
{
    FacePresence faces;
    for (auto it = presence.here.begin(); it != presence.here.end(); ++it)
        faces.here.emplace(it.key(), it.value());
    for (auto it = presence.calendar.begin(); it != presence.calendar.end(); ++it)
        faces.calendar.emplace(it.key(), it.value());
    for (auto it = presence.calendarStatus.begin(); it != presence.calendarStatus.end(); ++it)
        faces.calendarStatus.emplace(it.key(), it.value());
    faces.calendarUnavailable = presence.calendarUnavailable;
    for (PartnerID slot : presence.paired)
        faces.paired.insert(slot);
    for (PartnerID slot : presence.online)
        faces.online.insert(slot);
    for (auto it = presence.names.begin(); it != presence.names.end(); ++it)
        faces.names.emplace(it.key(), it.value());
    faces.me = presence.me;
    faces.locationSharing = presence.locationSharing;
    return faces;
}

std::unique_ptr<ItemFace> presenceItemFace(const FaceRequest &request)
{
    const BoardItem &item = request.item;
    const bool editable = isEditable(request.mode);
    const auto &value = item.payload.value;
    if (const auto *countdown = std::get_if<CountdownPayload>(&value))
        return std::make_unique<CountdownView>(*countdown, item.id);
    if (const auto *card = std::get_if<PomodoroPayload>(&value)) {
        const BoardCallbacks &callbacks = request.callbacks;
        BlockCardView::Callbacks own;
        own.onStart = [f = callbacks.onBlockStart, item](qint64 minutes) { f(item, int(minutes)); };
        own.onJoin = [f = callbacks.onBlockJoin, item] { f(item); };
        own.onCoolDown = [f = callbacks.onBlockCoolDown, item] { f(item); };
        own.onDone = [f = callbacks.onBlockDone, item] { f(item); };
        own.onRang = [f = callbacks.onBlockRang, item] { f(item); };
        return std::make_unique<BlockCardView>(*card, facePresence(request.presence), editable, own);
    }
    if (std::get_if<CalendarPayload>(&value))
        return std::make_unique<DayPageView>(facePresence(request.presence), editable,
                                             request.callbacks.onCalendarConnect);
    if (const auto *clocks = std::get_if<TimezonesPayload>(&value)) {
        TimezonesView::Callbacks own{request.callbacks.onLocationConnect,
                                     request.callbacks.onLocationOpenPrivacy};
        return std::make_unique<TimezonesView>(*clocks, facePresence(request.presence), editable, own);
    }
    if (const auto *slot = std::get_if<NowPlayingSlotPayload>(&value)) {
        const BoardPresence &presence = request.presence;
        DiskView::Inputs inputs;
        if (presence.nowPlaying.contains(slot->slot))
            inputs.nowPlaying = presence.nowPlaying.value(slot->slot);
        inputs.partnerName = presence.name(slot->slot);
        inputs.isOnline = presence.isOnline(slot->slot);
        inputs.isPaired = presence.isPaired(slot->slot);
        inputs.isMine = presence.me == slot->slot;
        return std::make_unique<RecordFace>(std::move(inputs), request.environment.imageStore());
    }
    return nullptr;
}

std::unique_ptr<ItemFace> redThreadFace(Date tiedAt)
{
    return std::make_unique<RedThreadFace>(tiedAt);
}

} // namespace quillet
