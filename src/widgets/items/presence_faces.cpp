/*
 * Builds the faces of items that depend on who is present: countdowns, block cards, day pages,
 * records and time zone clocks. presenceItemFace() picks the view by payload type, and for all but
 * the clocks first asks a shared memory for the view already on screen. A view found there gets
 * the new values; otherwise one is made and kept. The board receives a thin SharedFace that
 * forwards to the view and shares ownership of it, and that share count is how the memory tells
 * whether a view is still in use.
 */
#include "presence_faces.h"

#include "core/support/task_handle.h"
#include "widgets/items/block_card_view.h"
#include "widgets/items/countdown_view.h"
#include "widgets/items/day_page_view.h"
#include "widgets/items/disk_view.h"
#include "widgets/items/timezones_view.h"
#include "widgets/support/board_image_store.h"
#include "widgets/thread/red_thread.h"

#include <QPointer>

#include <map>
#include <tuple>

namespace quillet {
namespace {

// The board's image store as the record reads it.
class StoreArtwork final : public ArtworkLookup {
public:
    explicit StoreArtwork(BoardImageStore &store) : m_store(&store) {}
    BoardImageStore *store() const { return m_store; }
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
        // The guarded pointer is captured, not this object, so the task can find the store gone
        // when it starts and then does nothing.
        m_load = spawn([store, url](CancellationToken) -> QCoro::Task<> {
            if (store)
                co_await store->loadArtwork(url);
        });
    }

private:
    QPointer<BoardImageStore> m_store;
    std::optional<TaskHandle<void>> m_load;
};

// A record with the store view it reads covers through.
struct Record {
    // The view keeps the address of artwork, so artwork is declared first: it is built before the
    // view and destroyed after it. For the same reason a Record has to stay where it was made,
    // which holding it by shared pointer ensures.
    Record(DiskView::Inputs inputs, BoardImageStore &store)
        : artwork(store), view(std::move(inputs), &artwork)
    {
    }
    StoreArtwork artwork;
    DiskView view;
};

// Lets SharedFace treat a Record, which wraps its view, like the types that are views themselves.
// Overload resolution prefers this plain function to the template below.
DiskView &viewOf(Record &record)
{
    return record.view;
}
template <typename View> View &viewOf(View &view)
{
    return view;
}

// The face the board's layer holds: a handle on a view that may outlive it.
template <typename Held> class SharedFace final : public ItemFace {
public:
    // Holding the pointer is what marks the view as in use; when the last face of a view goes,
    // only the memory's own share is left.
    explicit SharedFace(std::shared_ptr<Held> held) : m_held(std::move(held)) {}
    void paint(QPainter &painter, QSizeF size, const PaintContext &context) const override
    {
        viewOf(*m_held).paint(painter, size, context);
    }
    std::optional<Date> nextChange(const PaintContext &context) const override
    {
        return viewOf(*m_held).nextChange(context);
    }
    std::optional<QRectF> changedArea(const PaintContext &before, const PaintContext &now,
                                      QSizeF size) const override
    {
        return viewOf(*m_held).changedArea(before, now, size);
    }
    bool press(QPointF point, const PaintContext &context) override
    {
        return viewOf(*m_held).press(point, context);
    }
    bool doublePress(QPointF point, const PaintContext &context) override
    {
        return viewOf(*m_held).doublePress(point, context);
    }
    bool hover(std::optional<QPointF> point, const PaintContext &context) override
    {
        return viewOf(*m_held).hover(point, context);
    }
    std::optional<FaceTextField> textField() const override { return viewOf(*m_held).textField(); }
    bool setTextFieldShown(bool shown) override { return viewOf(*m_held).setTextFieldShown(shown); }
    // Gives the view itself, not this handle, so two faces made one after the other for the same
    // item report the same object.
    const ItemFace *drawing() const override { return &viewOf(*m_held); }

private:
    std::shared_ptr<Held> m_held;
};

// The board makes a new face whenever the presence or its coarse clock moves,
// but a record's fades, a countdown's one burst, a block card's own choice and
// its ring, and the day page's tear belong to the view on screen. So the views
// are kept here, per board view and item, for as long as a face holds them,
// and a new face takes the same view with the new values.
class FaceMemory {
public:
    // A board view's presence lives as long as the view, so its address
    // tells board views apart.
    using Key = std::tuple<const void *, QUuid>;

    // The view carries over only if the old face still exists when the new one is requested. Then
    // the count is at least 2 and the caller gets a further share; if the old face was destroyed
    // first, the count is 1 and the animation state starts afresh.
    template <typename Held> std::shared_ptr<Held> find(const Key &key)
    {
        auto &held = map<Held>();
        const auto found = held.find(key);
        if (found == held.end())
            return nullptr;
        // Only this memory holds it: its face and board view are gone.
        if (found->second.use_count() == 1) {
            held.erase(found);
            return nullptr;
        }
        return found->second;
    }

    // The caller must still hold its own share during this call. The map's share and the caller's
    // make 2, so the new entry survives the pruning; an only pointer moved in here would be
    // dropped at once.
    template <typename Held> void keep(const Key &key, std::shared_ptr<Held> held)
    {
        map<Held>()[key] = std::move(held);
        prune(map<CountdownView>());
        prune(map<BlockCardView>());
        prune(map<DayPageView>());
        prune(map<Record>());
    }

private:
    template <typename Held> std::map<Key, std::shared_ptr<Held>> &map();
    template <typename Held> static void prune(std::map<Key, std::shared_ptr<Held>> &held)
    {
        // Pruning happens only when something new is kept, so a view whose face has gone can
        // linger until then or until find() meets it. All four maps are swept, whatever type was
        // added.
        std::erase_if(held, [](const auto &entry) { return entry.second.use_count() == 1; });
    }

    std::map<Key, std::shared_ptr<CountdownView>> m_countdowns;
    std::map<Key, std::shared_ptr<BlockCardView>> m_blockCards;
    std::map<Key, std::shared_ptr<DayPageView>> m_dayPages;
    std::map<Key, std::shared_ptr<Record>> m_records;
};

// Each held type needs such a specialization, placed before the first use of find() or keep() with
// that type. A new kind of view also needs its own map and its own prune call in keep().
template <> std::map<FaceMemory::Key, std::shared_ptr<CountdownView>> &FaceMemory::map()
{
    return m_countdowns;
}
template <> std::map<FaceMemory::Key, std::shared_ptr<BlockCardView>> &FaceMemory::map()
{
    return m_blockCards;
}
template <> std::map<FaceMemory::Key, std::shared_ptr<DayPageView>> &FaceMemory::map()
{
    return m_dayPages;
}
template <> std::map<FaceMemory::Key, std::shared_ptr<Record>> &FaceMemory::map()
{
    return m_records;
}

FaceMemory &memory()
{
    // One memory serves all board views, which is why the key includes the presence's address.
    // Share counts are a reliable sign of use only while views are held and released on a single
    // thread.
    static FaceMemory memory;
    return memory;
}

template <typename Held> std::unique_ptr<ItemFace> shared(std::shared_ptr<Held> held)
{
    return std::make_unique<SharedFace<Held>>(std::move(held));
}

// Each callback owns a copy of the item as it is now, so it can run after the request is gone. A
// reused card must therefore get new callbacks, or it would go on reporting the old item.
BlockCardView::Callbacks blockCallbacks(const BoardCallbacks &callbacks, const BoardItem &item)
{
    BlockCardView::Callbacks own;
    own.onStart = [f = callbacks.onBlockStart, item](qint64 minutes) { f(item, int(minutes)); };
    own.onJoin = [f = callbacks.onBlockJoin, item] { f(item); };
    own.onCoolDown = [f = callbacks.onBlockCoolDown, item] { f(item); };
    own.onDone = [f = callbacks.onBlockDone, item] { f(item); };
    own.onRang = [f = callbacks.onBlockRang, item] { f(item); };
    return own;
}

} // namespace

// Copies the presence entry by entry, so a view does not depend on the board's own containers.
// What is playing is not carried over; the record branch below reads that straight from the
// presence.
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

// The payload's type selects the branch, and a type not handled here gives a null pointer, which
// the caller has to expect.
std::unique_ptr<ItemFace> presenceItemFace(const FaceRequest &request)
{
    const BoardItem &item = request.item;
    const bool editable = isEditable(request.mode);
    const auto &value = item.payload.value;
    const FaceMemory::Key key{&request.presence, item.id};

    if (const auto *countdown = std::get_if<CountdownPayload>(&value)) {
        auto view = memory().find<CountdownView>(key);
        if (view) {
            view->setCountdown(*countdown);
        } else {
            view = std::make_shared<CountdownView>(*countdown, item.id);
            memory().keep(key, view);
        }
        return shared(view);
    }
    if (const auto *card = std::get_if<PomodoroPayload>(&value)) {
        auto view = memory().find<BlockCardView>(key);
        if (view) {
            view->setCard(*card, facePresence(request.presence), editable);
            view->setCallbacks(blockCallbacks(request.callbacks, item));
        } else {
            view = std::make_shared<BlockCardView>(*card, facePresence(request.presence), editable,
                                                   blockCallbacks(request.callbacks, item));
            memory().keep(key, view);
        }
        return shared(view);
    }
    if (std::get_if<CalendarPayload>(&value)) {
        auto view = memory().find<DayPageView>(key);
        if (view) {
            view->setPresence(facePresence(request.presence), editable);
            view->setOnConnect(request.callbacks.onCalendarConnect);
        } else {
            view = std::make_shared<DayPageView>(facePresence(request.presence), editable,
                                                 request.callbacks.onCalendarConnect);
            memory().keep(key, view);
        }
        return shared(view);
    }
    if (const auto *clocks = std::get_if<TimezonesPayload>(&value)) {
        TimezonesView::Callbacks own{request.callbacks.onLocationConnect,
                                     request.callbacks.onLocationOpenPrivacy};
        // The clocks are made anew for each request and handed over outright, so nothing in this
        // view lasts from one face to the next.
        return std::make_unique<TimezonesView>(*clocks, facePresence(request.presence), editable, own);
    }
    if (const auto *slot = std::get_if<NowPlayingSlotPayload>(&value)) {
        const BoardPresence &presence = request.presence;
        DiskView::Inputs inputs;
        // With no entry for the slot, nowPlaying keeps its initial value.
        if (presence.nowPlaying.contains(slot->slot))
            inputs.nowPlaying = presence.nowPlaying.value(slot->slot);
        inputs.partnerName = presence.name(slot->slot);
        inputs.isOnline = presence.isOnline(slot->slot);
        inputs.isPaired = presence.isPaired(slot->slot);
        inputs.isMine = presence.me == slot->slot;
        BoardImageStore &store = request.environment.imageStore();
        auto record = memory().find<Record>(key);
        // A remembered record reads covers through the store it was made with, so it is reused
        // only for that same store. Otherwise a new record takes over the key, while a face still
        // holding the old one keeps it alive.
        if (record && record->artwork.store() == &store) {
            record->view.setInputs(std::move(inputs));
        } else {
            record = std::make_shared<Record>(std::move(inputs), store);
            memory().keep(key, record);
        }
        return shared(record);
    }
    return nullptr;
}

std::unique_ptr<ItemFace> redThreadFace(Date tiedAt)
{
    return std::make_unique<RedThreadFace>(tiedAt);
}

} // namespace quillet
