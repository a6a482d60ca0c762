/*
 * Drives the board's picture store through coroutine loaders that the tests supply. The gated
 * loader suspends until its gate opens, which lets a test look at the store while a load is in
 * flight. The answer must be set before the gate opens, and the event loop then runs until the
 * task is ready. The other loaders finish without suspending, so those tests need no event loop.
 */
#include "support/event_loop.h"
#include "widgets/support/board_image_store.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroSignal>
#include <QSignalSpy>

using namespace quillet;

namespace {

// Holds every loader call until the test answers it.
class Gate : public QObject {
    Q_OBJECT
public:
    // Raised before the loader suspends, so requests that are still waiting count too.
    int calls = 0;
    // Read only after the gate opens; an empty value is a miss.
    std::optional<QImage> answer;
    void open() { emit opened(); }
signals:
    void opened();
};

QImage picture(QColor colour)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

BoardImageStore::MediaLoader gatedMedia(Gate &gate)
{
    // The reference to the gate lives in the closure, not in the coroutine's frame, so the closure
    // and the gate must both outlive a suspended call.
    return [&gate](QUuid) -> QCoro::Task<std::optional<QImage>> {
        ++gate.calls;
        co_await qCoro(&gate, &Gate::opened);
        co_return gate.answer;
    };
}

} // namespace

TEST(BoardImageStore, LoadsEachMediaOnceAndRemembersMisses)
{
    BoardImageStore store;
    Gate gate;
    const QUuid id = QUuid::createUuid();
    // Without a loader nothing happens and nothing is marked.
    auto none = store.loadMedia(id);
    EXPECT_FALSE(store.isMediaMissed(id));
    store.mediaLoader = gatedMedia(gate);

    QSignalSpy changed(&store, &BoardImageStore::mediaChanged);
    auto first = store.loadMedia(id);
    auto second = store.loadMedia(id);
    EXPECT_TRUE(second.isReady()); // returns at once while the first is in flight
    EXPECT_TRUE(store.isMediaInFlight(id));
    EXPECT_EQ(gate.calls, 1);
    gate.answer = std::nullopt;
    gate.open();
    EXPECT_TRUE(test::runUntil([&] { return first.isReady(); }));
    EXPECT_FALSE(store.isMediaInFlight(id));
    EXPECT_TRUE(store.isMediaMissed(id));
    EXPECT_EQ(changed.count(), 0); // a miss tells nobody

    // The id is marked as missed, so this load ends without reaching the loader.
    auto again = store.loadMedia(id);
    EXPECT_EQ(gate.calls, 1); // missed stays missed
    // A picture handed in from outside clears the miss and is announced, unlike the miss itself.
    store.setMedia(picture(Qt::red), id);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(store.isMediaMissed(id));
    ASSERT_TRUE(store.imageForMedia(id));
    auto held = store.loadMedia(id);
    EXPECT_EQ(gate.calls, 1); // held: the loader is not asked

    // Forgetting removes the picture without marking a miss, so the next load asks the loader
    // again.
    store.forgetMedia(id);
    EXPECT_FALSE(store.imageForMedia(id));
    // Blue instead of the earlier red shows that the picture held afterwards came from the second
    // load.
    gate.answer = picture(Qt::blue);
    auto reload = store.loadMedia(id);
    EXPECT_EQ(gate.calls, 2);
    gate.open();
    test::runUntil([&] { return reload.isReady(); });
    ASSERT_TRUE(store.imageForMedia(id));
    EXPECT_EQ(store.imageForMedia(id)->pixelColor(0, 0), QColor(Qt::blue));
}

// Forgetting does not cancel a load: the second forget comes while the loader is suspended, and
// the answer is stored all the same.
TEST(BoardImageStore, ForgettingDuringALoadStillTakesItsAnswer)
{
    BoardImageStore store;
    Gate gate;
    store.mediaLoader = gatedMedia(gate);
    const QUuid id = QUuid::createUuid();
    store.setMedia(picture(Qt::red), id);
    store.forgetMedia(id);
    auto load = store.loadMedia(id);
    store.forgetMedia(id);
    EXPECT_FALSE(store.imageForMedia(id));
    gate.answer = picture(Qt::green);
    gate.open();
    test::runUntil([&] { return load.isReady(); });
    ASSERT_TRUE(store.imageForMedia(id));
}

TEST(BoardImageStore, ArtworkMissesLeaveNoTraceAndFacesAreBySlot)
{
    BoardImageStore store;
    int calls = 0;
    store.artworkLoader = [&calls](QUrl) -> QCoro::Task<std::optional<QImage>> {
        ++calls;
        co_return std::nullopt;
    };
    const QUrl url(QStringLiteral("https://example.org/cover.jpg"));
    auto a = store.loadArtwork(url);
    // Unlike a media miss, an artwork miss is not remembered, so the same address reaches the
    // loader twice.
    auto b = store.loadArtwork(url);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(store.imageForArtwork(url));

    QSignalSpy faces(&store, &BoardImageStore::facesChanged);
    store.setFace(picture(Qt::red), PartnerID::a);
    store.setFace(picture(Qt::blue), PartnerID::b);
    // Clearing a slot is announced like filling one, which makes three signals, and the other
    // partner's face stays.
    store.setFace(std::nullopt, PartnerID::a);
    EXPECT_FALSE(store.imageForFace(PartnerID::a));
    EXPECT_TRUE(store.imageForFace(PartnerID::b));
    EXPECT_EQ(faces.count(), 3);
}

// Holds are counted per picture: after two holds and one release one is left and the picture
// stays; the second release brings the count to zero and lets it go.
TEST(BoardImageStore, AHeldPictureIsForgottenOnlyWhenNoViewShowsIt)
{
    BoardImageStore store;
    const QUuid id = QUuid::createUuid();
    store.setMedia(picture(Qt::red), id);
    store.holdMedia(id); // a carousel
    store.holdMedia(id); // a photo print of the same picture
    store.releaseMedia(id);
    EXPECT_FALSE(store.forgetMediaUnlessHeld(id));
    EXPECT_TRUE(store.imageForMedia(id));
    store.releaseMedia(id);
    EXPECT_TRUE(store.forgetMediaUnlessHeld(id));
    EXPECT_FALSE(store.imageForMedia(id));
}

TEST(BoardImageStore, MissesAreAskedAgainOnceTheRoomConnects)
{
    BoardImageStore store;
    int calls = 0;
    store.mediaLoader = [&calls](QUuid) -> QCoro::Task<std::optional<QImage>> {
        ++calls;
        co_return std::nullopt;
    };
    const QUuid id = QUuid::createUuid();
    auto first = store.loadMedia(id);
    auto second = store.loadMedia(id);
    EXPECT_EQ(calls, 1);
    // Without this the third load would stop at the remembered miss, as the second did.
    store.forgetMisses();
    auto third = store.loadMedia(id);
    EXPECT_EQ(calls, 2);
}

TEST(BoardImageStore, TheSharedStoreHasNoLoaders)
{
    EXPECT_FALSE(BoardImageStore::shared().mediaLoader);
    EXPECT_FALSE(BoardImageStore::shared().artworkLoader);
}

#include "board_image_store_test.moc"
