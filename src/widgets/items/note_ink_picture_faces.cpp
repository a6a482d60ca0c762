/*
 * Picks the face for a board item from the kind of its payload and hands it what it needs beyond
 * that, such as pictures, tape memory, ink placement or caption callbacks. Each request makes a
 * new face, so what must carry over from one to the next is kept in the maker's members, and
 * provider() keeps the maker alive. Pictures are loaded by separate tasks, while the faces read
 * the store through a StoreMediaImages.
 */
#include "note_ink_picture_faces.h"

#include "note_view.h"
#include "photo_carousel.h"
#include "photo_print.h"
#include "sticker_view.h"

#include "core/support/task_handle.h"
#include "widgets/support/board_image_store.h"

namespace quillet {

namespace {

// Asks the store for a picture once the current paint pass is over; the store
// drops repeated asks and remembers misses.
// The task may outlive the board and its provider: it holds its own reader,
// which holds the store weakly.
void loadLater(BoardImageStore &store, const QUuid &mediaId)
{
    const auto handle =
        spawn([reader = std::make_shared<StoreMediaImages>(store),
               mediaId](CancellationToken) -> QCoro::Task<> { co_await reader->loadMedia(mediaId); });
    Q_UNUSED(handle);
}

} // namespace

StoreMediaImages::StoreMediaImages(BoardImageStore &store) : m_store(&store) {}

// A null image stands for a picture not cached and for a store that is gone alike, so a face needs
// just one test.
QImage StoreMediaImages::media(const QUuid &mediaId) const
{
    if (!m_store)
        return {};
    return m_store->imageForMedia(mediaId).value_or(QImage());
}

QCoro::Task<> StoreMediaImages::loadMedia(QUuid mediaId)
{
    // The store is checked once, before the wait; if it is gone the task ends at once.
    if (QPointer<BoardImageStore> store = m_store)
        co_await store->loadMedia(mediaId);
}

void StoreMediaImages::forgetMedia(const QUuid &mediaId)
{
    if (m_store)
        m_store->forgetMediaUnlessHeld(mediaId);
}

StoreMediaImages &NoteInkPictureFaces::imagesFor(const FaceRequest &request)
{
    BoardImageStore &store = request.environment.imageStore();
    // The reader sits behind a unique_ptr so that its address, which the picture faces are given,
    // stays put when the map grows.
    std::unique_ptr<StoreMediaImages> &reader = m_readers[&store];
    // A new store may live where a gone one lived.
    if (!reader || reader->store() != &store)
        reader = std::make_unique<StoreMediaImages>(store);
    return *reader;
}

std::shared_ptr<NoteTapeMemory> NoteInkPictureFaces::tapesFor(const FaceRequest &request)
{
    // Memories whose faces are all gone are dropped on the way.
    std::erase_if(m_tapes, [](const auto &entry) { return entry.second.use_count() == 1; });
    // Keyed by presence as well as item, so one item shown under two presences has two memories. A
    // face made while an older one still holds the memory shares it.
    std::shared_ptr<NoteTapeMemory> &tapes = m_tapes[{&request.presence, request.item.id}];
    if (!tapes)
        tapes = std::make_shared<NoteTapeMemory>();
    return tapes;
}

std::unique_ptr<ItemFace> NoteInkPictureFaces::make(const FaceRequest &request)
{
    const BoardItem &item = request.item;
    const Payload &payload = item.payload;
    if (const NotePayload *note = payload.note())
        return std::make_unique<NoteView>(*note, item.id, tapesFor(request));

    if (const DoodlePayload *doodle = payload.doodle()) {
        const InkPlacement placement = request.ink.value_or(InkPlacement{doodle->size(), true, false, {}});
        std::set<qsizetype> hidden;
        for (const int index : placement.hiddenStrokes)
            hidden.insert(index);
        const std::optional<InkReveal> reveal = m_reveals.update(
            item.id, *doodle, placement.arriving, request.environment.reduceMotion, request.now);
        return std::make_unique<DrawnInk>(*doodle, placement.onGlass, std::move(hidden), reveal);
    }

    if (const PhotoPayload *photo = payload.photo()) {
        StoreMediaImages &images = imagesFor(request);
        loadLater(request.environment.imageStore(), photo->mediaId);
        PhotoPrint::State state;
        state.isEditable = isEditable(request.mode);
        state.editing = request.decoration.captionEditing == item.id;
        PhotoPrint::Callbacks callbacks;
        // The callbacks copy the handler and the id instead of referring to the request, which
        // need not last beyond this call; an empty handler makes them do nothing.
        callbacks.onBeginCaption = [begin = request.callbacks.onCaptionBegin, id = item.id] {
            if (begin)
                begin(id);
        };
        callbacks.onCommitCaption = [commit = request.callbacks.onCaptionCommit,
                                     id = item.id](const QString &text) {
            if (commit)
                commit(id, text);
        };
        return std::make_unique<PhotoPrint>(*photo, item.id, &images, state, std::move(callbacks));
    }

    if (const StickerPayload *sticker = payload.sticker()) {
        StoreMediaImages &images = imagesFor(request);
        loadLater(request.environment.imageStore(), sticker->mediaId);
        return std::make_unique<StickerView>(*sticker, &images);
    }

    if (const CarouselPayload *carousel = payload.carousel()) {
        StoreMediaImages &images = imagesFor(request);
        auto face = std::make_unique<PhotoCarousel>(*carousel, item.id, &images);
        // Keep the pictures of this hour and the next whenever the photo of
        // the hour is new to this carousel.
        if (const auto shown = face->photo(request.now); shown && m_kept[item.id] != shown->mediaId) {
            // Noted before the task starts, so faces made again while it runs, or later with the
            // same photo, start no second one.
            m_kept[item.id] = shown->mediaId;
            // The task gets copies of the carousel, id and time and a reader of its own, because
            // it may still run when the face and the request are gone.
            const auto handle = spawn(
                [reader = std::make_shared<StoreMediaImages>(request.environment.imageStore()),
                 carousel = *carousel, id = item.id, now = request.now](CancellationToken) -> QCoro::Task<> {
                    co_await PhotoCarousel::keep(*reader, carousel, id, now);
                });
            Q_UNUSED(handle);
        }
        return face;
    }
    return nullptr;
}

ItemFaceProvider NoteInkPictureFaces::provider()
{
    // Copies of the returned function share this one maker, so its state lasts as long as the last
    // copy.
    auto faces = std::make_shared<NoteInkPictureFaces>();
    return [faces](const FaceRequest &request) { return faces->make(request); };
}

} // namespace quillet
