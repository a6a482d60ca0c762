/*
 * Holds pictures in three tables and fills two of them through loaders that run as coroutines. A
 * load passes from in flight to held, or for media to missed, and those sets decide whether a
 * later call asks the loader again. Hold counts, kept apart from the pictures, decide whether a
 * view may drop one.
 */
#include "board_image_store.h"

#include <QPointer>

namespace quillet {

BoardImageStore::BoardImageStore(QObject *parent) : QObject(parent) {}

BoardImageStore &BoardImageStore::shared()
{
    static BoardImageStore *store = new BoardImageStore;
    return *store;
}

std::optional<QImage> BoardImageStore::imageForMedia(const QUuid &id) const
{
    const auto found = m_media.constFind(id);
    return found == m_media.constEnd() ? std::nullopt : std::optional<QImage>(*found);
}

std::optional<QImage> BoardImageStore::imageForArtwork(const QUrl &url) const
{
    const auto found = m_artwork.constFind(url);
    return found == m_artwork.constEnd() ? std::nullopt : std::optional<QImage>(*found);
}

std::optional<QImage> BoardImageStore::imageForFace(PartnerID slot) const
{
    const auto found = m_faces.constFind(slot);
    return found == m_faces.constEnd() ? std::nullopt : std::optional<QImage>(*found);
}

QCoro::Task<> BoardImageStore::loadMedia(QUuid id)
{
    // Without a loader no miss is recorded, so the id can still be loaded once a loader is set.
    if (m_media.contains(id) || m_mediaInFlight.contains(id) || m_mediaMisses.contains(id) || !mediaLoader)
        co_return;
    // Marked before the first suspension, so a second call made meanwhile sees it and returns.
    m_mediaInFlight.insert(id);
    // The store may be destroyed while the loader is awaited; the members may be touched only
    // after this pointer has been checked.
    QPointer<BoardImageStore> self(this);
    // The copy lives in the coroutine's frame, so replacing mediaLoader during the wait doesn't
    // destroy the callable that is running.
    const MediaLoader loader = mediaLoader;
    std::optional<QImage> answer = co_await loader(id);
    if (!self)
        co_return;
    m_mediaInFlight.remove(id);
    // A null image counts as no answer and becomes a miss, which is recorded without a signal.
    if (answer && !answer->isNull()) {
        m_media.insert(id, *answer);
        emit mediaChanged();
    } else {
        m_mediaMisses.insert(id);
    }
}

QCoro::Task<> BoardImageStore::loadArtwork(QUrl url)
{
    if (m_artwork.contains(url) || m_artworkInFlight.contains(url) || !artworkLoader)
        co_return;
    m_artworkInFlight.insert(url);
    QPointer<BoardImageStore> self(this);
    const ArtworkLoader loader = artworkLoader;
    std::optional<QImage> answer = co_await loader(url);
    if (!self)
        co_return;
    m_artworkInFlight.remove(url);
    if (answer && !answer->isNull()) {
        m_artwork.insert(url, *answer);
        emit artworkChanged();
    }
}

void BoardImageStore::setMedia(const QImage &image, const QUuid &id)
{
    m_media.insert(id, image);
    // A picture set by hand ends the miss, so an id isn't both held and missed.
    m_mediaMisses.remove(id);
    emit mediaChanged();
}

void BoardImageStore::forgetMedia(const QUuid &id)
{
    m_media.remove(id);
    m_mediaMisses.remove(id);
    emit mediaChanged();
}

void BoardImageStore::setFace(const std::optional<QImage> &image, PartnerID slot)
{
    if (image)
        m_faces.insert(slot, *image);
    else
        m_faces.remove(slot);
    emit facesChanged();
}

void BoardImageStore::holdMedia(const QUuid &id)
{
    // A new id starts from zero. Holds are counted, so two views showing one id need two releases.
    ++m_holds[id];
}

void BoardImageStore::releaseMedia(const QUuid &id)
{
    const auto found = m_holds.find(id);
    // A release without a hold is ignored, which keeps counts from going negative.
    if (found == m_holds.end())
        return;
    if (--*found <= 0)
        m_holds.erase(found);
}

bool BoardImageStore::forgetMediaUnlessHeld(const QUuid &id)
{
    if (isMediaHeld(id))
        return false;
    forgetMedia(id);
    return true;
}

void BoardImageStore::forgetMisses()
{
    // Only clears the record: no load starts and no signal is sent, so views must call loadMedia()
    // again.
    m_mediaMisses.clear();
}

} // namespace quillet
