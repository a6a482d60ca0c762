// Dropped and pasted items: picture bytes, files by URL (sized before they
// are read), several pictures in the items' order, text; every answer once,
// on the GUI thread, after the call returned.
#include "app/media/provided_items.h"
#include "test_pictures.h"

#include "support/event_loop.h"

#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace quillet;
using namespace quillet::test;

namespace {

// QMimeData is a QObject and can't be copied, so the helpers hand it over in a unique_ptr. The
// bytes go in under this one format exactly as given, with no check that they match it.
std::unique_ptr<QMimeData> withFormat(const QString &format, const QByteArray &bytes)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(format, bytes);
    return data;
}

std::unique_ptr<QMimeData> withUrl(const QUrl &url)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls({url});
    return data;
}

// Tests share a temporary directory, deleted with the fixture, and `context`, the object the
// answers are tied to; its thread counts as the GUI thread because the test creates it there.
// `onGuiThread` starts true, and one picture answered on another thread makes it false for the
// rest of the test.
class ProvidedItemsTest : public ::testing::Test {
protected:
    // The returned path can be read at once: the QFile closes, and so flushes, as it goes out of
    // scope.
    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // Asks for one picture; the answers it got (with whether each came on the GUI thread).
    std::vector<std::optional<QByteArray>> askImage(const QMimeData &data)
    {
        std::vector<std::optional<QByteArray>> answers;
        // `returned` turns true only after image() has come back, so an answer delivered from
        // inside the call finds it false and sets `early` for good.
        bool returned = false;
        bool early = false;
        ProvidedItems::image(data, &context, [&](std::optional<QByteArray> bytes) {
            early = early || !returned;
            onGuiThread = onGuiThread && QThread::currentThread() == context.thread();
            answers.push_back(std::move(bytes));
        });
        returned = true;
        // A timeout isn't checked here: `answers` then stays empty and the caller's check for a
        // size of 1 fails.
        runUntil([&] { return !answers.empty(); }, 5000);
        runToSeeNothingMoreComes(20); // a second answer would come now
        EXPECT_FALSE(early);
        return answers;
    }

    QTemporaryDir dir;
    QObject context;
    bool onGuiThread = true;
};

TEST_F(ProvidedItemsTest, OnePictureFromBytesBitmapsOrAFile)
{
    const QByteArray jpeg = jpegOf(20, 10);
    const QString pdf = write("letter.pdf", "%PDF-1.4 a letter");
    QMimeData bitmap;
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    bitmap.setImageData(image);
    QMimeData both;
    both.setData("image/jpeg", jpeg);
    // The PDF's bytes differ from the JPEG's, so the answer shows which of the two sources was
    // taken.
    both.setUrls({QUrl::fromLocalFile(pdf)});

    struct Case {
        const char *name;
        // Only a reference, so the objects made below must outlive the table; they are therefore
        // named locals rather than temporaries built inside it.
        const QMimeData &data;
        std::optional<QByteArray> expected;
    };
    const auto dropped = withFormat("image/jpeg", jpeg);
    const auto other = withFormat("image/webp", "RIFF....WEBP");
    const auto jpegFile = withUrl(QUrl::fromLocalFile(write("photo.jpg", jpeg)));
    const auto pdfFile = withUrl(QUrl::fromLocalFile(pdf));
    const auto link = withUrl(QUrl("https://example.com/photo.jpg"));
    const auto missing = withUrl(QUrl::fromLocalFile(dir.filePath("gone.jpg")));
    QMimeData plainText;
    plainText.setText("just words");
    const Case cases[] = {
        {"image bytes as carried", *dropped, jpeg},
        {"another image type", *other, QByteArray("RIFF....WEBP")},
        {"image data before the file", both, jpeg},
        {"a file dragged from the file browser", *jpegFile, jpeg},
        {"a file that is no picture, delivered raw", *pdfFile, QByteArray("%PDF-1.4 a letter")},
        {"a link that is not a file", *link, std::nullopt},
        {"a file that is gone", *missing, std::nullopt},
        {"text only", plainText, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto answers = askImage(c.data);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], c.expected);
    }
    // An in-memory bitmap comes as PNG.
    const auto answers = askImage(bitmap);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]);
    // Checked by signature and decoded size, since the exact bytes depend on the PNG writer. The
    // \x89 escape ends before the P, which is no hex digit.
    EXPECT_TRUE(answers[0]->startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(*answers[0]).size(), QSize(6, 4));
    EXPECT_TRUE(onGuiThread);
}

TEST_F(ProvidedItemsTest, AHugeFileIsRefusedBeforeItIsRead)
{
    // A sparse file of 3 GB: reading it whole would be the fault.
    QFile huge(dir.filePath("huge.jpg"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write(jpegOf(8, 8));
    // qint64 keeps the product from overflowing: 3 * 1024 * 1024 * 1024 is 3221225472, above the
    // 2147483647 that a 32-bit int can hold. resize() extends the file without the test writing
    // those bytes.
    ASSERT_TRUE(huge.resize(qint64(3) * 1024 * 1024 * 1024));
    huge.close();
    const auto answers = askImage(*withUrl(QUrl::fromLocalFile(huge.fileName())));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].has_value());

    // Just at the cap is still read.
    QFile atCap(dir.filePath("cap.jpg"));
    ASSERT_TRUE(atCap.open(QIODevice::WriteOnly));
    // This file has a length but no JPEG in it; an answer is still expected, since a file's
    // content is delivered raw.
    ASSERT_TRUE(atCap.resize(ProvidedItems::maxFileBytes));
    atCap.close();
    const auto capped = askImage(*withUrl(QUrl::fromLocalFile(atCap.fileName())));
    ASSERT_EQ(capped.size(), 1u);
    ASSERT_TRUE(capped[0].has_value());
    EXPECT_EQ(capped[0]->size(), ProvidedItems::maxFileBytes);
}

TEST_F(ProvidedItemsTest, SeveralPicturesAnswerOnceInTheItemsOrder)
{
    const QByteArray first = jpegOf(30, 20);
    const QByteArray third = jpegOf(10, 10);
    // The first is read from a large file (its read ends last), the third is at hand.
    const auto a =
        withUrl(QUrl::fromLocalFile(write("first.jpg", first + QByteArray(8 * 1024 * 1024, '\0'))));
    const auto b = withUrl(QUrl("https://example.com/not-a-file"));
    const auto c = withFormat("image/jpeg", third);
    std::vector<std::vector<std::optional<QByteArray>>> answers;
    bool returned = false;
    ProvidedItems::pictures({a.get(), b.get(), c.get()}, &context, [&](auto pictures) {
        EXPECT_TRUE(returned);
        answers.push_back(std::move(pictures));
    });
    returned = true;
    ASSERT_TRUE(runUntil([&] { return !answers.empty(); }));
    runToSeeNothingMoreComes(20);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(answers[0].size(), 3u);
    ASSERT_TRUE(answers[0][0]);
    // Only the start is compared, because 8388608 zero bytes follow the JPEG in that file.
    EXPECT_TRUE(answers[0][0]->startsWith(first));
    // The link keeps its place as an empty entry; were it dropped, the third picture would move to
    // index 1.
    EXPECT_FALSE(answers[0][1].has_value());
    EXPECT_EQ(answers[0][2], third);

    // No items: an empty list, once, after the call returned.
    std::vector<size_t> sizes;
    // Without this reset the flag would still be true from the first call, and the check in the
    // callback could not fail.
    returned = false;
    ProvidedItems::pictures({}, &context, [&](auto pictures) {
        EXPECT_TRUE(returned);
        sizes.push_back(pictures.size());
    });
    returned = true;
    ASSERT_TRUE(runUntil([&] { return !sizes.empty(); }));
    runToSeeNothingMoreComes(20);
    EXPECT_EQ(sizes, std::vector<size_t>({0}));
}

TEST_F(ProvidedItemsTest, PastedTextButNotPictures)
{
    QMimeData link;
    link.setText("https://quillet.app/i/ABCDEF");
    const auto picture = withFormat("image/png", transparentPng(4, 4));
    struct Case {
        const char *name;
        const QMimeData &data;
        std::optional<QString> expected;
    };
    for (const Case &c : {Case{"an invite link", link, QStringLiteral("https://quillet.app/i/ABCDEF")},
                          Case{"a picture", *picture, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::optional<QString>> answers;
        ProvidedItems::text(c.data, &context, [&](std::optional<QString> text) { answers.push_back(text); });
        EXPECT_TRUE(answers.empty());
        ASSERT_TRUE(runUntil([&] { return !answers.empty(); }));
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], c.expected);
    }
}

TEST_F(ProvidedItemsTest, NoAnswerOnceTheAskerIsGone)
{
    auto asker = std::make_unique<QObject>();
    int answers = 0;
    const auto file = withUrl(QUrl::fromLocalFile(write("p.jpg", jpegOf(8, 8))));
    ProvidedItems::image(*file, asker.get(), [&](auto) { ++answers; });
    ProvidedItems::text(*file, asker.get(), [&](auto) { ++answers; });
    // Deleted before the event loop runs again, so both answers are still outstanding when their
    // context object goes.
    asker.reset();
    // No condition can signal an answer that must not come, so the test lets a fixed time pass and
    // then looks at the count.
    runToSeeNothingMoreComes(100);
    EXPECT_EQ(answers, 0);
}

} // namespace
