#include "app_media.h"

#include "app/composers/carousel_assets.h"
#include "app/model/app_model.h"
#include "artwork_loader.h"
#include "core/logic/board_logic.h"
#include "core/model/wire.h"

#include <QCoroFuture>
#include <QJsonObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace quillet {

namespace {

// The heavy part of placing a photo, run on the thread pool.
struct PreparedPicture {
    QByteArray jpeg;
    QImage image;
    std::optional<Date> takenAt;
};

std::optional<PreparedPicture> prepareOffThread(const QByteArray &data, const QUuid &mediaId,
                                                const AppPaths &paths)
{
    auto jpeg = MediaStore::downscaledJPEG(data, MediaStore::boardQuality);
    if (!jpeg)
        return std::nullopt;
    auto image = MediaStore::decode(*jpeg);
    if (!image)
        return std::nullopt;
    MediaStore::writeCache(paths, mediaId, *jpeg); // a failed write is left for the catch-up to meet
    return PreparedPicture{std::move(*jpeg), std::move(*image), MediaStore::captureDate(data)};
}

const CarouselPayload::Photo *photoOf(const CarouselPayload &carousel, const QUuid &mediaId)
{
    const auto found =
        std::find_if(carousel.photos.begin(), carousel.photos.end(),
                     [&](const CarouselPayload::Photo &photo) { return photo.mediaId == mediaId; });
    return found == carousel.photos.end() ? nullptr : &*found;
}

// The memory of the photos a carousel holds: photos cut by the 30 cap are
// not remembered.
CarouselAssets::Map onlyOn(const CarouselAssets::Map &memory, const CarouselPayload &carousel)
{
    CarouselAssets::Map kept;
    for (auto it = memory.begin(); it != memory.end(); ++it)
        if (photoOf(carousel, it.value()))
            kept.insert(it.key(), it.value());
    return kept;
}

const BoardItem *firstCarousel(const Board &board)
{
    const auto found = std::find_if(board.items.begin(), board.items.end(),
                                    [](const BoardItem &item) { return item.kind() == ItemKind::carousel; });
    return found == board.items.end() ? nullptr : &*found;
}

} // namespace

AppMedia::AppMedia(AppModel &model, AppPaths paths, std::shared_ptr<UserDefaults> defaults,
                   QNetworkAccessManager *network, std::shared_ptr<Clock> clock)
    : QObject(&model), m_model(model), m_paths(std::move(paths)), m_defaults(std::move(defaults)),
      m_network(network), m_clock(std::move(clock)), m_images(new BoardImageStore(this)),
      m_uploads(new PictureUploads(
          m_paths, [this] { return mediaStore(); }, this))
{
    m_images->mediaLoader = [self =
                                 QPointer<AppMedia>(this)](QUuid id) -> QCoro::Task<std::optional<QImage>> {
        if (!self)
            co_return std::nullopt;
        if (const auto store = self->mediaStore()) {
            auto image = co_await store->image(id);
            co_return image;
        }
        // Without a token only the cache can answer.
        const AppPaths paths = self->m_paths;
        // Named futures throughout: GCC 12 may destroy a temporary inside co_await twice.
        auto reading = QtConcurrent::run([paths, id] { return MediaStore::cachedImage(paths, id); });
        auto image = co_await reading;
        co_return image;
    };
    m_images->artworkLoader = [self =
                                   QPointer<AppMedia>(this)](QUrl url) -> QCoro::Task<std::optional<QImage>> {
        if (!self || !self->m_network)
            co_return std::nullopt;
        auto image = co_await ArtworkLoader::image(*self->m_network, std::move(url));
        co_return image;
    };
}

AppMedia::~AppMedia() = default;

std::optional<MediaStore> AppMedia::mediaStore() const
{
    const auto &token = m_model.token();
    if (!token || !m_network)
        return std::nullopt;
    return MediaStore{CoupleEndpoints{m_model.serverURL(), token->coupleId()},
                      token->authorizationHeaderValue(), m_network, m_paths};
}

double AppMedia::clampedAspect(double aspect)
{
    return std::clamp(aspect, minAspect, maxAspect);
}

Board AppMedia::editorBoard() const
{
    return m_model.editor().projected(m_model.board());
}

BoardItem AppMedia::newItem(QPointF at, Payload payload, const Board &board) const
{
    BoardItem item;
    item.id = QUuid::createUuid();
    item.center = at;
    item.rotationDegrees = BoardLogic::seededTilt(item.id);
    item.scale = 1;
    item.z = BoardLogic::nextZ(board);
    item.author = m_model.mySlot();
    const Date now = Wire::dateFromMilliseconds(Wire::milliseconds(m_clock->now()));
    item.createdAt = now;
    item.updatedAt = now;
    item.payload = std::move(payload);
    return item;
}

void AppMedia::stage(const BoardItem &item)
{
    m_model.editor().stageUpsert(item, true);
    m_model.editor().setSelection(item.id);
}

QCoro::Task<std::optional<CarouselPayload::Photo>> AppMedia::preparePicture(QByteArray data)
{
    const QPointer<AppMedia> self(this);
    // Uploaded to the media store of the couple it was chosen for, or not
    // at all: after a join or a leave the picture goes to nobody.
    const AppModel::CoupleBond bond = m_model.bond();
    const QUuid mediaId = QUuid::createUuid();
    const AppPaths paths = m_paths;
    auto preparing = QtConcurrent::run(
        [data = std::move(data), mediaId, paths] { return prepareOffThread(data, mediaId, paths); });
    auto prepared = co_await preparing;
    if (!prepared || !self || !bond.holds())
        co_return std::nullopt;
    self->m_images->setMedia(prepared->image, mediaId);
    self->m_uploads->uploadPicture(prepared->jpeg, mediaId);
    const QSize pixels = prepared->image.size();
    std::optional<double> aspect;
    if (pixels.height() > 0)
        aspect = clampedAspect(double(pixels.width()) / pixels.height());
    co_return CarouselPayload::Photo{mediaId, prepared->takenAt, aspect};
}

QCoro::Task<std::optional<QUuid>> AppMedia::addPhoto(QByteArray data, QPointF at)
{
    const QPointer<AppMedia> self(this);
    // Placed on the board it was chosen for, or not at all: that board's
    // draft went with it.
    const AppModel::CoupleBond bond = m_model.bond();
    auto preparing = preparePicture(std::move(data));
    const auto photo = co_await preparing;
    if (!photo || !self || !bond.holds())
        co_return std::nullopt;
    PhotoPayload print;
    print.mediaId = photo->mediaId;
    print.takenAt = photo->takenAt;
    print.aspect = photo->aspect;
    const BoardItem item = self->newItem(at, print, self->editorBoard());
    self->stage(item);
    co_return item.id;
}

QUuid AppMedia::addSticker(const StickerCutter::Sticker &sticker, QPointF at)
{
    const QUuid mediaId = QUuid::createUuid();
    // A cut sticker is small; its PNG is written off the GUI thread all the same.
    (void)QtConcurrent::run(
        [paths = m_paths, mediaId, png = sticker.png] { MediaStore::writeCache(paths, mediaId, png); });
    m_images->setMedia(sticker.image, mediaId);
    const BoardItem item =
        newItem(at, StickerPayload{mediaId, clampedAspect(sticker.aspect())}, editorBoard());
    stage(item);
    m_uploads->uploadPicture(sticker.png, mediaId);
    return item.id;
}

QCoro::Task<AppMedia::CarouselChoice> AppMedia::chooseCarouselPhotos(std::vector<PickedPhoto> picked,
                                                                     CarouselPick pick)
{
    const QPointer<AppMedia> self(this);
    if (picked.empty())
        co_return CarouselChoice{};
    // The photos go on the carousel of the board they were chosen for, or
    // nowhere: that board's draft went with it.
    const AppModel::CoupleBond bond = m_model.bond();
    // A new carousel on a board that already holds one adds to that one. Its
    // picker opened with nothing chosen, so the carousel's photos were never
    // offered for taking off: every one of them stays.
    std::optional<QPointF> newAt = pick.newPoint();
    bool addsToExisting = false;
    if (newAt) {
        const Board board = editorBoard();
        if (const BoardItem *existing = firstCarousel(board)) {
            pick = CarouselPick::edit(existing->id);
            newAt.reset();
            addsToExisting = true;
        }
    }
    const std::optional<QUuid> editedId = pick.editedItem();
    if (editedId) {
        const Board board = editorBoard();
        const BoardItem *item = board.item(*editedId);
        if (!item || !item->payload.carousel())
            co_return CarouselChoice{};
    }

    // One pass over the picked photos: a photo the edited carousel already
    // holds (known by its asset) is kept as it is, the rest are prepared.
    const CarouselAssets::Map memory =
        editedId ? CarouselAssets::of(*m_defaults, *editedId) : CarouselAssets::Map{};
    std::vector<CarouselPayload::Photo> chosen;
    CarouselAssets::Map newMemory;
    for (const PickedPhoto &photo : picked) {
        if (editedId && photo.assetId && memory.contains(*photo.assetId)) {
            const Board board = self->editorBoard();
            const BoardItem *item = board.item(*editedId);
            const QUuid mediaId = memory.value(*photo.assetId);
            if (item && item->payload.carousel()) {
                if (const auto *kept = photoOf(*item->payload.carousel(), mediaId)) {
                    // Added to a carousel that keeps all it holds: already there.
                    if (!addsToExisting)
                        chosen.push_back(*kept);
                    newMemory.insert(*photo.assetId, mediaId);
                    continue;
                }
            }
        }
        if (!photo.data)
            continue;
        auto preparing = preparePicture(*photo.data);
        const auto prepared = co_await preparing;
        if (!self || !bond.holds())
            co_return CarouselChoice{};
        if (!prepared)
            continue;
        chosen.push_back(*prepared);
        if (photo.assetId)
            newMemory.insert(*photo.assetId, prepared->mediaId);
    }

    if (newAt) {
        CarouselChoice choice;
        choice.item = self->putCarousel(std::move(chosen), *newAt, &choice.leftOut);
        if (choice.item) {
            const Board placed = self->editorBoard();
            const BoardItem *item = placed.item(*choice.item);
            if (item && item->payload.carousel())
                CarouselAssets::set(*self->m_defaults, onlyOn(newMemory, *item->payload.carousel()),
                                    *choice.item);
        }
        co_return choice;
    }
    const QUuid itemId = *editedId;

    // The carousel as it is now: it may have changed while photos were prepared.
    const Board board = self->editorBoard();
    const BoardItem *item = board.item(itemId);
    if (!item || !item->payload.carousel())
        co_return CarouselChoice{};
    // Photos this computer's picker showed as chosen and that did not come
    // back were taken off by the person; all others stay first.
    QSet<QUuid> takenOff;
    if (!addsToExisting)
        for (const QUuid &mediaId : memory)
            takenOff.insert(mediaId);
    std::vector<CarouselPayload::Photo> photos;
    for (const auto &photo : item->payload.carousel()->photos) {
        if (!takenOff.contains(photo.mediaId))
            photos.push_back(photo);
    }
    if (addsToExisting) {
        // Remembered photos still on it stay remembered.
        for (auto it = memory.begin(); it != memory.end(); ++it)
            if (!newMemory.contains(it.key()))
                newMemory.insert(it.key(), it.value());
    }
    photos.insert(photos.end(), chosen.begin(), chosen.end());
    CarouselChoice choice;
    if (photos.size() > size_t(CarouselPayload::maxPhotos)) {
        choice.leftOut = int(photos.size()) - CarouselPayload::maxPhotos;
        photos.resize(size_t(CarouselPayload::maxPhotos));
    }
    if (photos.empty())
        co_return CarouselChoice{};
    BoardItem edited = *item;
    edited.payload = CarouselPayload{std::move(photos)};
    self->stage(edited);
    CarouselAssets::set(*self->m_defaults, onlyOn(newMemory, *edited.payload.carousel()), itemId);
    choice.item = itemId;
    co_return choice;
}

std::optional<QUuid> AppMedia::putCarousel(std::vector<CarouselPayload::Photo> photos, QPointF at,
                                           int *leftOut)
{
    if (photos.empty())
        return std::nullopt;
    const Board board = editorBoard();
    if (firstCarousel(board))
        return std::nullopt;
    if (photos.size() > size_t(CarouselPayload::maxPhotos)) {
        if (leftOut)
            *leftOut = int(photos.size()) - CarouselPayload::maxPhotos;
        photos.resize(size_t(CarouselPayload::maxPhotos));
    }
    const BoardItem item = newItem(at, CarouselPayload{std::move(photos)}, board);
    stage(item);
    return item.id;
}

QStringList AppMedia::carouselAssetIds(const CarouselPick &pick) const
{
    const auto edited = pick.editedItem();
    if (!edited)
        return {};
    const Board board = editorBoard();
    const BoardItem *item = board.item(*edited);
    if (!item || !item->payload.carousel())
        return {};
    QHash<QUuid, QString> assetOf;
    const CarouselAssets::Map memory = CarouselAssets::of(*m_defaults, *edited);
    for (auto it = memory.begin(); it != memory.end(); ++it)
        assetOf.insert(it.value(), it.key());
    QStringList ids;
    for (const auto &photo : item->payload.carousel()->photos) {
        if (assetOf.contains(photo.mediaId))
            ids.append(assetOf.value(photo.mediaId));
    }
    return ids;
}

void AppMedia::notifyAbout(const std::vector<BoardItem> &items)
{
    if (items.empty())
        return;
    const QString name = m_model.presence().name(m_model.partner());
    m_notifications.post(ChangeNotification::about(items, name, m_model.board(), m_paths));
}

} // namespace quillet
