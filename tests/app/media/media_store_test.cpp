// The media store: board pictures (shrunk, upright, on white), capture dates,
// the cache's names and lookups, and the media endpoint's PUT and GET on a
// loopback server.
#include "app/media/media_store.h"
#include "core/protocol/quillet_core_error.h"
#include "test_pictures.h"

#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

// A failed decode becomes a null image of size 0x0, so the caller's size check reports it and no
// empty optional is dereferenced.
QImage decoded(const QByteArray &bytes)
{
    return MediaStore::decode(bytes).value_or(QImage());
}

// The limits are loose because JPEG shifts colours slightly. The test on blue is what tells red
// from white, which has a high red value as well.
bool isReddish(QRgb pixel)
{
    return qRed(pixel) > 150 && qBlue(pixel) < 100;
}

TEST(MediaPicturesTest, BoardPicturesAreShrunkUprightJpegsOnWhite)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QSize expected;
    };
    // The longer side is brought down to 1600 and the other follows in proportion: 4000x800 is
    // scaled by 0.4 to 1600x320. Orientation 6 swaps the sides first, so 4032x3024 counts as
    // 3024x4032 and ends as 1200x1600. Pictures already within the limit keep their size.
    const Case cases[] = {
        {"panorama", jpegOf(4000, 800), QSize(1600, 320)},
        {"turned a quarter by its orientation", withExif(jpegOf(4032, 3024), 6, std::nullopt),
         QSize(1200, 1600)},
        {"small stays small", jpegOf(300, 200), QSize(300, 200)},
        {"transparent png", transparentPng(400, 100), QSize(400, 100)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto jpeg = MediaStore::downscaledJPEG(c.bytes, MediaStore::boardQuality);
        ASSERT_TRUE(jpeg.has_value());
        // These two bytes open every JPEG, so this shows that the PNG input was converted as well.
        EXPECT_TRUE(jpeg->startsWith("\xFF\xD8"));
        const QImage image = decoded(*jpeg);
        EXPECT_EQ(image.size(), c.expected);
        EXPECT_FALSE(image.hasAlphaChannel());
    }

    // The orientation turned the picture clockwise: its red left edge is on top.
    const QImage upright =
        decoded(*MediaStore::downscaledJPEG(withExif(jpegOf(4032, 3024), 6, std::nullopt), 0.82));
    // The turned picture is 1200 wide and 1600 high, so x = 600 is its middle column and the rows
    // 10 and 1590 lie just inside the top and bottom edges.
    EXPECT_TRUE(isReddish(upright.pixel(600, 10)));
    EXPECT_FALSE(isReddish(upright.pixel(600, 1590)));

    // Transparent pixels came out white, opaque ones kept their colour.
    const QImage flat = decoded(*MediaStore::downscaledJPEG(transparentPng(400, 100), 0.82));
    // x = 50 falls in the transparent part of the picture and x = 350 in the opaque blue part. The
    // bounds leave room for compression loss; exact values would not survive it.
    EXPECT_GT(qGray(flat.pixel(50, 50)), 245);
    EXPECT_GT(qBlue(flat.pixel(350, 50)), 200);
    EXPECT_LT(qRed(flat.pixel(350, 50)), 40);

    // Bytes that are no picture, and no bytes at all, give an empty optional and do not throw.
    EXPECT_FALSE(MediaStore::downscaledJPEG("%PDF-1.4 not a picture", 0.82).has_value());
    EXPECT_FALSE(MediaStore::downscaledJPEG({}, 0.82).has_value());
}

TEST(MediaPicturesTest, OnWhiteKeepsOpaqueImagesAndFlattensTransparentOnes)
{
    QImage opaque(20, 10, QImage::Format_RGB32);
    opaque.fill(Qt::green);
    const auto same = MediaStore::onWhite(opaque);
    ASSERT_TRUE(same);
    // QImage copies share their pixel data and its cache key until one is modified, so equal keys
    // prove that an opaque image is handed back without being redrawn.
    EXPECT_EQ(same->cacheKey(), opaque.cacheKey());

    QImage sticker(20, 10, QImage::Format_ARGB32);
    sticker.fill(Qt::transparent);
    // One opaque pixel on a transparent field: the field must turn white and this pixel must stay
    // pure red. No JPEG step is involved, so the comparisons below can be exact.
    sticker.setPixel(15, 5, qRgba(255, 0, 0, 255));
    const auto flat = MediaStore::onWhite(sticker);
    ASSERT_TRUE(flat);
    EXPECT_FALSE(flat->hasAlphaChannel());
    EXPECT_EQ(flat->size(), sticker.size());
    EXPECT_EQ(flat->pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(flat->pixel(15, 5), qRgb(255, 0, 0));

    EXPECT_FALSE(MediaStore::onWhite(QImage()).has_value());
}

TEST(MediaPicturesTest, CaptureDateIsTheExifWallClockTimeHere)
{
    // Read in this computer's time zone, as the camera wrote it.
    const QDateTime local(QDate(2024, 6, 1), QTime(18, 30, 0), Qt::LocalTime);
    const auto taken = MediaStore::captureDate(withExif(jpegOf(32, 24), std::nullopt, "2024:06:01 18:30:00"));
    ASSERT_TRUE(taken.has_value());
    // Both sides read the wall clock time in the local zone, so the expected number of seconds
    // varies with the machine, yet the test holds in any zone.
    EXPECT_DOUBLE_EQ(taken->secondsSince1970, double(local.toSecsSinceEpoch()));

    // Beside an orientation, too.
    EXPECT_TRUE(MediaStore::captureDate(withExif(jpegOf(32, 24), 6, "2024:06:01 18:30:00")).has_value());
    // A screenshot without EXIF, an unreadable date, no picture at all: none.
    EXPECT_FALSE(MediaStore::captureDate(jpegOf(32, 24)).has_value());
    EXPECT_FALSE(
        MediaStore::captureDate(withExif(jpegOf(32, 24), std::nullopt, "sometime in June")).has_value());
    // EXIF data is present here but carries only an orientation, so having EXIF is not enough for
    // a date.
    EXPECT_FALSE(MediaStore::captureDate(withExif(jpegOf(32, 24), 1, std::nullopt)).has_value());
    EXPECT_FALSE(MediaStore::captureDate(transparentPng(8, 8)).has_value());
    EXPECT_FALSE(MediaStore::captureDate("not a picture").has_value());
}

// Each test gets an empty directory, a listening server and a network manager of its own, so
// cached files and request counts start from nothing.
class MediaStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // Makes a new store per call, over the same directory, server and network manager. What one
    // store caches on disk is therefore found by the next. The store holds a plain pointer to the
    // fixture's network manager and must not outlive the fixture.
    MediaStore store()
    {
        return MediaStore{CoupleEndpoints{server.url(), QStringLiteral("couple-1")},
                          QStringLiteral("Bearer pl1.x"), &network,
                          AppPaths{dir.filePath(QStringLiteral("app"))}};
    }
    // Has to match the path that the store requests, since routes and recorded requests are looked
    // up by it. QUuid prints braces by default, hence the explicit format.
    QString mediaPath(const QUuid &id) const
    {
        return QStringLiteral("/couples/couple-1/media/") + id.toString(QUuid::WithoutBraces);
    }
    // Runs image() as a task and returns its finished result. The lambda holds the store by value,
    // so the temporary from store() need not live on.
    std::optional<QImage> download(const QUuid &id)
    {
        return runTask([s = store(), id](CancellationToken) { return s.image(id); }).resultNow();
    }

    // Members are destroyed in reverse order, so the network manager goes before the server it
    // talks to, and the directory goes last.
    QTemporaryDir dir;
    LoopbackHttpServer server;
    QNetworkAccessManager network;
};

TEST_F(MediaStoreTest, UploadsPutTheBytesWithTheirContentType)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QByteArray contentType;
    };
    // The type is read from the bytes: a PNG signature gives image/png, and the other two are sent
    // as image/jpeg, even the one that begins like a GIF.
    const Case cases[] = {
        {"png signature", transparentPng(8, 8), "image/png"},
        {"jpeg", jpegOf(8, 8), "image/jpeg"},
        {"anything else", "GIF89a....", "image/jpeg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = QUuid::createUuid();
        // A fresh id gives each case its own path, so the count of one request below cannot
        // include another case's upload.
        server.setRoute("PUT", mediaPath(id), LoopbackHttpServer::Response::withStatus(200));
        auto upload =
            runTask([s = store(), bytes = c.bytes, id](CancellationToken) { return s.upload(bytes, id); });
        ASSERT_TRUE(upload.isFinished());
        // resultNow() throws the error the task ended with, so this is the check that a 200 counts
        // as success.
        EXPECT_NO_THROW(upload.resultNow());
        const auto requests = server.requests(mediaPath(id));
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].method, "PUT");
        EXPECT_EQ(requests[0].header("content-type"), c.contentType);
        EXPECT_EQ(requests[0].header("authorization"), "Bearer pl1.x");
        EXPECT_EQ(requests[0].body, c.bytes);
    }

    const QUuid refused = QUuid::createUuid();
    // A refusal must reach the caller as an error that carries the server's status, here 413.
    server.setRoute("PUT", mediaPath(refused), LoopbackHttpServer::Response::withStatus(413));
    auto upload = runTask([s = store(), refused](CancellationToken) { return s.upload("x", refused); });
    try {
        upload.resultNow();
        // Reached only when nothing was thrown; without it a swallowed error would let the test
        // pass.
        ADD_FAILURE() << "a 413 was taken for success";
    } catch (const QuilletCoreError &error) {
        // An ASSERT, because std::get on a different alternative would throw and hide which error
        // came back.
        ASSERT_TRUE(error.is<QuilletCoreError::BadServerResponse>());
        EXPECT_EQ(std::get<QuilletCoreError::BadServerResponse>(error.value()).status, 413);
    }
}

TEST_F(MediaStoreTest, DownloadsAreCachedUnchangedUnderTheirSignaturesExtension)
{
    const AppPaths paths = store().paths;
    struct Case {
        const char *name;
        QByteArray body;
        bool png;
    };
    const Case cases[] = {{"png", transparentPng(16, 8), true}, {"jpeg", jpegOf(16, 8), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = QUuid::createUuid();
        LoopbackHttpServer::Response response;
        response.body = c.body;
        // Deliberately says nothing about the format, so the file's extension has to come from the
        // bytes.
        response.contentType = "application/octet-stream";
        server.setRoute("GET", mediaPath(id), response);
        const auto image = download(id);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->size(), QSize(16, 8));
        QFile cached(paths.media(id, c.png));
        ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
        // Compared byte for byte: unlike board pictures, a download is not shrunk or encoded
        // again.
        EXPECT_EQ(cached.readAll(), c.body);
        EXPECT_FALSE(QFile::exists(paths.media(id, !c.png)));
        EXPECT_EQ(MediaStore::cachedFile(paths, id), paths.media(id, c.png));

        // Read from the cache afterwards: nothing more goes over the network.
        const auto asked = server.requests(mediaPath(id)).size();
        EXPECT_TRUE(download(id).has_value());
        // Compares the count from before the second download with the one after it, so a repeated
        // GET would raise it and fail.
        EXPECT_EQ(server.requests(mediaPath(id)).size(), asked);
    }
}

TEST_F(MediaStoreTest, FailedDownloadsAnswerNothingAndCacheNothing)
{
    const AppPaths paths = store().paths;
    LoopbackHttpServer::Response huge;
    huge.body = QByteArray(MediaStore::maxPictureBytes + 1024, 'x');
    // Overwrites the first eight bytes in place, so the body stays 1024 bytes over the cap but
    // begins as a PNG does. A look at the signature alone would not turn it away.
    huge.body.replace(0, 8, QByteArray("\x89PNG\r\n\x1a\n", 8));
    LoopbackHttpServer::Response notAPicture;
    notAPicture.body = "%PDF-1.4 not a picture";
    struct Case {
        const char *name;
        LoopbackHttpServer::Response response;
    };
    // Each answer fails in its own way: by status, by content, by size, or by pointing to another
    // address. All must come out as no image, without an exception.
    const Case cases[] = {
        {"404", LoopbackHttpServer::Response::json(R"({"error":"not_found"})", 404)},
        {"not a picture", notAPicture},
        {"larger than the cap", huge},
        {"redirect elsewhere",
         LoopbackHttpServer::Response::redirect(302, QUrl("http://localhost:9/elsewhere"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = QUuid::createUuid();
        server.setRoute("GET", mediaPath(id), c.response);
        EXPECT_FALSE(download(id).has_value());
        EXPECT_FALSE(MediaStore::cachedFile(paths, id).has_value());
        // Nothing was remembered: the next call asks again.
        EXPECT_FALSE(download(id).has_value());
        // One request from each of the two downloads. A count of 1 would mean that the failure had
        // been remembered.
        EXPECT_EQ(server.requests(mediaPath(id)).size(), 2);
    }
    // The null id names no picture, and no route is set for it.
    EXPECT_FALSE(download(QUuid()).has_value());
}

TEST_F(MediaStoreTest, TheJpgFileIsLookedUpBeforeThePng)
{
    const AppPaths paths = store().paths;
    // QFile does not create missing parent directories, so they must exist before the PNG is
    // written by hand.
    paths.ensureDirectories();
    const QUuid id = QUuid::createUuid();
    // At 4x4 this picture differs in size from the 8x8 JPEG stored later, so the size alone tells
    // which file was read.
    QImage green(4, 4, QImage::Format_RGB32);
    green.fill(Qt::green);
    QFile png(paths.media(id, true));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write(encoded(green, "png"));
    // Closing flushes the buffered bytes, so the lookup below finds the complete file.
    png.close();
    EXPECT_EQ(MediaStore::cachedFile(paths, id), paths.media(id, true));

    // Stores a JPEG under the same id, and from here on the lookup, the cached image and the
    // download must all answer with it.
    ASSERT_TRUE(MediaStore::writeCache(paths, id, jpegOf(8, 8)));
    EXPECT_EQ(MediaStore::cachedFile(paths, id), paths.media(id, false));
    EXPECT_EQ(MediaStore::cachedImage(paths, id)->size(), QSize(8, 8));
    EXPECT_EQ(download(id)->size(), QSize(8, 8));
    // No route was set in this test, and the download was answered from disk without asking the
    // server once.
    EXPECT_EQ(server.requestCount(), 0);
    // A lowercase strict UUID names the file.
    EXPECT_TRUE(paths.media(id, false).endsWith(id.toString(QUuid::WithoutBraces).toLower() + ".jpg"));
}

} // namespace
