/*
 * Checks how photos are chosen for a carousel and remembered afterwards. The first tests cover the
 * identity of a pick and the stored map from file path to media id, written to settings in a
 * temporary folder. The rest drive the picker, first by handing it an answer directly and then
 * through its real dialog and buttons. An answer passes from the picker to its loader, for the
 * files not already on the carousel, and comes back later through a callback, so tests run the
 * event loop before looking at the result.
 */
#include "app/composers/carousel_assets.h"
#include "app/composers/carousel_pick.h"
#include "app/composers/carousel_picker.h"

#include "app/support/user_defaults.h"
#include "support/event_loop.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillet;

// A new pick takes its id from its position, written with one decimal; an edit takes the item's
// UUID in upper case.
TEST(CarouselPick, IdsAndEquality)
{
    EXPECT_EQ(CarouselPick::newAt({800, 500}).id(), QStringLiteral("new-800.0-500.0"));
    // The second dash is the sign of -3.0, not another separator.
    EXPECT_EQ(CarouselPick::newAt({12.5, -3}).id(), QStringLiteral("new-12.5--3.0"));
    const QUuid item = QUuid::fromString(QStringLiteral("8a0b1c2d-3e4f-4a5b-9c6d-7e8f9a0b1c2d"));
    EXPECT_EQ(CarouselPick::edit(item).id(), QStringLiteral("8A0B1C2D-3E4F-4A5B-9C6D-7E8F9A0B1C2D"));
    EXPECT_EQ(CarouselPick::newAt({1, 2}), CarouselPick::newAt({1, 2}));
    // Both positions would print as "new-1.0-2.0", so equality has to compare the coordinates
    // themselves and not the ids.
    EXPECT_FALSE(CarouselPick::newAt({1, 2}) == CarouselPick::newAt({1, 2.0000001}));
    EXPECT_FALSE(CarouselPick::edit(item) == CarouselPick::newAt({1, 2}));
}

TEST(CarouselAssets, RemembersReplacesAndForgetsMaps)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    const QUuid carousel = QUuid::createUuid(), other = QUuid::createUuid();
    const QUuid media = QUuid::createUuid();
    EXPECT_TRUE(CarouselAssets::of(defaults, carousel).isEmpty());

    CarouselAssets::set(defaults, {{QStringLiteral("/photos/a.jpg"), media}}, carousel);
    // A second carousel is stored so that forgetting the first can be shown to leave it alone.
    CarouselAssets::set(defaults, {{QStringLiteral("/photos/b.jpg"), QUuid::createUuid()}}, other);
    // Stored as upper-case UUID texts, read back after a restart.
    UserDefaults reread(defaults.path());
    // Reads the raw store, carousel id to file path to media id, to pin down the saved form
    // itself. Reading back through CarouselAssets alone would not notice a change of format that
    // both sides share.
    EXPECT_EQ(reread.map(DefaultsKey::carouselAssets)
                  ->value(CarouselAssets::idText(carousel))
                  .toObject()
                  .value(QStringLiteral("/photos/a.jpg")),
              media.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(CarouselAssets::of(reread, carousel),
              (CarouselAssets::Map{{QStringLiteral("/photos/a.jpg"), media}}));

    CarouselAssets::set(defaults, {}, carousel);
    EXPECT_TRUE(CarouselAssets::of(defaults, carousel).isEmpty());
    // An empty map removes the carousel's key altogether instead of leaving an empty object
    // behind.
    EXPECT_FALSE(defaults.map(DefaultsKey::carouselAssets)->contains(CarouselAssets::idText(carousel)));
    EXPECT_EQ(CarouselAssets::of(defaults, other).size(), 1);

    // A value that is not UUID text is left out; the rest of the map stays.
    QJsonObject entry{{QStringLiteral("x"), QStringLiteral("not a uuid")},
                      {QStringLiteral("y"), CarouselAssets::idText(media)}};
    defaults.setMap(DefaultsKey::carouselAssets, {{CarouselAssets::idText(carousel), entry}});
    EXPECT_EQ(CarouselAssets::of(defaults, carousel), (CarouselAssets::Map{{QStringLiteral("y"), media}}));

    // A store of the wrong shape reads as empty and the next set replaces it.
    defaults.setMap(DefaultsKey::carouselAssets, {{CarouselAssets::idText(carousel), entry},
                                                  {CarouselAssets::idText(other), QJsonArray{1}}});
    // The first carousel's entry is well formed, yet it reads as empty too: an array where an
    // object belongs spoils the whole store, unlike a bad id, which costs only itself.
    EXPECT_TRUE(CarouselAssets::of(defaults, carousel).isEmpty());
    CarouselAssets::set(defaults, {{QStringLiteral("z"), media}}, other);
    // Only the carousel just set is left: the entry for the first one was not carried over from
    // the spoilt store.
    EXPECT_EQ(defaults.map(DefaultsKey::carouselAssets)->keys(), QStringList{CarouselAssets::idText(other)});
}

// Gives a test real files and collects what the picker hands back. An answer adds one entry to
// handedBack and one to leftOffs, so the same index in both belongs to the same answer.
class CarouselPickerTest : public ::testing::Test {
protected:
    // Leaves files[0] to files[3] as the pictures a to d, and files[4] as text under a picture's
    // name, which gets past the suffix but cannot be decoded.
    CarouselPickerTest()
    {
        for (const char *name : {"a.png", "b.png", "c.png", "d.png"}) {
            const QString path = folder.filePath(QString::fromLatin1(name));
            QImage(4, 4, QImage::Format_RGB32).save(path);
            // The canonical path is empty for a file that does not exist, so it is asked for only
            // after saving. It also resolves links, in case the temporary folder is reached
            // through one.
            files << QFileInfo(path).canonicalFilePath();
        }
        QFile text(folder.filePath(QStringLiteral("notes.png")));
        text.open(QIODevice::WriteOnly);
        text.write("not a picture");
        text.close();
        files << QFileInfo(text.fileName()).canonicalFilePath();
    }

    // With fakeLoader set, files are not read: the paths asked for are noted in requested, and
    // each gets the same few bytes. Otherwise the picker's own loader reads them.
    std::unique_ptr<CarouselPicker> picker(QStringList preselected, bool fakeLoader = false)
    {
        CarouselPicker::Loader loader = CarouselPicker::loadPictures;
        if (fakeLoader)
            loader = [this](QStringList asked) -> QCoro::Task<std::vector<std::optional<QByteArray>>> {
                requested.push_back(asked);
                // One result for each path asked, as the picker has to match results to photos.
                co_return std::vector<std::optional<QByteArray>>(asked.size(), QByteArray("bytes"));
            };
        return std::make_unique<CarouselPicker>(
            preselected,
            [this](std::vector<PickedPhoto> photos, int leftOut) {
                handedBack.push_back(std::move(photos));
                leftOffs.push_back(leftOut);
            },
            nullptr, loader);
    }

    // Declared first and so destroyed last; the files in it are removed with it.
    QTemporaryDir folder;
    QStringList files;
    std::vector<QStringList> requested;
    std::vector<std::vector<PickedPhoto>> handedBack;
    std::vector<int> leftOffs;
};

TEST_F(CarouselPickerTest, LoadsOnlyFreshFilesAndKeepsPickerOrderAndFailures)
{
    // With b and d already on the carousel, only a and the unreadable file are fresh and need
    // loading.
    auto open = picker({files[1], files[3]});
    // Picker order: d (preselected), a (new), notes (new, unreadable), b (preselected).
    open->finishPicking({files[3], files[0], files[4], files[1]});
    EXPECT_TRUE(handedBack.empty()); // never during the picker's own call
    ASSERT_TRUE(test::runUntil([&] { return !handedBack.empty(); }));
    ASSERT_EQ(handedBack.size(), 1u);
    // A reference into handedBack, good only while no further answer is added to it.
    const auto &photos = handedBack[0];
    ASSERT_EQ(photos.size(), 4u);
    // A photo that was already chosen comes back by its id alone, without bytes.
    EXPECT_EQ(photos[0], (PickedPhoto{files[3], std::nullopt}));
    EXPECT_EQ(photos[1].assetId, files[0]);
    ASSERT_TRUE(photos[1].data.has_value());
    // The real loader ran here, so the bytes must decode as a picture, not merely be present.
    EXPECT_FALSE(QImage::fromData(*photos[1].data).isNull());
    EXPECT_EQ(photos[2], (PickedPhoto{files[4], std::nullopt})); // failed load, still handed back
    EXPECT_EQ(photos[3], (PickedPhoto{files[1], std::nullopt}));

    open->finishPicking({files[0]}); // a second answer changes nothing
    // Runs the event loop on for a while, since a second answer would arrive late, just as the
    // first did.
    test::runToSeeNothingMoreComes(50);
    EXPECT_EQ(handedBack.size(), 1u);
}

TEST_F(CarouselPickerTest, CancelHandsBackAnEmptyListOnTheNextTurnAndOnlyPreselectedLoadsNothing)
{
    auto cancelled = picker({files[0]}, true);
    cancelled->finishPicking({});
    // The callback has not run yet when finishPicking() returns, even with nothing to load.
    EXPECT_TRUE(handedBack.empty());
    ASSERT_TRUE(test::runUntil([&] { return handedBack.size() == 1; }));
    EXPECT_TRUE(handedBack[0].empty());

    auto again = picker({files[0], files[1]}, true);
    // Given in the opposite order to the preselection, to show that the order of the answer is the
    // one kept.
    again->finishPicking({files[1], files[0]});
    ASSERT_TRUE(test::runUntil([&] { return handedBack.size() == 2; }));
    // Covers both pickers so far: neither cancelling nor choosing only known photos asked the
    // loader for anything.
    EXPECT_TRUE(requested.empty());
    EXPECT_EQ(handedBack[1], (std::vector<PickedPhoto>{{files[1], std::nullopt}, {files[0], std::nullopt}}));

    // A path that no longer exists has no asset id, counts as fresh and is
    // still handed back; at most 30 photos come back.
    QStringList many{folder.filePath(QStringLiteral("gone.png"))};
    // One missing file and forty copies of the same picture make 41. Repeats are not merged here,
    // so 30 come back and 11 are left out.
    for (int i = 0; i < 40; ++i)
        many << files[2];
    auto lots = picker({}, true);
    lots->finishPicking(many);
    ASSERT_TRUE(test::runUntil([&] { return handedBack.size() == 3; }));
    ASSERT_EQ(handedBack[2].size(), 30u);
    EXPECT_EQ(handedBack[2][0].assetId, std::nullopt);
    EXPECT_EQ(handedBack[2][0].data, QByteArray("bytes"));
    // The loader was called once, for 30 files and not 41, so the limit is applied before anything
    // is read.
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0].size(), 30);
    EXPECT_EQ(leftOffs[2], 11); // told, not dropped in silence
}

// The carousel's photos live in two folders; the person works the real
// folder view. Every photo already on the carousel stays chosen wherever it
// lives, until the person takes it off; files added from any folder come
// after them; past 30 the rest stay off and the count comes back.
TEST(CarouselPickerAcrossFolders, KeepsTheCarouselsPhotosWhateverFolderIsBrowsed)
{
    QTemporaryDir root;
    // The folders have to exist before the pictures are saved, because saving an image does not
    // create them.
    QDir(root.path()).mkpath(QStringLiteral("summer"));
    QDir(root.path()).mkpath(QStringLiteral("winter"));
    const auto photo = [&](const QString &name) {
        const QString path = root.filePath(name);
        QImage(6, 4, QImage::Format_RGB32).save(path);
        return QFileInfo(path).canonicalFilePath();
    };
    const QString a = photo(QStringLiteral("summer/a.png")), b = photo(QStringLiteral("winter/b.png")),
                  c = photo(QStringLiteral("summer/c.png")), x = photo(QStringLiteral("winter/x.png")),
                  y = photo(QStringLiteral("summer/y.png"));
    QStringList many; // 28 more in the summer folder
    // The number is padded to two digits, so the names run from m00.png to m27.png.
    for (int i = 0; i < 28; ++i)
        many << photo(QStringLiteral("summer/m%1.png").arg(i, 2, 10, QLatin1Char('0')));

    // One session with the picker: what was on the carousel, what the person does, and what has to
    // come back.
    struct Case {
        const char *what;
        QStringList preselected;
        QStringList takenOff; // through the list above the folder view
        QStringList added;    // selected in the folder view, then "add"; none: "done"
        QStringList handedBack;
        QStringList loaded; // the files whose bytes come back
        int leftOut;
    };
    // In the last case a and the 28 others make 29. x is the thirtieth and is kept; b would be the
    // thirty-first, so it stays off and the count left out is 1. In the second case c is already
    // chosen, so adding it again neither doubles nor moves it.
    const std::vector<Case> cases = {
        {"three photos in two folders, one added from the second", {a, b, c}, {}, {x}, {a, b, c, x}, {x}, 0},
        {"one chosen again and one new, from the first folder", {a, b, c}, {}, {c, y}, {a, b, c, y}, {y}, 0},
        {"one taken off, then done", {a, b, c}, {b}, {}, {a, c}, {}, 0},
        {"past thirty: the first thirty", QStringList{a} + many, {}, {x, b}, QStringList{a} + many + QStringList{x},
         {x}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PickedPhoto> back;
        // Stands for no answer yet. A real answer gives zero or more, which is what the wait below
        // looks for.
        int leftOut = -1;
        // The callback writes into the two variables above, which are declared first so that they
        // outlive the picker.
        CarouselPicker picker(c.preselected, [&](std::vector<PickedPhoto> photos, int off) {
            back = std::move(photos);
            leftOut = off;
        });
        EXPECT_EQ(picker.chosen(), c.preselected);
        ASSERT_EQ(picker.chosenList()->count(), c.preselected.size());
        for (const QString &file : c.takenOff) {
            // Drops any earlier selection, so that the button takes off this one file and no
            // other.
            picker.chosenList()->clearSelection();
            // The rows are matched by the full path kept as item data, as files in different
            // folders could share a name.
            for (int row = 0; row < picker.chosenList()->count(); ++row)
                if (picker.chosenList()->item(row)->data(Qt::UserRole).toString() == file)
                    picker.chosenList()->item(row)->setSelected(true);
            QPushButton *takeOff = nullptr;
            // The button is found by the words on it, as a person would find it, so changing its
            // text means changing this test too.
            for (QPushButton *button : picker.findChildren<QPushButton *>())
                if (button->text() == QStringLiteral("take off"))
                    takeOff = button;
            ASSERT_NE(takeOff, nullptr);
            takeOff->click();
        }
        if (c.added.isEmpty()) {
            for (QPushButton *button : picker.findChildren<QPushButton *>())
                if (button->text() == QStringLiteral("done"))
                    button->click();
        } else {
            // The folder view shows one folder: the added files' own.
            picker.dialog()->setDirectory(QFileInfo(c.added.first()).absolutePath());
            QStringList names;
            // The file dialog takes several names as one text, each in quotes with a space
            // between, such as "x.png" "b.png". The names carry no folder, so the files added in
            // one case have to share one.
            for (const QString &file : c.added)
                names << u'"' + QFileInfo(file).fileName() + u'"';
            picker.dialog()->selectFile(names.join(u' '));
            // Called by name because QFileDialog declares accept() as protected, so it cannot be
            // called directly from here.
            QMetaObject::invokeMethod(picker.dialog(), "accept"); // its "add" button
        }
        ASSERT_TRUE(test::runUntil([&] { return leftOut >= 0; }));
        QStringList ids, loaded;
        for (const PickedPhoto &p : back) {
            // A photo without an id becomes an empty string, so it shows up as a mismatch instead
            // of being skipped.
            ids << p.assetId.value_or(QString());
            if (p.data)
                loaded << p.assetId.value_or(QString());
        }
        EXPECT_EQ(ids, c.handedBack);
        // Only files new to the carousel bring their bytes; in the second case that is y alone,
        // although c was selected again as well.
        EXPECT_EQ(loaded, c.loaded);
        EXPECT_EQ(leftOut, c.leftOut);
    }
}
