/*
 * Checks how encoded picture bytes become a cropped sticker with a PNG, and which failure comes
 * back when they can't. Most tests paint a picture with known geometry, encode it in memory, pass
 * it to a StickerCutter and compare sizes and pixels with numbers worked out by hand. A fake
 * lifter stands in for subject detection and counts its calls, which shows whether the picture's
 * own transparency was used instead. The last tests run the real GrabCut lifter, alone and through
 * a default cutter. Some results are also saved as PNGs for looking at.
 */
#include "app/composers/grab_cut_subject_lifter.h"
#include "app/composers/sticker_cutter.h"

#include "support/task_runner.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QThread>

#include <atomic>
#include <gtest/gtest.h>

using namespace quillet;

namespace {

QByteArray encode(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality 95 keeps JPEG artefacts low, and -1 takes Qt's default for other formats.
    image.save(&buffer, format, format == QByteArray("JPG") ? 95 : -1);
    return bytes;
}

// A transparent picture with one opaque rectangle of a given colour, and
// optionally a white band `edge` pixels wide just inside its outline.
QImage cutOut(QSize size, QRect opaque, QColor fill = QColor(40, 90, 200), int edge = 0)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (edge > 0)
        painter.fillRect(opaque, Qt::white);
    // With `edge` 0 this covers the whole rectangle. A null rectangle paints nothing, which leaves
    // the picture fully transparent.
    painter.fillRect(opaque.adjusted(edge, edge, -edge, -edge), fill);
    return image;
}

// Answers with a prepared mask, or with no subject while `answer` is empty. The counters are
// mutable because lift() is const, and atomic because cut() may call it on another thread than the
// one that reads them.
struct FakeLifter : SubjectLifter {
    std::optional<QImage> answer;
    mutable std::atomic<int> calls = 0;
    mutable std::atomic<QThread *> thread = nullptr;

    std::optional<QImage> lift(const QImage &picture) const override
    {
        ++calls;
        thread = QThread::currentThread();
        if (!answer)
            return std::nullopt;
        // Stretching the mask to the picture lets a small one serve any size: a 10 × 10 mask fits
        // a 300 × 300 photo.
        return answer->scaled(picture.size());
    }
};

// Gives the reason a cut failed. An unexpected success is recorded as a test failure first, so the
// placeholder returned after it can't make a check for `unreadable` pass.
StickerCutter::Failure failureOf(const StickerCutter &cutter, const QByteArray &bytes)
{
    try {
        cutter.cutNow(bytes);
    } catch (const StickerCutter::Error &error) {
        return error.failure();
    }
    ADD_FAILURE() << "the cut succeeded";
    return StickerCutter::Failure::unreadable;
}

// The CRC-32 that PNG chunks carry, worked bit by bit. Subtracting the low bit from 0 gives a mask
// of all ones or all zeros, so the polynomial is mixed in when that bit is set.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Overwrites four existing bytes, highest first, as PNG stores its integers: 60000 becomes 00 00
// EA 60.
void putBigEndian(QByteArray &bytes, int at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (24 - 8 * i)) & 0xff);
}

void save(const QImage &image, const QString &name)
{
    QDir().mkpath(QStringLiteral("renders"));
    image.save(QStringLiteral("renders/%1.png").arg(name));
}

} // namespace

TEST(StickerCutterOwnCut, CropsCloseAroundTheOpaquePartWithABorderOrItsOwnWhiteEdge)
{
    auto lifter = std::make_shared<FakeLifter>();
    const StickerCutter cutter(lifter);

    // Box 120 × 80 at (100, 50): border max(7, 0.034 × 120) = 7, crop grown by 13.5.
    const auto bordered = cutter.cutNow(encode(cutOut({400, 300}, {100, 50, 120, 80}), "PNG"));
    save(bordered.image, "sticker_own_cut_bordered");
    // The grown box runs from 86.5 to 233.5 across and 36.5 to 143.5 down. Rounded outwards that
    // is 86 to 234 and 36 to 144, so the subject starts 14 pixels in.
    EXPECT_EQ(bordered.image.size(), QSize(148, 108));
    EXPECT_DOUBLE_EQ(bordered.aspect(), 148.0 / 108.0);
    EXPECT_EQ(lifter->calls, 0);
    // QImage's comparison also looks at the format, so both sides are brought to the same one.
    const QImage straight = bordered.image.convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(straight.pixelColor(74, 54), QColor(40, 90, 200)); // the subject, unchanged
    EXPECT_EQ(straight.pixelColor(0, 0).alpha(), 0);             // transparent corner
    const QColor border = straight.pixelColor(74, 14 - 4);       // 4 px above the subject
    EXPECT_EQ(border, QColor(Qt::white));
    // The PNG decodes back to the same picture.
    EXPECT_EQ(QImage::fromData(bordered.png).convertToFormat(QImage::Format_ARGB32), straight);

    // A 9-pixel white band already inside the edge: no border, crop grown by 3.
    const auto edged =
        cutter.cutNow(encode(cutOut({400, 300}, {100, 50, 120, 80}, QColor(40, 90, 200), 9), "PNG"));
    // 120 + 2 × 3 by 80 + 2 × 3, with no fractions to round.
    EXPECT_EQ(edged.image.size(), QSize(126, 86));
    EXPECT_EQ(lifter->calls, 0);
}

TEST(StickerCutterOwnCut, TooSmallAnOpaquePartIsNoSubjectWithoutAskingTheLifter)
{
    auto lifter = std::make_shared<FakeLifter>();
    // An all-white mask stands ready, so the refusals below can't come from a lifter that found
    // nothing.
    lifter->answer = QImage(10, 10, QImage::Format_Grayscale8);
    lifter->answer->fill(255);
    const StickerCutter cutter(lifter);

    // Nine pixels is too little in either direction, however long the other side is.
    EXPECT_EQ(failureOf(cutter, encode(cutOut({200, 200}, {50, 50, 9, 40}), "PNG")),
              StickerCutter::Failure::noSubject);
    EXPECT_EQ(failureOf(cutter, encode(cutOut({200, 200}, {50, 50, 40, 9}), "PNG")),
              StickerCutter::Failure::noSubject);
    EXPECT_EQ(failureOf(cutter, encode(cutOut({200, 200}, {}), "PNG")), StickerCutter::Failure::noSubject);
    EXPECT_EQ(lifter->calls, 0);
    // Ten by ten is just enough: 36.5 to 73.5 rounds outwards to 36 to 74, which is 38 pixels.
    EXPECT_EQ(cutter.cutNow(encode(cutOut({200, 200}, {50, 50, 10, 10}), "PNG")).image.size(), QSize(38, 38));
}

TEST(StickerCutterOwnCut, PicturesWithoutRealTransparencyGoToTheLifter)
{
    auto lifter = std::make_shared<FakeLifter>();
    QImage subject(100, 100, QImage::Format_Grayscale8);
    subject.fill(0);
    // The temporary painter ends with this statement, so the mask is finished before it is copied
    // into the answer.
    QPainter(&subject).fillRect(30, 30, 40, 40, Qt::white);
    lifter->answer = subject;
    const StickerCutter cutter(lifter);

    // A thin transparent frame: under 2 % of the pixels.
    QImage framed(200, 200, QImage::Format_ARGB32);
    framed.fill(QColor(200, 60, 60));
    // One clear row is 200 of 40000 pixels, or 0.5 %.
    for (int x = 0; x < 200; ++x)
        framed.setPixelColor(x, 0, Qt::transparent);
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"opaque JPEG", encode(QImage(framed).convertToFormat(QImage::Format_RGB32), "JPG")},
        {"thin transparent frame", encode(framed, "PNG")},
    };
    for (const auto &each : cases) {
        // Both cases share the lifter, so its calls are counted from here.
        const int before = lifter->calls;
        const auto sticker = cutter.cutNow(each.bytes);
        EXPECT_EQ(lifter->calls, before + 1) << each.name;
        // Box 80 × 80 at (60, 60): border 7, crop grown by 13.5.
        EXPECT_EQ(sticker.image.size(), QSize(108, 108)) << each.name;
    }
}

TEST(StickerCutterSizing, ShrinksTheUnscaledCropDownTheLadderUntilThePngFits)
{
    QImage noise(1000, 900, QImage::Format_RGBA8888_Premultiplied);
    // Noise hardly compresses, which keeps every PNG over the tiny budget, and the fixed seed
    // repeats the same picture. Full alpha keeps any colour valid in a premultiplied format.
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            row[x] = random.generate() | 0xff000000u;
    }
    std::vector<int> sides;
    const auto sticker = StickerCutter::sizeAndEncode(noise, 1000, &sides);
    // The longer side starts at 800 and each try is about 0.85 of the one before. The height
    // follows the 10:9 shape: 301 × 0.9 gives 271.
    EXPECT_EQ(sides, (std::vector<int>{800, 680, 578, 491, 417, 354, 301}));
    EXPECT_EQ(sticker.image.size(), QSize(301, 271)); // the last try, still too large
    EXPECT_GT(sticker.png.size(), 1000);

    sides.clear();
    const auto small =
        StickerCutter::sizeAndEncode(noise.copy(0, 0, 600, 400), StickerCutter::pngBudget, &sides);
    // A crop already under 800 is tried at its own size, not enlarged.
    EXPECT_EQ(sides, std::vector<int>{600});
    EXPECT_DOUBLE_EQ(small.aspect(), 1.5);
}

TEST(StickerCutterFailures, BytesThatAreNoPictureOrABombAreUnreadable)
{
    const StickerCutter cutter(std::make_shared<FakeLifter>());
    EXPECT_EQ(failureOf(cutter, QByteArrayLiteral("certainly not a picture")),
              StickerCutter::Failure::unreadable);
    EXPECT_EQ(failureOf(cutter, {}), StickerCutter::Failure::unreadable);

    // A PNG that claims 60000 × 60000 pixels: Qt's allocation limit refuses it.
    QByteArray png = encode(QImage(8, 8, QImage::Format_ARGB32), "PNG");
    // The chunk's type is followed by 13 data bytes, width and height first, and then a checksum
    // over type and data. Hence the offsets 4, 8 and 17.
    const int ihdr = png.indexOf("IHDR");
    ASSERT_GT(ihdr, 0);
    putBigEndian(png, ihdr + 4, 60000);
    putBigEndian(png, ihdr + 8, 60000);
    // Without a matching checksum the decoder could refuse the header as damaged, and the size
    // would go untested.
    putBigEndian(png, ihdr + 4 + 13, crc32(png.mid(ihdr, 4 + 13)));
    // Shows that the forged header still reads as valid.
    ASSERT_EQ(QImageReader(new QBuffer(&png)).size(), QSize(60000, 60000));
    EXPECT_EQ(failureOf(cutter, png), StickerCutter::Failure::unreadable);
}

TEST(StickerCutterAsync, CutsOnAWorkerThreadAndHandsErrorsBack)
{
    auto lifter = std::make_shared<FakeLifter>();
    QImage subject(10, 10, QImage::Format_Grayscale8);
    subject.fill(0);
    QPainter(&subject).fillRect(3, 3, 4, 4, Qt::white);
    lifter->answer = subject;
    const StickerCutter cutter(lifter);
    QImage photo(300, 300, QImage::Format_RGB32);
    photo.fill(QColor(90, 140, 90));

    auto done = test::runTask([&](CancellationToken) { return cutter.cut(encode(photo, "PNG")); }, 20000);
    ASSERT_TRUE(done.isFinished());
    EXPECT_FALSE(done.resultNow().image.isNull());
    // The opaque photo has to go to the lifter, so the thread it noted is the one the cut ran on.
    EXPECT_NE(lifter->thread.load(), QCoreApplication::instance()->thread());

    auto failed =
        test::runTask([&](CancellationToken) { return cutter.cut(QByteArrayLiteral("nope")); }, 20000);
    ASSERT_TRUE(failed.isFinished());
    // The error is kept in the finished task and thrown when its result is asked for.
    EXPECT_THROW(failed.resultNow(), StickerCutter::Error);
}

TEST(GrabCutSubjectLifter, LiftsARedDiscOffALightBackground)
{
    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(QColor(236, 232, 224));
    QImage truth(photo.size(), QImage::Format_Grayscale8);
    truth.fill(0);
    // A disc 260 pixels across, centred in the photo.
    const QRectF disc(320 - 130, 240 - 130, 260, 260);
    {
        QPainter painter(&photo);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(210, 40, 50));
        painter.drawEllipse(disc);
        QPainter mask(&truth);
        mask.setPen(Qt::NoPen);
        mask.setBrush(Qt::white);
        mask.drawEllipse(disc);
    }
    const auto lifted = GrabCutSubjectLifter().lift(photo);
    ASSERT_TRUE(lifted.has_value());
    ASSERT_EQ(lifted->size(), photo.size());
    save(*lifted, "grab_cut_red_disc_mask");
    // Overlap is measured as shared pixels over pixels in either mask, so both missed parts and
    // spilled background lower it.
    qint64 both = 0, either = 0;
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x) {
            const bool inLift = lifted->constScanLine(y)[x] >= 128;
            const bool inTruth = truth.constScanLine(y)[x] >= 128;
            both += inLift && inTruth;
            either += inLift || inTruth;
        }
    }
    EXPECT_GE(double(both) / double(either), 0.9);

    // Through the whole cut: a bordered disc, cropped close.
    const auto sticker = StickerCutter().cutNow(encode(photo, "PNG"));
    save(sticker.image, "sticker_red_disc");
    EXPECT_NEAR(sticker.aspect(), 1.0, 0.05);
    // Wider than the disc itself, so a margin was added, yet far from the photo's 640.
    EXPECT_GT(sticker.image.width(), 260);
    EXPECT_LT(sticker.image.width(), 330);
}

TEST(GrabCutSubjectLifter, AUniformPictureHasNoSubject)
{
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(QColor(120, 160, 200));
    EXPECT_FALSE(GrabCutSubjectLifter().lift(photo).has_value());
    // The lifter's empty answer reaches the caller as `noSubject`.
    EXPECT_EQ(failureOf(StickerCutter(), encode(photo, "PNG")), StickerCutter::Failure::noSubject);
}
