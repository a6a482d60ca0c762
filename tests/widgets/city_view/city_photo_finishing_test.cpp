/*
 * Checks the steps a photograph passes through around the page, using generated pictures and JSON
 * instead of a browser. CityPage::captureArguments turns a request into the object for the page,
 * and CityPage::readAnswer turns the reply into pictures or throws a CityRenderFailure.
 * CityPhotoFinishing::keep then brings the pictures down to the size of their shot, and
 * CityViewStore::paint smooths the colours, with depth deciding where smoothing must stop.
 * describe masks keys in the text of an error. Many checks compare exact pixels, so the helpers
 * build pictures whose values follow from the position.
 */
#include "core/support/clock.h"
#include "widgets/city_view/city_paint.h"
#include "widgets/city_view/city_photo_finishing.h"
#include "widgets/city_view/city_view_store.h"

#include <QBuffer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// A depth picture of 2 × 2 blocks, each block one value; a colour picture of
// smooth bands.
CityRenderer::Photograph sample(int w, int h)
{
    QImage color(w, h, QImage::Format_RGBA8888_Premultiplied);
    QImage depth(w, h, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            color.setPixelColor(x, y, QColor(x * 255 / w, y * 255 / h, 128));
            // Blocks side by side differ by 7 or 13 and have opposite blue, so a blend of the two
            // matches neither. Red holds the low byte of the number and green the high byte. At x
            // = 4, y = 2 it is 2 * 7 + 1 * 13 = 27, and blue is 255 because 2 + 1 is odd.
            const int block = (x / 2) * 7 + (y / 2) * 13;
            depth.setPixelColor(x, y,
                                QColor(block % 256, (block / 256) % 256, (x / 2 + y / 2) % 2 ? 255 : 0));
        }
    return {color, depth, {"Map data", "Other"}, true, 0.8};
}

TEST(CityPhotoFinishing, KeepFitsASupersampledPhotographToItsShotWithExactDepth)
{
    const CityRenderer::Photograph photograph = sample(3000, 3400);
    const CityRenderer::Photograph kept = CityPhotoFinishing::keep(photograph, CityShot::pane);
    ASSERT_EQ(kept.color.size(), QSize(1500, 1700));
    ASSERT_EQ(kept.depth.size(), QSize(1500, 1700));
    EXPECT_EQ(kept.credits, photograph.credits);
    EXPECT_TRUE(kept.complete);
    EXPECT_EQ(kept.coverage, 0.8);

    // Each target pixel covers one whole 2 × 2 block: its depth is that block's
    // value exactly, never a blend with a neighbour.
    int wrongDepth = 0;
    int colourOff = 0;
    // Odd strides visit even and odd rows and columns alike, in 243 × 300 samples. Misses are
    // counted, so a broken filter gives one failure with a number and not thousands.
    for (int y = 0; y < 1700; y += 7)
        for (int x = 0; x < 1500; x += 5) {
            if (kept.depth.pixel(x, y) != photograph.depth.pixel(2 * x, 2 * y))
                ++wrongDepth;
            const QColor c = kept.color.pixelColor(x, y);
            // The colour ramps rise one level in about 12 or 13 source pixels, so a filtered value
            // stays within 2 of the source beside it. Blue is 128 everywhere and must survive
            // exactly.
            const QColor expected = photograph.color.pixelColor(2 * x + 1, 2 * y + 1);
            if (std::abs(c.red() - expected.red()) > 2 || std::abs(c.green() - expected.green()) > 2 ||
                c.blue() != 128)
                ++colourOff;
        }
    EXPECT_EQ(wrongDepth, 0);
    EXPECT_EQ(colourOff, 0);
}

TEST(CityPhotoFinishing, KeepLeavesAPhotographThatFitsAndShrinksOneTooWideOrTooTall)
{
    struct Case {
        QSize delivered;
        bool downscaled;
    };
    // The limit is inclusive, and one pixel over it is enough to shrink. The result then takes the
    // shot's exact size, not the photograph's proportions: 1600 × 1700 would keep its shape at
    // 1500 × 1594, yet becomes 1500 × 1700.
    const Case cases[] = {
        {{1500, 1700}, false}, {{1200, 1000}, false}, {{1600, 1700}, true}, {{1500, 1701}, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.delivered.width() << "x" << c.delivered.height());
        const CityRenderer::Photograph photograph = sample(c.delivered.width(), c.delivered.height());
        const CityRenderer::Photograph kept = CityPhotoFinishing::keep(photograph, CityShot::pane);
        EXPECT_EQ(kept.color.size(), c.downscaled ? QSize(1500, 1700) : c.delivered);
        EXPECT_EQ(kept.depth.size(), kept.color.size());
        if (!c.downscaled) {
            EXPECT_EQ(kept.color.cacheKey(), photograph.color.cacheKey()); // the same picture, not a copy
        }
    }
}

TEST(CityPhotoFinishing, LanczosKeepsFlatColourFlatAndSharpensLessThanItBlurs)
{
    // Ratios of 3.01 and about 3.13 make the filter weights vary from one target pixel to the
    // next. They must add up to one each time, or the flat colour would drift.
    QImage flat(301, 97, QImage::Format_ARGB32);
    flat.fill(QColor(200, 40, 90));
    const QImage small = CityPhotoFinishing::lanczos(flat, 100, 31);
    ASSERT_EQ(small.size(), QSize(100, 31));
    for (int y = 0; y < 31; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(small.pixelColor(x, y), QColor(200, 40, 90)) << x << "," << y;

    // A hard edge keeps its two sides and passes through between them.
    QImage edge(400, 4, QImage::Format_ARGB32);
    edge.fill(Qt::black);
    for (int y = 0; y < 4; ++y)
        for (int x = 200; x < 400; ++x)
            edge.setPixelColor(x, y, Qt::white);
    // Halving moves the edge from column 200 to column 100. Columns 10 and 190 are 90 away from
    // it, out of the filter's reach, and must be pure. Columns 99 and 100 touch it and get loose
    // mirrored bounds: above 100 on the white side, below 255 - 100 = 155 on the black one.
    const QImage half = CityPhotoFinishing::lanczos(edge, 200, 2);
    EXPECT_EQ(half.pixelColor(10, 0).red(), 0);
    EXPECT_EQ(half.pixelColor(190, 0).red(), 255);
    EXPECT_GT(half.pixelColor(100, 1).red(), 100);
    EXPECT_LT(half.pixelColor(99, 1).red(), 155);

    EXPECT_TRUE(CityPhotoFinishing::lanczos(QImage(), 10, 10).isNull());
    EXPECT_TRUE(CityPhotoFinishing::lanczos(flat, 0, 10).isNull());
}

QString pngDataUrl(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

TEST(CityPageAnswer, ReadsPicturesCreditsAndMarksWithTheirDefaults)
{
    QImage red(4, 3, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QString url = pngDataUrl(red);
    // The exact credit Google is dropped, while the lower-case one and Google Earth stay: the
    // comparison takes the whole text with its case.
    const QJsonObject full{
        {"color", url},
        {"depth", url},
        {"credits", QJsonArray{"Map data ©2026", "Google", "google", "Google Earth", "Other"}},
        {"complete", true},
        {"coverage", 0.75}};
    const CityRenderer::Photograph photograph = CityPage::readAnswer(full);
    EXPECT_EQ(photograph.color.size(), QSize(4, 3));
    EXPECT_EQ(photograph.color.pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(photograph.depth.size(), QSize(4, 3));
    EXPECT_EQ(photograph.credits, QStringList({"Map data ©2026", "google", "Google Earth", "Other"}));
    EXPECT_TRUE(photograph.complete);
    EXPECT_EQ(photograph.coverage, 0.75);

    // Values of the wrong type give defaults and are not converted: credits sent as one string
    // count as none, and the text 0.2 gives coverage 1. A missing `complete` reads as false, which
    // makes the store retake the photograph after 300 s.
    const CityRenderer::Photograph bare = CityPage::readAnswer(
        QJsonObject{{"color", url}, {"depth", url}, {"credits", "Map data"}, {"coverage", "0.2"}});
    EXPECT_TRUE(bare.credits.isEmpty());
    EXPECT_FALSE(bare.complete);
    EXPECT_EQ(bare.coverage, 1);
}

TEST(CityPageAnswer, AnswersWithoutReadablePicturesAreBadResponses)
{
    QImage red(4, 3, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QString url = pngDataUrl(red);
    const qsizetype comma = url.indexOf(',');
    QString withBreak = url;
    // Eight Base64 characters come before the break, so it falls inside the data. Qt's decoder
    // skips such characters by default, so refusing this answer takes strict decoding.
    withBreak.insert(comma + 9, QLatin1Char('\n'));
    const QJsonValue answers[] = {
        QJsonValue(QStringLiteral("not an object")),
        QJsonObject{{"depth", url}},
        QJsonObject{{"color", url}},
        QJsonObject{{"color", 7}, {"depth", url}},
        QJsonObject{{"color", QString(url).remove(comma, 1)}, {"depth", url}}, // no comma
        QJsonObject{{"color", withBreak}, {"depth", url}},                     // a line break in the Base64
        QJsonObject{{"color", url}, {"depth", "data:image/png;base64,aGVsbG8="}}, // Base64, but no image
    };
    for (const QJsonValue &answer : answers) {
        try {
            CityPage::readAnswer(answer);
            // Reached only when readAnswer returned. The answer is wrapped in an object because a
            // JSON document cannot be built from a bare value, and cut short because the pictures
            // make it long.
            ADD_FAILURE() << "accepted "
                          << QJsonDocument(QJsonObject{{"a", answer}}).toJson().left(200).toStdString();
        } catch (const CityRenderFailure &failure) {
            EXPECT_EQ(failure.kind(), CityRenderFailure::Kind::BadResponse);
        }
    }
}

TEST(CityPageAnswer, TheCaptureArgumentsCarryTheRequestUnderThePagesNames)
{
    // The ten values all differ, so two swapped fields cannot go unnoticed; `height` and the
    // picture's height, sent as heightPx, are the easiest to confuse. The key holds both kinds of
    // quote and must arrive unchanged.
    CityRenderer::Request request{1.5, -2.25, 90, 40, -6, 56, 1500, 1700, 2, 8};
    const QJsonObject req = CityPage::captureArguments(request, QStringLiteral("k\"3y'"));
    EXPECT_EQ(req.value("key").toString(), QStringLiteral("k\"3y'"));
    EXPECT_EQ(req.value("lat").toDouble(), 1.5);
    EXPECT_EQ(req.value("lon").toDouble(), -2.25);
    EXPECT_EQ(req.value("heading").toDouble(), 90);
    EXPECT_EQ(req.value("height").toDouble(), 40);
    EXPECT_EQ(req.value("pitch").toDouble(), -6);
    EXPECT_EQ(req.value("fov").toDouble(), 56);
    EXPECT_EQ(req.value("width").toInt(), 1500);
    EXPECT_EQ(req.value("heightPx").toInt(), 1700);
    EXPECT_EQ(req.value("supersample").toDouble(), 2);
    EXPECT_EQ(req.value("sse").toDouble(), 8);
}

TEST(CityPhotoFinishing, DescribeBlotsOutTheKeyAndEveryKeyValue)
{
    struct Case {
        std::exception_ptr error;
        QString scrub;
        QString expected;
    };
    const QString e(QChar(0x2026));
    // Two rules mask text. The scrub string is replaced wherever it occurs, and the value after
    // key= is replaced even when it is some other key, up to an ampersand or a space. A quote
    // right after key= is left alone, as the fifth case shows. The last case is a plain standard
    // exception, whose text gets the same masking.
    const Case cases[] = {
        {std::make_exception_ptr(CityRenderFailure::noPage()), "k3y", "the page never loaded"},
        {std::make_exception_ptr(CityRenderFailure::badResponse()), "k3y",
         "the page answered with no pictures"},
        {std::make_exception_ptr(CityRenderFailure::script("bad k3y and k3y again")), "k3y",
         "bad " + e + " and " + e + " again"},
        {std::make_exception_ptr(CityRenderFailure::script("GET /root.json?key=other&session=1 \"x\"")),
         "k3y", "GET /root.json?key=" + e + "&session=1 \"x\""},
        {std::make_exception_ptr(CityRenderFailure::script("key=abc def key=\"q\"")), "",
         "key=" + e + " def key=\"q\""},
        {std::make_exception_ptr(std::runtime_error("socket k3y closed")), "k3y", "socket " + e + " closed"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CityPhotoFinishing::describe(c.error, c.scrub), c.expected);
}

// A 40 × 30 photograph: red on the left half, blue on the right, sky
// (clear) along the top five rows; depth flat, or stepping from near (left)
// to far (right) at the middle.
CityRenderer::Photograph twoSurfaces(bool step)
{
    QImage color(40, 30, QImage::Format_RGBA8888_Premultiplied);
    QImage depth(40, 30, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            color.setPixelColor(x, y,
                                y < 5    ? QColor(Qt::transparent)
                                : x < 20 ? QColor(200, 40, 40)
                                         : QColor(40, 40, 200));
            // The jump from 60 to 160 sits at column 20, where the colour changes too. The flat
            // and the stepped picture share their colours, so a difference between their painted
            // results comes from depth alone.
            const int d = y < 5 ? 255 : (step && x >= 20) ? 160 : 60;
            depth.setPixelColor(x, y, QColor(d, d, d));
        }
    return {color, depth, {}, true, 1};
}

TEST(CityPhotoFinishing, PaintKeepsTheSizeAndTheSkyAndNeverBlendsAcrossADistanceJump)
{
    CityViewStore store(SystemClock::shared(), nullptr, nullptr);
    // Without shaders paint() returns a null image, and the checks below would say nothing about
    // smoothing.
    ASSERT_TRUE(store.hasShaders());
    const CityRenderer::Photograph flat = twoSurfaces(false);
    const CityRenderer::Photograph stepped = twoSurfaces(true);
    const QImage paintedFlat = store.paint(flat);
    const QImage paintedStep = store.paint(stepped);
    ASSERT_EQ(paintedFlat.size(), QSize(40, 30));
    ASSERT_EQ(paintedStep.size(), QSize(40, 30));
    EXPECT_EQ(paintedStep, store.paint(stepped)); // the same inputs, the same pixels

    EXPECT_EQ(paintedStep.pixelColor(10, 2).alpha(), 0);            // the sky stays clear
    EXPECT_EQ(paintedStep.pixelColor(10, 20), QColor(200, 40, 40)); // inside a surface: its own colour
    // One surface: the smoothing reaches over the colour edge.
    EXPECT_GT(paintedFlat.pixelColor(20, 20).red(), 40);
    EXPECT_GT(paintedFlat.pixelColor(19, 20).blue(), 40);
    // A distance jump: no colour crosses it, and the nearer side is inked.
    EXPECT_EQ(paintedStep.pixelColor(20, 20), QColor(40, 40, 200));
    // Column 19 is the last one on the near side. Its red 200 and blue 40 shrink by the same
    // factor, 1 - paintInk: a pure darkening, since colour from the blue surface would have raised
    // the blue. Column 20, on the far side, gets no ink.
    const QColor inked = paintedStep.pixelColor(19, 20);
    EXPECT_EQ(inked.blue(), qRound(40 * (1 - CityViewStore::paintInk)));
    EXPECT_EQ(inked.red(), qRound(200 * (1 - CityViewStore::paintInk)));
}

TEST(CityPhotoFinishing, WithoutAPictureLibraryNothingIsPainted)
{
    CityViewStore store(SystemClock::shared(), nullptr, nullptr);
    // With the flag off paint() returns null; the store tests show that the photograph is then
    // kept as taken.
    store.setHasShaders(false);
    EXPECT_TRUE(store.paint(twoSurfaces(true)).isNull());
    EXPECT_TRUE(cityPaint(QSize(), QImage(4, 4, QImage::Format_ARGB32), QImage(), 2, 0.55f).isNull());
}

} // namespace
