#pragma once

// A Qt header first: moc cannot read <compare> before one.
#include <QObject>

#include "core/model/partner_id.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace quillet {

// The pictures board views draw that do not travel inside the board: media by
// id, now-playing artwork by URL, and the two people's faces by slot. Views
// never fetch: they ask the store to load and read what it holds; each map
// announces its changes with a signal. The application sets the two loaders;
// a media id whose loader answered nothing is not asked for again until the
// application says so. Main thread only.
class BoardImageStore : public QObject {
    Q_OBJECT
public:
    using MediaLoader = std::function<QCoro::Task<std::optional<QImage>>(QUuid)>;
    using ArtworkLoader = std::function<QCoro::Task<std::optional<QImage>>(QUrl)>;

    explicit BoardImageStore(QObject *parent = nullptr);

    // The store views fall back on outside every board tree; nobody gives it
    // loaders, so its loads do nothing.
    static BoardImageStore &shared();

    MediaLoader mediaLoader;
    ArtworkLoader artworkLoader;

    std::optional<QImage> imageForMedia(const QUuid &id) const;
    std::optional<QImage> imageForArtwork(const QUrl &url) const;
    std::optional<QImage> imageForFace(PartnerID slot) const;

    // Makes sure the picture is held or known to be missing. A second call
    // while a load of the same id is under way returns at once.
    QCoro::Task<> loadMedia(QUuid id);
    // Makes sure the artwork is held, unless the loader answers nothing (the
    // next call then asks again).
    QCoro::Task<> loadArtwork(QUrl url);

    void setMedia(const QImage &image, const QUuid &id);
    // Drops the picture and its miss, so the next load asks the loader again.
    void forgetMedia(const QUuid &id);
    void setFace(const std::optional<QImage> &image, PartnerID slot);

    // Views that show a media id hold it while they are mounted, so a view
    // letting go of an id (a carousel dropping a photo it no longer keeps)
    // forgets the picture only when no other mounted view still shows it.
    void holdMedia(const QUuid &id);
    void releaseMedia(const QUuid &id);
    bool isMediaHeld(const QUuid &id) const { return m_holds.value(id) > 0; }
    // Forgets the picture unless a mounted view holds it; true when forgotten.
    bool forgetMediaUnlessHeld(const QUuid &id);

    // Forgets every known miss, so the next loads ask again: called when the
    // room connects, since a miss is often only a missing token or network.
    void forgetMisses();

    bool isMediaInFlight(const QUuid &id) const { return m_mediaInFlight.contains(id); }
    bool isMediaMissed(const QUuid &id) const { return m_mediaMisses.contains(id); }
    bool isArtworkInFlight(const QUrl &url) const { return m_artworkInFlight.contains(url); }

signals:
    void mediaChanged();
    void artworkChanged();
    void facesChanged();

private:
    QHash<QUuid, QImage> m_media;
    QHash<QUrl, QImage> m_artwork;
    QHash<PartnerID, QImage> m_faces;
    QSet<QUuid> m_mediaInFlight;
    QSet<QUrl> m_artworkInFlight;
    QSet<QUuid> m_mediaMisses;
    QHash<QUuid, int> m_holds;
};

} // namespace quillet
