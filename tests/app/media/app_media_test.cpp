// Placing pictures through the application model: the board picture in the
// cache, the image store and the couple's media store; uploads that failed,
// caught up before the next send that refers to them, also after a restart;
// carousels (merging into the one on the board, the 30-photo cap, the asset
// memory) and the aspect bounds.
#include "app/media/app_media.h"
#include "app/model/app_device.h"
#include "app/model/board_items.h"
#include "app/shell/desktop_board_windows.h"
#include "core/model/wire.h"
#include "core/outbox/durable_outbox.h"
#include "core/sync/qt_web_socket_transport.h"
#include "stub_notification_server.h"
#include "test_pictures.h"
#include "widgets/board/desktop_board_root.h"

#include "support/loopback_media.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

const QString couple = QStringLiteral("couple-1");

QString text(const QUuid &id)
{
    return Wire::uuidText(id);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class AppMediaTest : public OneRoomTest {
protected:
    AppPaths paths() const { return AppPaths{a.dir.filePath(QStringLiteral("data"))}; }

    std::optional<QUuid> addPhoto(AppModel &model, const QByteArray &bytes, QPointF at = {400, 300})
    {
        return runTask([&model, bytes, at](CancellationToken) { return model.media().addPhoto(bytes, at); })
            .resultNow();
    }
    AppMedia::CarouselChoice chooseWhole(AppModel &model, std::vector<PickedPhoto> picked, CarouselPick pick)
    {
        return runTask([&model, picked,
                        pick](CancellationToken) { return model.media().chooseCarouselPhotos(picked, pick); },
                       20000)
            .resultNow();
    }
    std::optional<QUuid> choose(AppModel &model, std::vector<PickedPhoto> picked, CarouselPick pick)
    {
        return chooseWhole(model, std::move(picked), pick).item;
    }
    static const BoardItem *staged(AppModel &model, const QUuid &id)
    {
        for (const Op &op : model.editor().draftOps()) {
            if (const auto *upsert = op.asUpsert(); upsert && upsert->item.id == id)
                return &upsert->item;
        }
        return nullptr;
    }
    static std::vector<QUuid> mediaIdsOf(const CarouselPayload &carousel)
    {
        std::vector<QUuid> ids;
        for (const auto &photo : carousel.photos)
            ids.push_back(photo.mediaId);
        return ids;
    }

    LoopbackMedia media{room};
};

TEST_F(AppMediaTest, APlacedPhotoIsCachedShownStagedAndUploaded)
{
    AppModel &model = connectedA();
    const QByteArray original = withExif(jpegOf(3200, 1600), std::nullopt, "2024:06:01 18:30:00");
    const auto itemId = addPhoto(model, original, {500, 250});
    ASSERT_TRUE(itemId.has_value());

    const BoardItem *item = staged(model, *itemId);
    ASSERT_NE(item, nullptr);
    const PhotoPayload *photo = item->payload.photo();
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(model.editor().selection(), itemId);
    EXPECT_EQ(item->center, QPointF(500, 250));
    EXPECT_EQ(item->author, PartnerID::a);
    EXPECT_EQ(photo->aspect, 2.0);
    EXPECT_TRUE(photo->caption.isEmpty());
    const QDateTime taken(QDate(2024, 6, 1), QTime(18, 30), Qt::LocalTime);
    ASSERT_TRUE(photo->takenAt.has_value());
    EXPECT_DOUBLE_EQ(photo->takenAt->secondsSince1970, double(taken.toSecsSinceEpoch()));

    // The board picture: a 1600-pixel JPEG at quality 0.82 in the cache, shown at once.
    const QByteArray cached = fileBytes(paths().media(photo->mediaId, false));
    EXPECT_EQ(cached, *MediaStore::downscaledJPEG(original, 0.82));
    EXPECT_EQ(MediaStore::decode(cached)->size(), QSize(1600, 800));
    ASSERT_TRUE(model.media().images().imageForMedia(photo->mediaId).has_value());
    EXPECT_EQ(model.media().images().imageForMedia(photo->mediaId)->size(), QSize(1600, 800));

    // Uploaded before anything is sent, as those very bytes.
    ASSERT_TRUE(runUntil([&] { return media.holds(couple, text(photo->mediaId)); }));
    EXPECT_EQ(media.stored().value(couple + '/' + text(photo->mediaId)).bytes, cached);
    EXPECT_EQ(media.stored().value(couple + '/' + text(photo->mediaId)).contentType, "image/jpeg");
    EXPECT_TRUE(model.media().uploads().unsent().isEmpty());

    // Bytes that are no picture place nothing.
    const auto draft = model.editor().draftOps().size();
    EXPECT_FALSE(addPhoto(model, "%PDF-1.4 not a picture").has_value());
    EXPECT_EQ(model.editor().draftOps().size(), draft);
}

TEST_F(AppMediaTest, AFailedUploadIsCaughtUpBeforeTheNextSendThatRefersToItAlsoAfterARestart)
{
    media.setUploadStatus(503);
    AppModel &model = connectedA();
    const auto itemId = addPhoto(model, jpegOf(640, 480));
    ASSERT_TRUE(itemId);
    const QUuid mediaId = staged(model, *itemId)->payload.photo()->mediaId;
    ASSERT_TRUE(runUntil([&] { return model.media().uploads().unsent().contains(mediaId); }));
    EXPECT_EQ(media.uploads(), 1);

    // Sending while the server still refuses: tried once more, the batch goes all the same.
    a.sendDraft();
    EXPECT_EQ(media.uploads(), 2);
    EXPECT_TRUE(model.media().uploads().unsent().contains(mediaId));
    EXPECT_NE(model.board().item(*itemId), nullptr);
    const BoardItem placed = *model.board().item(*itemId);
    model.media().uploads().waitForList();

    // After a restart the picture is still owed.
    a.quit();
    media.setUploadStatus(0);
    AppModel &again = a.launch();
    ASSERT_TRUE(a.connected());
    EXPECT_TRUE(again.media().uploads().unsent().contains(mediaId));

    // A send that does not refer to it leaves it owed.
    again.editor().stageUpsert(noteItem(Date{start}), true);
    a.sendDraft();
    EXPECT_EQ(media.uploads(), 2);

    // Moving the photo names its picture: uploaded first, then sent.
    BoardItem moved = placed;
    moved.center = {700, 420};
    sleeper->advance(1); // a later edit wins
    again.editor().stageUpsert(moved, true);
    a.sendDraft();
    EXPECT_EQ(media.uploads(), 3);
    EXPECT_TRUE(media.holds(couple, text(mediaId)));
    EXPECT_EQ(media.stored().value(couple + '/' + text(mediaId)).bytes,
              fileBytes(paths().media(mediaId, false)));
    EXPECT_TRUE(again.media().uploads().unsent().isEmpty());
    EXPECT_EQ(again.board().item(*itemId)->center, QPointF(700, 420));

    again.media().uploads().waitForList();
    const QJsonDocument list =
        QJsonDocument::fromJson(fileBytes(QDir(paths().root).filePath(PictureUploads::listFileName)));
    EXPECT_TRUE(list.isArray());
    EXPECT_TRUE(list.array().isEmpty());
}

TEST_F(AppMediaTest, ThePicturesOfABoardFromTheServerAreDownloadedIntoTheCache)
{
    AppModel &model = connectedA();
    const QUuid mediaId = QUuid::createUuid();
    media.put(couple, text(mediaId), {transparentPng(24, 12), "image/png"});
    BoardImageStore &images = model.media().images();
    runTask([&images, mediaId](CancellationToken) { return images.loadMedia(mediaId); });
    ASSERT_TRUE(images.imageForMedia(mediaId).has_value());
    EXPECT_EQ(images.imageForMedia(mediaId)->size(), QSize(24, 12));
    EXPECT_EQ(fileBytes(paths().media(mediaId, true)), transparentPng(24, 12));

    const QUuid missing = QUuid::createUuid();
    runTask([&images, missing](CancellationToken) { return images.loadMedia(missing); });
    EXPECT_TRUE(images.isMediaMissed(missing));
    EXPECT_FALSE(MediaStore::cachedFile(paths(), missing).has_value());

    // The desktop's board views draw from this very store.
    EXPECT_EQ(DesktopBoardWindows::inputs(model).images, &images);
}

TEST_F(AppMediaTest, AspectsAreHeldBetweenAQuarterAndFour)
{
    AppModel &model = a.launch(); // no token: pictures wait as unsent
    struct Case {
        const char *name;
        QSize sticker;
        double aspect;
    };
    for (const Case &c : {Case{"tall", QSize(30, 300), 0.25}, Case{"wide", QSize(300, 30), 4.0},
                          Case{"in range", QSize(200, 100), 2.0}}) {
        SCOPED_TRACE(c.name);
        QImage bitmap(c.sticker, QImage::Format_ARGB32);
        bitmap.fill(Qt::transparent);
        const QByteArray png = encoded(bitmap, "png");
        const QUuid itemId = model.media().addSticker(StickerCutter::Sticker{bitmap, png}, {300, 300});
        const BoardItem *item = staged(model, itemId);
        ASSERT_NE(item, nullptr);
        ASSERT_NE(item->payload.sticker(), nullptr);
        EXPECT_DOUBLE_EQ(item->payload.sticker()->aspect, c.aspect);
        const QUuid mediaId = item->payload.sticker()->mediaId;
        EXPECT_TRUE(runUntil([&] { return fileBytes(paths().media(mediaId, true)) == png; }));
        EXPECT_TRUE(model.media().images().imageForMedia(mediaId).has_value());
        EXPECT_TRUE(model.media().uploads().unsent().contains(mediaId));
    }

    // A panorama: a 1600 × 320 picture whose recorded aspect is 4, not 5.
    const auto itemId = addPhoto(model, jpegOf(4000, 800));
    ASSERT_TRUE(itemId);
    const PhotoPayload *photo = staged(model, *itemId)->payload.photo();
    EXPECT_EQ(photo->aspect, 4.0);
    EXPECT_EQ(MediaStore::decode(fileBytes(paths().media(photo->mediaId, false)))->size(), QSize(1600, 320));
}

TEST_F(AppMediaTest, CarouselsMergeIntoTheOneOnTheBoardAndKeepThirtyPhotos)
{
    AppModel &model = a.launch();
    // A carousel of 25 photos from the other person's computer.
    BoardItem theirs = noteItem(Date{start}, std::nullopt, QUuid::createUuid(), PartnerID::b);
    CarouselPayload carousel;
    for (int i = 0; i < 25; ++i)
        carousel.photos.push_back({QUuid::createUuid(), std::nullopt, 1.0});
    const std::vector<QUuid> theirPhotos = mediaIdsOf(carousel);
    theirs.payload = carousel;
    model.adopt(boardWith({theirs}, Date{start}));
    ASSERT_NE(model.board().item(theirs.id), nullptr);
    ASSERT_NE(model.editor().projected(model.board()).item(theirs.id), nullptr);

    std::vector<PickedPhoto> picked;
    for (int i = 0; i < 10; ++i)
        picked.push_back({QStringLiteral("asset-%1").arg(i), jpegOf(64 + i, 48)});
    // Opening the picker for a new carousel adds to the one on the board.
    const auto id = choose(model, picked, CarouselPick::newAt({100, 100}));
    ASSERT_EQ(id, theirs.id);
    const CarouselPayload *merged = staged(model, theirs.id)->payload.carousel();
    ASSERT_EQ(merged->photos.size(), 30u);
    const std::vector<QUuid> ids = mediaIdsOf(*merged);
    EXPECT_EQ(std::vector<QUuid>(ids.begin(), ids.begin() + 25), theirPhotos);
    // All ten were prepared and owed to the server; the first five remain.
    EXPECT_EQ(model.media().uploads().unsent().size(), 10);
    EXPECT_EQ(model.media().carouselAssetIds(CarouselPick::edit(theirs.id)),
              QStringList({"asset-0", "asset-1", "asset-2", "asset-3", "asset-4"}));

    // Edited again: asset-2 picked again (reused, no new picture), one new
    // photo; the tracked photos not picked again go, the other person's stay.
    const QUuid reused = ids[27];
    const auto edited = choose(model,
                               {PickedPhoto{QStringLiteral("asset-2"), std::nullopt},
                                PickedPhoto{QStringLiteral("asset-new"), jpegOf(80, 60)},
                                PickedPhoto{std::nullopt, std::nullopt}},
                               CarouselPick::edit(theirs.id));
    ASSERT_EQ(edited, theirs.id);
    const std::vector<QUuid> after = mediaIdsOf(*staged(model, theirs.id)->payload.carousel());
    ASSERT_EQ(after.size(), 27u);
    EXPECT_EQ(std::vector<QUuid>(after.begin(), after.begin() + 25), theirPhotos);
    EXPECT_EQ(after[25], reused);
    EXPECT_EQ(model.media().uploads().unsent().size(), 11);
    EXPECT_EQ(model.media().carouselAssetIds(CarouselPick::edit(theirs.id)),
              QStringList({"asset-2", "asset-new"}));
    EXPECT_TRUE(model.media().carouselAssetIds(CarouselPick::newAt({})).isEmpty());

    // Nothing picked, or a carousel that is not there: nothing staged.
    EXPECT_FALSE(choose(model, {}, CarouselPick::edit(theirs.id)).has_value());
    EXPECT_FALSE(choose(model, picked, CarouselPick::edit(QUuid::createUuid())).has_value());
}

// A carousel of this computer's photos from two folders (tracked) and the
// other person's: what each hand-back of the picker leaves on it. Photos
// already on it stay unless the picker showed them chosen and they did not
// come back; past 30 the rest stay off and are counted.
TEST_F(AppMediaTest, CarouselPhotosStayUnlessTakenOffAndThoseOverThirtyAreCounted)
{
    struct Case {
        const char *what;
        bool throughNewPick;       // the tray's carousel dropped while one is up
        QStringList handedBackOld; // of summer/a, winter/b, summer/c (tracked)
        int freshFromAnotherFolder;
        int theirs;
        QStringList expectedOld; // tracked photos still on, in order
        int expectedCount;
        int expectedLeftOut;
    };
    const QString sa = QStringLiteral("/p/summer/a.jpg"), wb = QStringLiteral("/p/winter/b.jpg"),
                  sc = QStringLiteral("/p/summer/c.jpg");
    const std::vector<Case> cases = {
        {"all three kept, two added from another folder", false, {sa, wb, sc}, 2, 1, {sa, wb, sc}, 6, 0},
        {"one taken off in the picker", false, {sa, sc}, 0, 1, {sa, sc}, 3, 0},
        {"added through a new pick: nothing was offered for taking off", true, {}, 2, 1, {sa, wb, sc}, 6, 0},
        {"twenty-five of theirs, three kept, five more: thirty, three counted",
         false,
         {sa, wb, sc},
         5,
         25,
         {sa, wb, sc},
         30,
         3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AppDevice device{room, sleeper, network, QStringLiteral("carousel")};
        AppModel &model = device.launch();
        BoardItem theirs = noteItem(Date{start}, std::nullopt, QUuid::createUuid(), PartnerID::b);
        CarouselPayload carousel;
        for (int i = 0; i < c.theirs; ++i)
            carousel.photos.push_back({QUuid::createUuid(), std::nullopt, 1.0});
        theirs.payload = carousel;
        model.adopt(boardWith({theirs}, Date{start}));
        // This computer put three photos from two folders on it earlier.
        ASSERT_EQ(choose(model, {{sa, jpegOf(40, 30)}, {wb, jpegOf(41, 30)}, {sc, jpegOf(42, 30)}},
                         CarouselPick::edit(theirs.id)),
                  theirs.id);
        const std::vector<QUuid> before = mediaIdsOf(*staged(model, theirs.id)->payload.carousel());
        ASSERT_EQ(model.media().carouselAssetIds(CarouselPick::edit(theirs.id)), (QStringList{sa, wb, sc}));

        std::vector<PickedPhoto> picked;
        for (const QString &old : c.handedBackOld)
            picked.push_back({old, std::nullopt});
        for (int i = 0; i < c.freshFromAnotherFolder; ++i)
            picked.push_back({QStringLiteral("/p/autumn/%1.jpg").arg(i), jpegOf(50 + i, 30)});
        const auto choice =
            chooseWhole(model, picked,
                        c.throughNewPick ? CarouselPick::newAt({300, 300}) : CarouselPick::edit(theirs.id));
        ASSERT_EQ(choice.item, theirs.id);
        EXPECT_EQ(choice.leftOut, c.expectedLeftOut);
        const std::vector<QUuid> after = mediaIdsOf(*staged(model, theirs.id)->payload.carousel());
        EXPECT_EQ(int(after.size()), c.expectedCount);
        // Theirs first, unchanged; then the old photos that stay, as they were.
        EXPECT_EQ(std::vector<QUuid>(after.begin(), after.begin() + c.theirs),
                  std::vector<QUuid>(before.begin(), before.begin() + c.theirs));
        const QStringList order{sa, wb, sc};
        std::vector<QUuid> expectedOld;
        for (const QString &old : c.expectedOld)
            expectedOld.push_back(before[size_t(c.theirs + order.indexOf(old))]);
        EXPECT_EQ(std::vector<QUuid>(after.begin() + c.theirs, after.begin() + c.theirs + expectedOld.size()),
                  expectedOld);
        // The old photos are still offered as chosen next time.
        EXPECT_EQ(model.media().carouselAssetIds(CarouselPick::edit(theirs.id)).mid(0, c.expectedOld.size()),
                  c.expectedOld);
    }
}

TEST_F(AppMediaTest, ANewCarouselKeepsTheFirstThirtyReadablePhotos)
{
    AppModel &model = a.launch();
    std::vector<PickedPhoto> picked;
    picked.push_back({std::nullopt, QByteArray("not a picture")});
    for (int i = 0; i < 32; ++i)
        picked.push_back({QStringLiteral("a%1").arg(i), jpegOf(40, 30 + i)});
    const auto choice = chooseWhole(model, picked, CarouselPick::newAt({640, 360}));
    const auto id = choice.item;
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(choice.leftOut, 2);
    const BoardItem *item = staged(model, *id);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->center, QPointF(640, 360));
    const CarouselPayload *carousel = item->payload.carousel();
    ASSERT_EQ(carousel->photos.size(), 30u);
    EXPECT_DOUBLE_EQ(*carousel->photos[0].aspect, 40.0 / 30.0);
    EXPECT_DOUBLE_EQ(*carousel->photos[29].aspect, 40.0 / 59.0);
    EXPECT_EQ(model.media().carouselAssetIds(CarouselPick::edit(*id)).size(), 30);
}

TEST_F(AppMediaTest, TheOtherPersonsBatchIsAnnouncedWithItsPicture)
{
    if (!StubNotificationServer::available())
        GTEST_SKIP() << "no dbus-daemon or python3 here";
    StubNotificationServer server;
    ASSERT_TRUE(server.start());
    AppModel &model = connectedA();
    model.media().notifications().setBus(server.connection());
    model.setPartnerNames({{PartnerID::b, QStringLiteral("Lou <3")}});

    // Their photo is on the server; this computer has it cached once shown.
    PhotoPayload print;
    print.mediaId = QUuid::createUuid();
    print.caption = QStringLiteral("<i>us</i>");
    ASSERT_TRUE(MediaStore::writeCache(paths(), print.mediaId, jpegOf(8, 8)));
    BoardItem photo = noteItem(Date{start}, std::nullopt, QUuid::createUuid(), PartnerID::b);
    photo.payload = print;

    QTemporaryDir partnerDir;
    auto partner = SyncClient::make(room.serverUrl(), CoupleToken(tokenB), QStringLiteral("partner-computer"),
                                    &network, std::make_shared<QtWebSocketTransport>(),
                                    std::make_shared<DurableOutbox>(partnerDir.filePath("outbox")),
                                    SyncClient::Configuration::standard(), sleeper, sleeper);
    partner->connect();
    ASSERT_TRUE(runUntil([&] { return partner->messages().bufferedCount() > 0; }));
    const std::vector<Op> batch{Op::upsert(noteItem(Date{start}, std::nullopt, QUuid::createUuid(),
                                                    PartnerID::b, QStringLiteral("  dinner & a film?\n"))),
                                Op::upsert(photo)};
    runTask([&](CancellationToken) { return partner->send(batch, QUuid::createUuid()); });

    const QJsonObject got = server.next();
    EXPECT_EQ(got.value("summary").toString(), "Lou &lt;3 sent 2 things");
    EXPECT_EQ(got.value("body").toString(), "dinner &amp; a film?");
    EXPECT_EQ(got.value("hints").toObject().value("image-path").toString(),
              paths().media(print.mediaId, false));
    partner->shutdown();
}

} // namespace
