#pragma once

#include "app/composers/carousel_pick.h"
#include "app/composers/sticker_cutter.h"
#include "app/support/app_paths.h"
#include "app/support/user_defaults.h"
#include "core/model/board_item.h"
#include "core/model/carousel_payload.h"
#include "core/support/clock.h"
#include "media_store.h"
#include "notification_poster.h"
#include "picture_uploads.h"
#include "widgets/support/board_image_store.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointF>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace quillet {

class AppModel;

// The application model's pictures: placing photos, stickers and carousels
// as staged items, the media cache feeding the board's image store, picture
// uploads and the notification about the other person's batches. A child of
// the model; GUI thread only. Decoding, shrinking and file work run on the
// thread pool and are awaited, so the placing calls are asynchronous.
class AppMedia : public QObject {
    Q_OBJECT
public:
    static constexpr double minAspect = 0.25;
    static constexpr double maxAspect = 4;

    AppMedia(AppModel &model, AppPaths paths, std::shared_ptr<UserDefaults> defaults,
             QNetworkAccessManager *network, std::shared_ptr<Clock> clock);
    ~AppMedia() override;

    // The pictures board views draw; a cache the views load into, so a const
    // model still hands it out.
    BoardImageStore &images() const { return *m_images; }
    PictureUploads &uploads() { return *m_uploads; }
    NotificationPoster &notifications() { return m_notifications; }
    // The media store of the current token; none without one.
    std::optional<MediaStore> mediaStore() const;

    // ---- placing pictures (each staged as one undo step and selected) ----
    // The id of the staged print; none when the bytes are no readable picture.
    QCoro::Task<std::optional<QUuid>> addPhoto(QByteArray data, QPointF at);
    QUuid addSticker(const StickerCutter::Sticker &sticker, QPointF at);
    // What choosing carousel photos did: the staged carousel (none when
    // nothing was staged) and how many chosen photos stayed off because a
    // carousel holds no more than 30.
    struct CarouselChoice {
        std::optional<QUuid> item;
        int leftOut = 0;
    };
    // Photos already on the carousel stay unless the hand-back leaves out one
    // this computer's picker showed as chosen.
    QCoro::Task<CarouselChoice> chooseCarouselPhotos(std::vector<PickedPhoto> picked, CarouselPick pick);
    // The picker's preselection for editing a carousel, in its photo order.
    QStringList carouselAssetIds(const CarouselPick &pick) const;

    // Shrinks, caches, shows and starts uploading one photo; none when the
    // bytes are no picture. The cache file, image and upload stay even when
    // the caller does not use the photo.
    QCoro::Task<std::optional<CarouselPayload::Photo>> preparePicture(QByteArray data);

    // Posts the notification about the other person's applied upserts.
    void notifyAbout(const std::vector<BoardItem> &items);

    // width / height held to 0.25 ... 4.
    static double clampedAspect(double aspect);

private:
    Board editorBoard() const;
    BoardItem newItem(QPointF at, Payload payload, const Board &editorBoard) const;
    void stage(const BoardItem &item);
    std::optional<QUuid> putCarousel(std::vector<CarouselPayload::Photo> photos, QPointF at,
                                     int *leftOut = nullptr);

    AppModel &m_model;
    AppPaths m_paths;
    std::shared_ptr<UserDefaults> m_defaults;
    QNetworkAccessManager *m_network;
    std::shared_ptr<Clock> m_clock;
    BoardImageStore *m_images; // a child
    PictureUploads *m_uploads; // a child
    NotificationPoster m_notifications;
};

} // namespace quillet
