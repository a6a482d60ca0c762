// Speed of painting item faces into the item layer's cache: a note with 400
// characters of mixed marks, a doodle at the 2000-point stroke limit, and a
// whole board of faces (goal: a full board cached in under 50 ms).

#include "core/model/board_constants.h"
#include "widgets/items/drawn_ink.h"
#include "widgets/items/media_images.h"
#include "widgets/items/note_view.h"
#include "widgets/items/photo_carousel.h"
#include "widgets/items/photo_print.h"
#include "widgets/items/sticker_view.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>

using namespace quillet;

namespace {

// The layer caches faces at the device scale; two pixels per point unless
// a benchmark says otherwise.
constexpr double cacheScale = 2;

QUuid idNumber(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

class Pictures : public MediaImages {
public:
    std::map<QUuid, QImage> pictures;
    QImage media(const QUuid &id) const override
    {
        const auto it = pictures.find(id);
        return it == pictures.end() ? QImage() : it->second;
    }
    QCoro::Task<> loadMedia(QUuid) override { co_return; }
    void forgetMedia(const QUuid &) override {}
};

// 400 characters in paragraphs of runs cycling through the marks and colours.
NotePayload markedNote(int seed)
{
    static const QString words = QStringLiteral("the kettle is on and the plants are watered, see you soon ");
    std::vector<std::vector<PMMark>> marks = {{},
                                              {PMMark::bold()},
                                              {PMMark::italic()},
                                              {PMMark::underline(), PMMark::textColor("#c94a66")},
                                              {PMMark::strike()},
                                              {PMMark::bold(), PMMark::textColor("#2f6f9bff")}};
    std::vector<PMNode> paragraphs;
    int written = 0;
    int run = seed;
    while (written < 400) {
        std::vector<PMNode> runs;
        for (int i = 0; i < 5 && written < 400; ++i, ++run) {
            const QString text = words.mid((run * 7) % 40, 20);
            runs.push_back(PMNode::textNode(text, marks[std::size_t(run) % marks.size()]));
            written += int(text.size());
        }
        paragraphs.push_back(PMNode::paragraph(std::move(runs)));
    }
    NotePayload note;
    note.pm = PMNode::doc(std::move(paragraphs));
    note.paper = QStringLiteral("sage");
    note.pin = QStringLiteral("pin2");
    return note;
}

DoodlePayload longDoodle(int points)
{
    InkStroke stroke{QStringLiteral("sky"), 6, {}};
    for (int i = 0; i < points; ++i) {
        const double t = i / double(points);
        stroke.points.emplace_back(300 + 250 * std::cos(t * 40) * t, 250 + 250 * std::sin(t * 40) * t);
    }
    return DoodlePayload{600, 500, {stroke}, std::nullopt};
}

QImage paintIntoCache(const ItemFace &face, QSizeF size, const PaintContext &context)
{
    const double cacheScale = context.deviceScale;
    // Room around the face for tapes and shadows, as the layer leaves it.
    constexpr double margin = 24;
    QImage cache(
        QSize(int((size.width() + 2 * margin) * cacheScale), int((size.height() + 2 * margin) * cacheScale)),
        QImage::Format_ARGB32_Premultiplied);
    cache.fill(Qt::transparent);
    QPainter painter(&cache);
    painter.scale(cacheScale, cacheScale);
    painter.translate(margin, margin);
    face.paint(painter, size, context);
    return cache;
}

PaintContext context(double scale = cacheScale)
{
    return PaintContext{Date::fromSeconds(1'700'000'000), scale, false, false};
}

void BM_NoteWithMarkedText(benchmark::State &state)
{
    const NotePayload note = markedNote(1);
    for (auto _ : state) {
        // A new payload makes a new face: rendering and layout count too.
        const NoteView face(note, idNumber(1));
        benchmark::DoNotOptimize(paintIntoCache(face, NoteView::size, context()));
    }
}
BENCHMARK(BM_NoteWithMarkedText)->Unit(benchmark::kMillisecond);

void BM_DoodleAtThePointLimit(benchmark::State &state)
{
    const DoodlePayload doodle = longDoodle(BoardSpec::maxPointsPerStroke);
    const bool onGlass = state.range(0) != 0;
    for (auto _ : state) {
        const DrawnInk face(doodle, onGlass);
        benchmark::DoNotOptimize(paintIntoCache(face, doodle.size(), context()));
    }
}
BENCHMARK(BM_DoodleAtThePointLimit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DoodleRevealFrame(benchmark::State &state)
{
    // One frame half way through revealing the long stroke (trimmed by length).
    const DoodlePayload doodle = longDoodle(BoardSpec::maxPointsPerStroke);
    const Date start = Date::fromSeconds(1'700'000'000);
    const DrawnInk face(doodle, true, {}, DrawnInk::revealFrom(doodle, 0, start));
    PaintContext frame = context();
    frame.now = start.addingSeconds(1.3);
    for (auto _ : state)
        benchmark::DoNotOptimize(paintIntoCache(face, doodle.size(), frame));
}
BENCHMARK(BM_DoodleRevealFrame)->Unit(benchmark::kMillisecond);

void BM_PrintWithCaptionAndStamp(benchmark::State &state)
{
    Pictures pictures;
    QImage photo(1200, 900, QImage::Format_ARGB32_Premultiplied);
    photo.fill(QColor(90, 120, 160));
    pictures.pictures[idNumber(7)] = photo;
    const PhotoPayload print{idNumber(7), QStringLiteral("the lake"), Date::fromSeconds(1.7e9), 0.8};
    for (auto _ : state) {
        const PhotoPrint face(print, idNumber(1), &pictures);
        benchmark::DoNotOptimize(paintIntoCache(face, PhotoPrint::printSize(0.8), context()));
    }
}
BENCHMARK(BM_PrintWithCaptionAndStamp)->Unit(benchmark::kMillisecond);

void BM_Sticker(benchmark::State &state)
{
    Pictures pictures;
    QImage cut(1000, 800, QImage::Format_ARGB32_Premultiplied);
    cut.fill(QColor(200, 120, 90));
    pictures.pictures[idNumber(8)] = cut;
    for (auto _ : state) {
        const StickerView face(StickerPayload{idNumber(8), 1.25}, &pictures);
        benchmark::DoNotOptimize(paintIntoCache(face, StickerView::stickerSize(1.25), context()));
    }
}
BENCHMARK(BM_Sticker)->Unit(benchmark::kMillisecond);

struct Placed {
    std::unique_ptr<ItemFace> face;
    QSizeF size;
};

// The board's item limit, spread over the kinds of this family of faces.
struct BoardOfFaces {
    Pictures pictures;

    BoardOfFaces() { renewPictures(); }

    // New pictures of the same size and colour: nothing painted from the
    // old ones is reused.
    void renewPictures()
    {
        QImage photo(1200, 900, QImage::Format_ARGB32_Premultiplied);
        photo.fill(QColor(90, 120, 160));
        for (int i = 0; i < 60; ++i)
            pictures.pictures[idNumber(1000 + i)] = photo;
    }

    // The same board each time, or with `generation` above zero a board of
    // items that look alike but are new (new ids, doodles moved by a
    // millionth of a point): faces painted for one never stand in for another.
    std::vector<Placed> faces(int generation = 0) const
    {
        std::vector<Placed> faces;
        for (int i = 0; i < 60; ++i) {
            const QUuid media = idNumber(1000 + i);
            const QUuid id = idNumber(i + 100 * generation);
            switch (i % 5) {
            case 0:
            case 1:
                faces.push_back({std::make_unique<NoteView>(markedNote(i), id), NoteView::size});
                break;
            case 2: {
                DoodlePayload doodle = longDoodle(400);
                for (QPointF &point : doodle.strokes[0].points)
                    point.rx() += generation * 1e-6;
                faces.push_back({std::make_unique<DrawnInk>(doodle, true), doodle.size()});
                break;
            }
            case 3: {
                PhotoPayload print{media, QStringLiteral("the lake"), Date::fromSeconds(1.7e9), 0.8};
                faces.push_back(
                    {std::make_unique<PhotoPrint>(print, id, &pictures), PhotoPrint::printSize(0.8)});
                break;
            }
            default:
                faces.push_back({std::make_unique<StickerView>(StickerPayload{media, 1.3}, &pictures),
                                 StickerView::stickerSize(1.3)});
            }
        }
        return faces;
    }
};

void BM_FullBoardOfFaces(benchmark::State &state)
{
    const BoardOfFaces board;
    // Argument: device pixels per point (the desktop board at 1, a HiDPI screen at 2).
    const double scale = double(state.range(0));
    for (auto _ : state) {
        const std::vector<Placed> faces = board.faces();
        for (const Placed &placed : faces)
            benchmark::DoNotOptimize(paintIntoCache(*placed.face, placed.size, context(scale)));
    }
}
BENCHMARK(BM_FullBoardOfFaces)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The first paint of a board: every face new, with new pictures, so none
// is drawn from what earlier paints kept.
void BM_FullBoardOfNewFaces(benchmark::State &state)
{
    BoardOfFaces board;
    const double scale = double(state.range(0));
    int generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        board.renewPictures();
        const std::vector<Placed> faces = board.faces(++generation);
        state.ResumeTiming();
        for (const Placed &placed : faces)
            benchmark::DoNotOptimize(paintIntoCache(*placed.face, placed.size, context(scale)));
    }
}
BENCHMARK(BM_FullBoardOfNewFaces)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The board's faces of one kind only, at one pixel a point (argument: the
// kind's place in the board's cycle of five: 0 notes, 2 doodles, 3 prints,
// 4 stickers), to see where the board's time goes.
void BM_BoardFacesOfOneKind(benchmark::State &state)
{
    const BoardOfFaces board;
    const int kind = int(state.range(0));
    for (auto _ : state) {
        const std::vector<Placed> faces = board.faces();
        for (size_t i = 0; i < faces.size(); ++i) {
            const int at = int(i % 5);
            if (at == kind || (kind == 0 && at == 1))
                benchmark::DoNotOptimize(paintIntoCache(*faces[i].face, faces[i].size, context(1)));
        }
    }
}
BENCHMARK(BM_BoardFacesOfOneKind)->Arg(0)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

// The faces the board benchmark paints, as it paints them at one pixel a
// point, laid out ten to a row on one sheet (to look at what is measured).
QImage sheetOfFaces()
{
    const BoardOfFaces board;
    constexpr int columns = 10;
    constexpr QSize cell(650, 560);
    QImage sheet(QSize(columns * cell.width(), 6 * cell.height()), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(236, 232, 224));
    QPainter painter(&sheet);
    const std::vector<Placed> faces = board.faces();
    for (size_t i = 0; i < faces.size(); ++i) {
        const QPoint at(int(i % columns) * cell.width(), int(i / columns) * cell.height());
        painter.drawImage(at, paintIntoCache(*faces[i].face, faces[i].size, context(1)));
    }
    return sheet;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // QUILLET_FACES_SHEET=file.png: save the board's faces instead of timing them.
    if (const QString sheet = qEnvironmentVariable("QUILLET_FACES_SHEET"); !sheet.isEmpty())
        return sheetOfFaces().save(sheet) ? 0 : 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
