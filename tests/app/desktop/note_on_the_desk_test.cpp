// Writing notes in the real app, as a person meets it: the real executable
// on an X display of its own under openbox, joined to a board on the loopback
// room server, every key real X input typed at a fast typist's pace
// (xdotool). What counts is what reaches the room and what the screen shows.
#include "left_board.h"
#include "own_desk.h"
#include "screen_watch.h"

#include "app/support/board_store.h"
#include "app/support/held_batch_file.h"
#include "core/app_folder.h"
#include "core/geometry/virtual_canvas.h"
#include "core/model/board.h"
#include "core/model/note_payload.h"
#include "core/outbox/durable_outbox.h"
#include "support/loaded_machine.h"
#include "support/loopback_pairing.h"
#include "support/loopback_room.h"

#include "app/editor/widget_tray.h"
#include "design/widget_icon.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <tuple>

using namespace quillet;
using namespace quillet::test;

namespace {

const QString renders = QStringLiteral("note-desk-screens");

// A note as the room received it: its text, the text of its bold runs, and
// the batch that carried it.
struct SentNote {
    QUuid id;
    QPointF centre;
    QString text;
    QString bold;
    QString batchId;
};

void readRuns(const QJsonObject &node, SentNote &note)
{
    if (node.value("type").toString() == QLatin1String("text")) {
        const QString text = node.value("text").toString();
        note.text += text;
        for (const QJsonValue mark : node.value("marks").toArray())
            if (mark.toObject().value("type").toString() == QLatin1String("bold"))
                note.bold += text;
    }
    for (const QJsonValue child : node.value("content").toArray())
        readRuns(child.toObject(), note);
}

// The notes the person's computer sent the room, last version last.
std::vector<SentNote> notesSent(const LoopbackRoom &room)
{
    std::vector<SentNote> notes;
    for (const auto &frame : room.framesOfType("ops", true)) {
        const QJsonObject message = QJsonDocument::fromJson(frame.text.toUtf8()).object();
        const QString batchId = message.value("batchId").toString();
        for (const QJsonValue op : message.value("ops").toArray()) {
            const QJsonObject item = op.toObject().value("item").toObject();
            const QJsonObject pm = item.value("payload").toObject().value("pm").toObject();
            if (op.toObject().value("op").toString() != QLatin1String("upsert") ||
                item.value("kind").toString() != QLatin1String("note"))
                continue;
            SentNote note;
            note.id = QUuid::fromString(item.value("id").toString());
            note.batchId = batchId;
            const QJsonObject centre = item.value("center").toObject();
            note.centre = QPointF(centre.value("x").toDouble(), centre.value("y").toDouble());
            readRuns(pm, note);
            notes.push_back(note);
        }
    }
    return notes;
}

// The share of a page's pixels dark enough to be its text's ink (the
// note's own text is dark ink on pale paper).
double inkShare(const QImage &page)
{
    int ink = 0, all = 0;
    for (int y = 0; y < page.height(); y += 2) {
        for (int x = 0; x < page.width(); x += 2) {
            ink += qGray(page.pixel(x, y)) < 90;
            ++all;
        }
    }
    return all ? double(ink) / all : 0;
}
// A note of two lines or more shows at least this much ink.
constexpr double minimumInk = 0.004;

// A person at an editor joined to a board on the loopback room, with
// `items` on that board when she arrives.
class NoteDesk : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!hasDeskWithWindowManager())
            GTEST_SKIP() << "needs Xvfb, xdotool and openbox";
        ASSERT_TRUE(room.start());
    }

    void arrive(std::vector<BoardItem> items = {}, const QMap<QString, QString> &environment = {})
    {
        const QString server = room.serverUrl().toString();
        const LeftBoard left = LeftBoard::on(server);
        Board board;
        board.updatedAt = Date::now();
        board.items = std::move(items);
        room.setBoard(left.coupleId, board.toJson());

        coupleId = left.coupleId;
        ASSERT_TRUE(mira.launch({QStringLiteral("-serverURL"), server, left.link}, environment))
            << mira.transcript();
        ASSERT_TRUE(mira.openApp());
        ASSERT_TRUE(mira.makeItYours(QStringLiteral("Mira"))) << mira.transcript();
        editor = mira.appWindow("quillet");
        ASSERT_NE(editor, 0u);
        ASSERT_TRUE(mira.xdotool(
            {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(editor)}));
    }

    // The composer is up, its page shown, with the keyboard in the overlay
    // that hands the page its keys (the page has a window of its own).
    bool composerHasKeys()
    {
        return bool(mira.waitFor(QStringLiteral("focus"), [this](const QJsonObject &focus) {
            return focus.value(QStringLiteral("focus"))
                       .toString()
                       .startsWith(QStringLiteral("quillet::NoteEditingOverlay")) &&
                   mira.ask(QStringLiteral("class:NoteComposerView")).value("found").toBool();
        }));
    }
    // Keys as a fast typist types them.
    bool typeFast(const QString &text)
    {
        return mira.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text});
    }
    // Presses the seal once and waits for the room to hear of a note.
    std::optional<SentNote> sendAndReadNote(size_t before)
    {
        if (!mira.click(QStringLiteral("class:SendSeal")))
            return std::nullopt;
        if (QTest::qWaitFor([&] { return notesSent(room).size() > before; }, 60'000))
            return notesSent(room).back();
        return std::nullopt;
    }
    // The room's last word on each note, once it has heard of `count` notes
    // with the texts they end with; in the order they were first sent.
    std::vector<SentNote> lastNotesSent(size_t count, const QStringList &texts = {})
    {
        const auto last = [&] {
            std::vector<SentNote> notes;
            for (const SentNote &note : notesSent(room)) {
                auto same = std::find_if(notes.begin(), notes.end(),
                                         [&](const SentNote &seen) { return seen.id == note.id; });
                if (same == notes.end())
                    notes.push_back(note);
                else
                    *same = note;
            }
            return notes;
        };
        // What the room holds then is checked by the caller, heard or not.
        std::ignore = QTest::qWaitFor(
            [&] {
                const auto notes = last();
                if (notes.size() < count)
                    return false;
                for (const QString &text : texts)
                    if (std::none_of(notes.begin(), notes.end(),
                                     [&](const SentNote &n) { return n.text == text; }))
                        return false;
                return true;
            },
            60'000);
        return last();
    }
    // Moves of the person's hands one straight after another, with no pause
    // between them (each its own xdotool run: "type" takes the rest of its
    // line as text).
    bool hands(const QList<QStringList> &moves)
    {
        for (const QStringList &move : moves)
            if (!mira.xdotoolAtOnce(move)) {
                ADD_FAILURE() << "xdotool " << move.join(QLatin1Char(' ')).toStdString();
                return false;
            }
        return true;
    }
    // Drags "note" from the tray onto the board, at `along` of its width.
    QStringList dragNoteFromTheTray(const QRectF &board, double along)
    {
        const auto tray = mira.ask(QStringLiteral("class:WidgetTray"));
        const QRectF cell = WidgetTray::cellIn(
            QSizeF(tray.value("width").toInt(), tray.value("height").toInt()),
            int(std::find(widgetIconStrip.begin(), widgetIconStrip.end(), WidgetIcon::note) -
                widgetIconStrip.begin()));
        const QPoint from =
            (cell.center() + QPointF(tray.value("x").toInt(), tray.value("y").toInt())).toPoint();
        const QPoint to = QPointF(board.left() + board.width() * along, board.center().y()).toPoint();
        const auto number = [](int n) { return QString::number(n); };
        return {QStringLiteral("mousemove"),
                number(from.x()),
                number(from.y()),
                QStringLiteral("mousedown"),
                QStringLiteral("1"),
                QStringLiteral("mousemove"),
                number(from.x() + 10),
                number(from.y() + 20),
                QStringLiteral("mousemove"),
                number((from.x() + to.x()) / 2),
                number((from.y() + to.y()) / 2),
                QStringLiteral("mousemove"),
                number(to.x()),
                number(to.y()),
                QStringLiteral("mouseup"),
                QStringLiteral("1")};
    }
    static QStringList typing(const QString &text)
    {
        return {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text};
    }
    // Where the board lies on the screen: the writing overlay covers it exactly.
    std::optional<QRectF> boardOnScreen()
    {
        const auto overlay = mira.waitFor(QStringLiteral("class:NoteEditingOverlay"));
        if (!overlay)
            return std::nullopt;
        return QRectF(overlay->value("x").toInt(), overlay->value("y").toInt(),
                      overlay->value("width").toInt(), overlay->value("height").toInt());
    }

    LoopbackRoom room;
    LoopbackPairing pairing{room};
    Person mira{QStringLiteral("Mira"), QStringLiteral("1400x1000x24"), true};
    xcb_window_t editor = 0;
    QString coupleId;
};

const QString sentence =
    QStringLiteral("hello from Mira - dinner on friday? see you at eight at the usual place by the river");

TEST_F(NoteDesk, SendsEveryKeyTypedAtATypistsPaceUpToTheCommitKey)
{
    arrive();
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+alt+n")));
    ASSERT_TRUE(composerHasKeys()) << mira.transcript();
    ASSERT_TRUE(typeFast(sentence));
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+b")));
    ASSERT_TRUE(typeFast(QStringLiteral(" yes!")));
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+Return")));
    const auto sent = sendAndReadNote(0);
    ASSERT_TRUE(sent) << mira.transcript();
    mira.snapshot(QStringLiteral("note-sent"), renders);
    EXPECT_EQ(sent->text.toStdString(), (sentence + QStringLiteral(" yes!")).toStdString())
        << sent->text.size() << " characters reached the room";
    EXPECT_EQ(sent->bold.toStdString(), " yes!");
}

// The first note of a board window just opened, typed into the moment it
// opens and put up at once: no key is lost while its page joins the window,
// and the window stays the X window it was (where the manager put it, with
// the keyboard).
TEST_F(NoteDesk, TheFirstNoteOfAFreshWindowTypedAtOnceKeepsEveryKeyInTheSameWindow)
{
    arrive();
    ASSERT_TRUE(hands({{QStringLiteral("key"), QStringLiteral("ctrl+alt+n")},
                       typing(sentence),
                       {QStringLiteral("key"), QStringLiteral("ctrl+Return")}}));
    EXPECT_EQ(mira.appWindow("quillet"), editor) << "the board window was made again as the note opened";
    EXPECT_TRUE(mira.isViewable(editor));
    const auto sent = sendAndReadNote(0);
    ASSERT_TRUE(sent) << mira.transcript();
    EXPECT_EQ(sent->text.toStdString(), sentence.toStdString())
        << sent->text.size() << " characters reached the room";
    EXPECT_EQ(mira.appWindow("quillet"), editor);
}

// Right after a note is put away the next page is still loading; keys typed
// into a note reopened then wait for it, the commit key among them.
TEST_F(NoteDesk, ReopensAKeptNoteWithItsTextFromTheFirstFrameAndKeepsTheFirstKeys)
{
    BoardItem kept;
    kept.id = QUuid::createUuid();
    kept.center = QPointF(560, 520);
    kept.createdAt = kept.updatedAt = Date::now();
    kept.payload =
        NotePayload{PMNode::doc({PMNode::paragraph(
                        {PMNode::textNode(sentence),
                         PMNode::textNode(QStringLiteral(" yes!"), std::vector<PMMark>{PMMark::bold()})})}),
                    QStringLiteral("blush"), QStringLiteral("pin1"), std::nullopt};
    arrive({kept});
    // Where the board is: a quick note's overlay covers it; put away unwritten.
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+alt+n")));
    ASSERT_TRUE(composerHasKeys()) << mira.transcript();
    const auto board = boardOnScreen();
    ASSERT_TRUE(board);
    ASSERT_TRUE(mira.key(QStringLiteral("Escape")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !mira.ask(QStringLiteral("class:NoteEditingOverlay")).value("found").toBool(); }, 5000));

    // The square the page takes in the middle of the board, watched from
    // the frame buffer (every frame, however briefly shown) from before the
    // note is opened until it has been open a while.
    const QPoint at = VirtualCanvas::aspectFit(*board).viewPoint(kept.center).toPoint();
    QRect middle(0, 0, 600, 600);
    middle.moveCenter(board->center().toPoint());
    ScreenWatch watch([this] { return mira.framebuffer(); }, middle & board->toAlignedRect());
    // A double-click on the note and keys at once, in one go of the hands.
    QProcess hands;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), mira.display().name());
    hands.setProcessEnvironment(environment);
    hands.start(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                 QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                 QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1"), QStringLiteral("type"),
                 QStringLiteral("--delay"), QStringLiteral("15"), QStringLiteral(" ok")});
    ASSERT_TRUE(mira.waitFor(QStringLiteral("class:NoteComposerView"), {}, 10'000)) << mira.transcript();
    const QJsonObject composer = mira.ask(QStringLiteral("class:NoteComposerView"));
    const QRect page(composer.value("x").toInt(), composer.value("y").toInt(),
                     composer.value("width").toInt(), composer.value("height").toInt());
    ASSERT_TRUE(watch.area().contains(page)) << "the page lies elsewhere than in the middle of the board";
    // Watched until the keys have landed, and a few frames more.
    ASSERT_TRUE(hands.state() == QProcess::NotRunning || hands.waitForFinished(10'000));
    ASSERT_TRUE(mira.caughtUp());
    const qint64 seenUpTo = monotonicMs() + 300;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !watch.looks().empty() && watch.looks().back().lastReadTo >= seenUpTo; }, 10'000));
    watch.stop();
    // From the first look in which the note's paper fills the page's square
    // (the note has come to rest there, or the page's window shows), every
    // look shows the note's text in it.
    const QRect inLook = page.translated(-watch.area().topLeft());
    const auto paperShare = [](const QImage &image) {
        int paper = 0, all = 0;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4, ++all)
                paper += qRed(image.pixel(x, y)) > qGreen(image.pixel(x, y)) + 25; // blush, not the board
        return all ? double(paper) / all : 0;
    };
    bool atRest = false;
    int looked = 0;
    const auto looks = watch.looks();
    for (size_t i = 0; i < looks.size(); ++i) {
        const QImage shown = looks[i].image.copy(inLook);
        atRest = atRest || paperShare(shown) > 0.8;
        if (!atRest)
            continue;
        ++looked;
        const double ink = inkShare(shown);
        if (ink < minimumInk)
            looks[i].image.save(
                QDir(renderFolder(renders)).filePath(QStringLiteral("reopened-look-%1.png").arg(i)));
        EXPECT_GE(ink, minimumInk) << "look " << i << " (shown "
                                   << looks[i].lastReadTo - looks[i].firstReadFrom
                                   << " ms) shows the page without the note's text";
    }
    EXPECT_GT(looked, 0) << "the note never filled the page's square";
    ASSERT_TRUE(hands.state() == QProcess::NotRunning || hands.waitForFinished(10'000));
    ASSERT_EQ(hands.exitCode(), 0);
    mira.snapshot(QStringLiteral("reopened-typed"), renders);
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+Return")));
    // The note flies back once the page has taken the keys; then she sends.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !mira.ask(QStringLiteral("class:NoteEditingOverlay")).value("found").toBool(); },
        25'000))
        << mira.transcript();
    mira.snapshot(QStringLiteral("reopened-kept"), renders);
    const auto sent = sendAndReadNote(0);
    ASSERT_TRUE(sent) << mira.transcript();
    EXPECT_EQ(sent->id, kept.id);
    EXPECT_EQ(sent->text.toStdString(), (sentence + QStringLiteral(" yes! ok")).toStdString())
        << "the caret at the end, no key lost";
}

// Two long notes one after the other, each dragged from the tray, typed in a
// burst and put up with Ctrl+Return, the second dragged out the moment the
// first is put up; then Ctrl+Return sends, once, at once.
TEST_F(NoteDesk, TwoLongNotesInARowThenOneSendKeepEveryWordInItsOwnNote)
{
    arrive();
    // Where the board is: a quick note's overlay covers it; put away unwritten.
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+alt+n")));
    const auto board = boardOnScreen();
    ASSERT_TRUE(board);
    ASSERT_TRUE(mira.key(QStringLiteral("Escape")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !mira.ask(QStringLiteral("class:NoteEditingOverlay")).value("found").toBool(); }, 5000));

    const QString first =
        QStringLiteral("a long one first: hello from Mira - dinner on friday? see you at eight "
                       "at the little place by the river, bring the red scarf");
    const QString second = QStringLiteral("and a second note right after it");
    const QStringList keepThenSend{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("0"),
                                   QStringLiteral("ctrl+Return"), QStringLiteral("ctrl+Return")};
    ASSERT_TRUE(hands({dragNoteFromTheTray(*board, 0.3),
                       typing(first),
                       {QStringLiteral("key"), QStringLiteral("ctrl+Return")},
                       dragNoteFromTheTray(*board, 0.7),
                       typing(second),
                       keepThenSend}))
        << mira.transcript();
    auto notes = lastNotesSent(2, {first, second});
    mira.snapshot(QStringLiteral("two-notes-sent"), renders);
    ASSERT_EQ(notes.size(), 2u) << mira.transcript();
    // Each by where it was dropped: the first left of the second, whichever
    // reached the room first.
    std::sort(notes.begin(), notes.end(),
              [](const SentNote &a, const SentNote &b) { return a.centre.x() < b.centre.x(); });
    EXPECT_EQ(notes[0].text.toStdString(), first.toStdString()) << mira.transcript();
    EXPECT_EQ(notes[1].text.toStdString(), second.toStdString()) << mira.transcript();
}

// A quick note typed the moment it opens, put up by a click on the dimmed
// board beside it, then sent with one press of the seal.
TEST_F(NoteDesk, AQuickNoteTypedAtOnceAndPutUpByAClickKeepsItsKeys)
{
    arrive();
    ASSERT_TRUE(
        hands({{QStringLiteral("key"), QStringLiteral("ctrl+alt+n")}, typing(QStringLiteral("buy milk"))}));
    const auto board = boardOnScreen();
    ASSERT_TRUE(board);
    const QPoint beside = QPointF(board->left() + 40, board->center().y()).toPoint();
    ASSERT_TRUE(hands({{QStringLiteral("mousemove"), QString::number(beside.x()), QString::number(beside.y()),
                        QStringLiteral("click"), QStringLiteral("1")}}));
    // The note is put up at the click: the overlay goes with its flight.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !mira.ask(QStringLiteral("class:NoteEditingOverlay")).value("found").toBool(); }, 3000))
        << "the overlay stayed up after a click beside the note";
    const auto sent = sendAndReadNote(0);
    ASSERT_TRUE(sent) << mira.transcript();
    EXPECT_EQ(sent->text.toStdString(), "buy milk");
}

// The note's square on the screen while it is written: the page's own
// window, laid where the note lies.
std::optional<QRect> pageSquare(Person &person)
{
    const auto box = person.waitFor(QStringLiteral("notePageBox"));
    if (!box)
        return std::nullopt;
    return QRect(box->value("x").toInt(), box->value("y").toInt(), box->value("width").toInt(),
                 box->value("height").toInt());
}

// Pixels dark enough to be the note's ink, in each band of rows that holds
// some (a band per line of text), top to bottom.
std::vector<qint64> inkByLine(const QImage &square)
{
    std::vector<qint64> lines;
    bool inLine = false;
    for (int y = 0; y < square.height(); ++y) {
        qint64 ink = 0;
        for (int x = 0; x < square.width(); ++x)
            ink += qGray(square.pixel(x, y)) < 90;
        if (ink > 0 && !inLine)
            lines.push_back(0);
        if (ink > 0)
            lines.back() += ink;
        inLine = ink > 0;
    }
    return lines;
}

qint64 inkOf(const QImage &square)
{
    const std::vector<qint64> lines = inkByLine(square);
    return std::accumulate(lines.begin(), lines.end(), qint64(0));
}

// A quick note typed at once after Ctrl+Alt+N on a loaded machine, its
// second line in bold: from the first look to the last, the note shows its
// text once (never the app's own drawing of it beside the page's, which
// shows as about twice the ink), and its bold line shows bolder than the
// same letters plain.
TEST_F(NoteDesk, ANoteTypedAtOnceOnALoadedMachineShowsItsTextOnceAndItsBoldAsBold)
{
    arrive();
    const QString line = QStringLiteral("mmm www mmm www");
    std::vector<std::pair<qint64, QImage>> looks;
    std::optional<QRect> square;
    {
        const LoadedMachine loaded(2);
        ASSERT_TRUE(hands({{QStringLiteral("key"), QStringLiteral("ctrl+alt+n")},
                           typing(line),
                           {QStringLiteral("key"), QStringLiteral("Return"), QStringLiteral("ctrl+b")},
                           typing(line)}))
            << mira.transcript();
        square = pageSquare(mira);
        ASSERT_TRUE(square) << mira.transcript();
        QElapsedTimer since;
        since.start();
        while (since.elapsed() < 4000) {
            looks.emplace_back(since.elapsed(), mira.framebuffer().copy(*square));
            keepPace(100); // the looks' pace
        }
    }
    // The note as it ends up once the machine is quiet: two looks a
    // moment apart that show the same.
    QImage settled;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage look = mira.framebuffer().copy(*square);
            const bool still = look == settled;
            settled = look;
            return still;
        },
        30'000));
    const QString folder = renderFolder(renders);
    settled.save(QDir(folder).filePath(QStringLiteral("note-written-settled.png")));

    const std::vector<qint64> lines = inkByLine(settled);
    ASSERT_EQ(lines.size(), 2u) << "the note shows its two lines";
    EXPECT_GT(double(lines[1]), 1.15 * double(lines[0]))
        << "the bold line shows " << lines[1] << " pixels of ink, the plain one " << lines[0];

    const qint64 once = inkOf(settled);
    for (const auto &[at, look] : looks) {
        const qint64 ink = inkOf(look);
        if (double(ink) > 1.3 * double(once)) {
            look.save(QDir(folder).filePath(QStringLiteral("note-written-doubled-at-%1ms.png").arg(at)));
            ADD_FAILURE() << at << " ms after the last key the note showed " << ink
                          << " pixels of ink; its text alone shows " << once;
            break;
        }
    }
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+Return")));
    const auto sent = sendAndReadNote(0);
    ASSERT_TRUE(sent) << mira.transcript();
    EXPECT_EQ(sent->text.toStdString(), (line + line).toStdString());
    EXPECT_EQ(sent->bold.toStdString(), line.toStdString());
}

// The smallest box around the pixels that go from ink to paper or back
// between two looks (the paper's own shading may move by a shade as the
// board behind it dims).
QRect differing(const QImage &a, const QImage &b)
{
    QRect box;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 60)
                box |= QRect(x, y, 1, 1);
    return box;
}

// The smallest box around the note's ink in a look.
QRect inkBox(const QImage &square)
{
    QRect box;
    for (int y = 0; y < square.height(); ++y)
        for (int x = 0; x < square.width(); ++x)
            if (qGray(square.pixel(x, y)) < 90)
                box |= QRect(x, y, 1, 1);
    return box;
}

// A note being written shows where the next letter goes: a caret, blinking,
// after the last letter typed and between two letters once the arrows have
// moved it there. (The page never holds the keyboard, so the browser draws
// no caret of its own.)
TEST_F(NoteDesk, TheCaretBlinksWhereTheNextLetterGoes)
{
    arrive();
    ASSERT_TRUE(hands({{QStringLiteral("key"), QStringLiteral("ctrl+alt+n")}, typing(QStringLiteral("wmw"))}));
    const auto square = pageSquare(mira);
    ASSERT_TRUE(square) << mira.transcript();
    // Where the look goes back and forth, while nothing is typed, between
    // two pictures that differ in a thin upright band about as tall as a
    // letter (the caret, blinking), and the one with less ink (the caret
    // off). The note flying in and settling, and the page taking over from
    // the app's drawing, change it otherwise.
    const auto blinking = [&]() -> std::pair<QRect, QImage> {
        // Alike: no pixel goes from ink to paper or back.
        const auto alike = [](const QImage &a, const QImage &b) { return !differing(a, b).isValid(); };
        std::vector<QImage> looks{mira.framebuffer().copy(*square)}; // each unlike the one before
        const auto blinked = [&] {
            const size_t n = looks.size();
            if (n < 3 || !alike(looks[n - 1], looks[n - 3]))
                return false;
            const QRect band = differing(looks[n - 1], looks[n - 2]);
            return band.width() <= 4 && band.height() >= 12;
        };
        (void)QTest::qWaitFor(
            [&] {
                QImage look = mira.framebuffer().copy(*square);
                if (!alike(look, looks.back()))
                    looks.push_back(std::move(look));
                return blinked();
            },
            20'000);
        if (!blinked())
            return {};
        const QImage &on = looks.back(), &other = looks[looks.size() - 2];
        return {differing(on, other), inkOf(on) < inkOf(other) ? on : other};
    };
    const auto [atEnd, endLook] = blinking();
    ASSERT_TRUE(atEnd.isValid()) << "no caret blinks on the note";
    const QString folder = renderFolder(renders);
    endLook.save(QDir(folder).filePath(QStringLiteral("caret-off.png")));
    const QRect letters = inkBox(endLook);
    EXPECT_GE(atEnd.center().x(), letters.right() - 2) << "the caret stands after the last letter";

    ASSERT_TRUE(hands({{QStringLiteral("key"), QStringLiteral("Left"), QStringLiteral("Left")}}));
    // The caret goes between the first letter and the second (each about a
    // third of the word).
    QRect between;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            between = blinking().first;
            return between.isValid() && between.center().x() < letters.right() - 2;
        },
        20'000))
        << "the caret stayed at " << between.center().x() << " after the letters ending at " << letters.right();
    const double third = letters.width() / 3.0;
    EXPECT_GT(between.center().x(), letters.left() + 0.5 * third);
    EXPECT_LT(between.center().x(), letters.left() + 1.5 * third);
}

// The page has an X window of its own inside the board window, and the X
// server reports a key on the window under the pointer when that lies inside
// the one with the keyboard. A note typed with the pointer resting where its
// page comes, then moved off the page and back while typing, keeps every key.
TEST_F(NoteDesk, KeysTypedWithThePointerOnThePageAndOffItAllReachTheNote)
{
    arrive();
    // Where the page comes: a quick note's, put away unwritten.
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+alt+n")));
    const auto square = pageSquare(mira);
    ASSERT_TRUE(square) << mira.transcript();
    ASSERT_TRUE(mira.key(QStringLiteral("Escape")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !mira.ask(QStringLiteral("class:NoteEditingOverlay")).value("found").toBool(); }, 5000));
    const QPoint on = square->center(), off = square->topLeft() - QPoint(30, 30);
    const auto pointerTo = [](QPoint at) {
        return QStringList{QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())};
    };
    const QString first = QStringLiteral("alpha bravo charlie delta echo foxtrot golf ");
    ASSERT_TRUE(hands({pointerTo(on),
                       {QStringLiteral("key"), QStringLiteral("ctrl+alt+n")},
                       typing(first),
                       pointerTo(off),
                       typing(QStringLiteral("hotel ")),
                       pointerTo(on),
                       typing(QStringLiteral("india")),
                       {QStringLiteral("key"), QStringLiteral("ctrl+Return")}}));
    const auto sent = sendAndReadNote(0);
    ASSERT_TRUE(sent) << mira.transcript();
    EXPECT_EQ(sent->text.toStdString(), (first + QStringLiteral("hotel india")).toStdString()) << mira.transcript();
}

// The session's first note on a loaded machine, typed in a burst and put up
// with Ctrl+Return at once: from when it lies still on the board, every
// picture of the board shows the note's whole text, never a blank note
// filling in as its page catches up.
TEST_F(NoteDesk, TheFirstNoteKeptAtOnceOnALoadedMachineShowsItsWholeTextOnceLanded)
{
    arrive();
    // The board: the window's width between the tray above and the pill
    // and seal below (which change when the note is kept).
    const QRect window = mira.screenRect(editor);
    const auto tray = mira.waitFor(QStringLiteral("class:WidgetTray"));
    const auto pill = mira.waitFor(QStringLiteral("class:PresencePill"));
    const auto seal = mira.waitFor(QStringLiteral("class:SendSeal"));
    ASSERT_TRUE(tray && pill && seal) << mira.transcript();
    const int top = tray->value("y").toInt() + tray->value("height").toInt();
    const int bottom = std::min(pill->value("y").toInt(), seal->value("y").toInt());
    const QRect board(window.left(), top, window.width(), bottom - top);
    ASSERT_FALSE(board.isEmpty());
    // Park the pointer off the board: only the note changes what is dark.
    ASSERT_TRUE(hands({{QStringLiteral("mousemove"), QStringLiteral("2"), QStringLiteral("990")}}));
    ASSERT_TRUE(mira.waitForStill()) << mira.transcript();
    ASSERT_TRUE(mira.waitForSteadyScreen(board));
    const QImage before = mira.framebuffer().copy(board);
    ASSERT_FALSE(before.isNull());
    // Pixels dark enough to be the note's ink that were not dark before it.
    // The letters are smoothed greys: under 110 counts their cores and most
    // of their edges (about 500 pixels for this text); under 90 the whole
    // text can come to fewer than 200, by where its letters fall on the
    // pixel grid.
    const auto newInk = [&](const QImage &shot) {
        qint64 ink = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                ink += qGray(shot.pixel(x, y)) < 110 && qGray(before.pixel(x, y)) >= 110;
        return ink;
    };
    const QString text =
        QStringLiteral("milk, bread and the red scarf by the river at eight, then the long walk home");
    std::vector<std::pair<qint64, QImage>> looks;
    {
        const LoadedMachine loaded;
        ASSERT_TRUE(hands({{QStringLiteral("key"), QStringLiteral("ctrl+alt+n")}, typing(text),
                           {QStringLiteral("key"), QStringLiteral("ctrl+Return")}}))
            << mira.transcript();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !mira.ask(QStringLiteral("class:NoteEditingOverlay")).value("found").toBool(); },
            30'000))
            << mira.transcript();
        // Past its flight the note lies still: the app says nothing moves,
        // once it has drawn what it had in hand. A blank note lying still
        // and filling in later shows in the looks after.
        ASSERT_TRUE(mira.waitForStill(30'000)) << mira.transcript();
        QElapsedTimer since;
        since.start();
        while (since.elapsed() < 6000) {
            looks.emplace_back(since.elapsed(), mira.framebuffer().copy(board));
            keepPace(250); // the looks' pace
        }
    }
    // The note as it ends up on the quiet machine: its page has had its
    // last word, nothing moves, and the app has drawn what it had in hand.
    // (Two looks at the screen a moment apart can agree on a note not drawn
    // whole yet, while the app catches up once the load has gone.)
    ASSERT_TRUE(mira.waitForNoNoteInHand()) << mira.transcript();
    ASSERT_TRUE(mira.waitForStill()) << mira.transcript();
    const QImage last = mira.framebuffer().copy(board);
    last.save(QDir(renderFolder(renders)).filePath(QStringLiteral("first-note-landed-last.png")));
    const qint64 whole = newInk(last);
    ASSERT_GT(whole, 200) << "the note's text shows on the board in the end (first-note-landed-last.png)\n"
                          << mira.transcript();
    for (const auto &[at, shot] : looks) {
        const qint64 ink = newInk(shot);
        if (ink < whole * 9 / 10) {
            shot.save(QDir(renderFolder(renders)).filePath(QStringLiteral("first-note-at-%1ms.png").arg(at)));
            ADD_FAILURE() << "at " << at << " ms after it lay still the note showed " << ink << " of " << whole
                          << " pixels of its text's ink";
            break;
        }
    }
    const auto sent = sendAndReadNote(0);
    ASSERT_TRUE(sent) << mira.transcript();
    EXPECT_EQ(sent->text.toStdString(), text.toStdString());
}

// Ctrl+Return twice with no pause after a burst: the first puts the note up,
// the second sends it, whole.
TEST_F(NoteDesk, KeepThenSendWithNoPauseSendsTheWholeNote)
{
    arrive();
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+alt+n")));
    ASSERT_TRUE(composerHasKeys()) << mira.transcript();
    ASSERT_TRUE(hands({typing(sentence),
                       {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("0"),
                        QStringLiteral("ctrl+Return"), QStringLiteral("ctrl+Return")}}));
    const auto notes = lastNotesSent(1, {sentence});
    ASSERT_EQ(notes.size(), 1u) << mira.transcript();
    EXPECT_EQ(notes[0].text.toStdString(), sentence.toStdString());
}

// The processes descended from `pid` whose command line holds `flag`.
QStringList descendantsWith(const QString &pid, const QByteArray &flag)
{
    QHash<QString, QString> parents;
    for (const QString &each : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + each + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype afterName = line.lastIndexOf(')');
        if (afterName < 0)
            continue;
        const QList<QByteArray> fields = line.mid(afterName + 2).split(' ');
        if (fields.size() > 1)
            parents.insert(each, QString::fromLatin1(fields[1]));
    }
    QStringList found;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        QString up = it.value();
        for (int depth = 0; depth < 8 && up != pid && parents.contains(up); ++depth)
            up = parents.value(up);
        if (up != pid)
            continue;
        QFile cmdline(QStringLiteral("/proc/") + it.key() + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(flag))
            found.append(it.key());
    }
    return found;
}

// Five quick notes in a row on a machine loaded several times over on every
// core, each typed in a burst and put up and sent with Ctrl+Return twice,
// the next asked for at once; then a quick note put up by a click on the
// dimmed board and sent with Ctrl+Return at once. The room hears exactly
// these notes, none more (the shortcut's own N is no note's), each sent
// once, in one batch, whole.
TEST_F(NoteDesk, NotesInARowOnALoadedMachineReachTheRoomEachOnceWithItsWholeText)
{
    arrive();
    QStringList texts;
    for (int n = 1; n <= 5; ++n)
        texts.append(
            QStringLiteral("note %1 says: ").arg(n) +
            QStringLiteral("%1 milk, bread and the red scarf by the river at eight, see you").arg(n * 11));
    {
        const LoadedMachine loaded(5);
        QList<QStringList> moves;
        for (const QString &text : texts) {
            moves.append({QStringLiteral("key"), QStringLiteral("ctrl+alt+n")});
            moves.append(typing(text));
            moves.append({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("0"),
                          QStringLiteral("ctrl+Return"), QStringLiteral("ctrl+Return")});
        }
        ASSERT_TRUE(hands(moves)) << mira.transcript();
        std::ignore = lastNotesSent(5, texts);

        // Put up by a click beside it, sent at once.
        ASSERT_TRUE(hands(
            {{QStringLiteral("key"), QStringLiteral("ctrl+alt+n")}, typing(QStringLiteral("buy milk"))}));
        const auto board = boardOnScreen();
        ASSERT_TRUE(board);
        const QPoint beside = QPointF(board->left() + 40, board->center().y()).toPoint();
        ASSERT_TRUE(hands({{QStringLiteral("mousemove"), QString::number(beside.x()),
                            QString::number(beside.y()), QStringLiteral("click"), QStringLiteral("1")},
                           {QStringLiteral("key"), QStringLiteral("ctrl+Return")}}));
        texts.append(QStringLiteral("buy milk"));
        std::ignore = lastNotesSent(6, texts);
    }
    // The last send takes whatever the draft still held: the room has
    // heard every note there is by the time it hears the last one.
    mira.snapshot(QStringLiteral("notes-in-a-row-sent"), renders);

    // Each note with every version the room heard of it (a batch sent again
    // on a new connection counts once).
    std::vector<std::pair<QUuid, std::vector<SentNote>>> heard;
    for (const SentNote &note : notesSent(room)) {
        auto same = std::find_if(heard.begin(), heard.end(), [&](const auto &each) { return each.first == note.id; });
        if (same == heard.end())
            same = heard.insert(heard.end(), {note.id, {}});
        auto &versions = same->second;
        if (std::none_of(versions.begin(), versions.end(),
                         [&](const SentNote &seen) { return seen.batchId == note.batchId; }))
            versions.push_back(note);
    }
    std::vector<std::string> heardTexts;
    for (const auto &[id, versions] : heard)
        for (const SentNote &version : versions)
            heardTexts.push_back('"' + version.text.toStdString() + '"');
    const auto all = testing::PrintToString(heardTexts) + "\n" + mira.transcript();
    ASSERT_EQ(heard.size(), size_t(texts.size())) << "the room heard of these notes: " << all;
    for (size_t n = 0; n < heard.size(); ++n) {
        const auto &versions = heard[n].second;
        EXPECT_EQ(versions.size(), 1u) << "note " << n + 1 << " was sent in " << versions.size()
                                       << " batches: " << all;
        EXPECT_EQ(versions.front().text.toStdString(), texts[qsizetype(n)].toStdString())
            << "note " << n + 1 << " as first sent; all: " << all;
    }
}

// The note page's process killed while she types: the keys typed after it
// reach the room with those before, in order.
TEST_F(NoteDesk, KeysTypedAfterTheNotePagesProcessIsKilledReachTheRoom)
{
    arrive();
    const auto pid = mira.session().waitFor(QStringLiteral("pid:"));
    ASSERT_TRUE(pid);
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+alt+n")));
    ASSERT_TRUE(composerHasKeys()) << mira.transcript();
    const QString before = QStringLiteral("before the page went: milk, bread and the red scarf, ");
    const QString after = QStringLiteral("and after it went: see you at eight by the river");
    ASSERT_TRUE(typeFast(before));
    const QStringList renderers = descendantsWith(*pid, "--type=renderer");
    ASSERT_FALSE(renderers.isEmpty()) << "no page process under the app";
    for (const QString &renderer : renderers)
        ::kill(pid_t(renderer.toLongLong()), SIGKILL);
    // The screen a moment after the kill, the keys still coming, saved for a
    // look at what the note shows in place of its page.
    const QString first = after.left(after.indexOf(u':') + 2);
    ASSERT_TRUE(typeFast(first));
    mira.framebuffer().save(QDir(renderFolder(renders)).filePath(QStringLiteral("page-killed-typing.png")));
    ASSERT_TRUE(typeFast(after.mid(first.size())));
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+Return")));
    const auto sent = sendAndReadNote(0);
    ASSERT_TRUE(sent) << mira.transcript();
    mira.snapshot(QStringLiteral("page-killed-sent"), renders);
    EXPECT_EQ(sent->text.toStdString(), (before + after).toStdString());
}

// The note's page killed as she writes, and the fresh page made in its place
// killed in its turn while it loads: a third page takes the note, and the
// keys after the deaths act as they do on a page that never died: Home and
// End go to the ends of the laid-out lines she saw, and undo takes back what
// she typed before the deaths. The same keys in a note whose page lives are
// the measure.
TEST_F(NoteDesk, KeysActAsOnTheLivePageAfterItsPageAndTheFreshOneAreKilled)
{
    arrive();
    const auto pid = mira.session().waitFor(QStringLiteral("pid:"));
    ASSERT_TRUE(pid);
    const QString line =
        QStringLiteral("dinner on friday at eight at the usual place by the river with the red scarf and milk");
    const auto write = [&](const std::function<void()> &deaths) {
        ASSERT_TRUE(mira.key(QStringLiteral("ctrl+alt+n")));
        ASSERT_TRUE(composerHasKeys()) << mira.transcript();
        ASSERT_TRUE(typeFast(line));
        ASSERT_TRUE(mira.key(QStringLiteral("Home")));
        ASSERT_TRUE(typeFast(QStringLiteral("* ")));
        deaths();
        ASSERT_TRUE(mira.key(QStringLiteral("ctrl+z")));
        ASSERT_TRUE(mira.key(QStringLiteral("Home")));
        ASSERT_TRUE(typeFast(QStringLiteral("[")));
        ASSERT_TRUE(mira.key(QStringLiteral("End")));
        ASSERT_TRUE(typeFast(QStringLiteral("]")));
        ASSERT_TRUE(mira.key(QStringLiteral("ctrl+Return")));
    };
    write([] {});
    const auto lived = sendAndReadNote(0);
    ASSERT_TRUE(lived) << mira.transcript();
    // The measure moved by laid-out lines, and undid the star.
    EXPECT_FALSE(lived->text.startsWith(u'[')) << lived->text.toStdString();
    EXPECT_FALSE(lived->text.contains(QStringLiteral("* "))) << lived->text.toStdString();

    write([&] {
        const QStringList first = descendantsWith(*pid, "--type=renderer");
        ASSERT_FALSE(first.isEmpty()) << "no page process under the app";
        for (const QString &renderer : first)
            ::kill(pid_t(renderer.toLongLong()), SIGKILL);
        // Each fresh page's process (the note's, and the next note's page
        // made ahead), stopped the moment it is seen so that it cannot load;
        // once no new one has come for a while (a bounded look that nothing
        // more comes), all of them are killed.
        QSet<QString> fresh;
        QDeadlineTimer quiet(1500);
        const bool seen = QTest::qWaitFor(
            [&] {
                for (const QString &renderer : descendantsWith(*pid, "--type=renderer"))
                    if (!first.contains(renderer) && !fresh.contains(renderer)) {
                        ::kill(pid_t(renderer.toLongLong()), SIGSTOP);
                        fresh.insert(renderer);
                        quiet.setRemainingTime(1500);
                    }
                return !fresh.isEmpty() && quiet.hasExpired();
            },
            30'000);
        ASSERT_TRUE(seen) << "no fresh page was made";
        for (const QString &renderer : fresh) {
            ::kill(pid_t(renderer.toLongLong()), SIGKILL);
            ::kill(pid_t(renderer.toLongLong()), SIGCONT);
        }
    });
    const auto sent = sendAndReadNote(1);
    ASSERT_TRUE(sent) << mira.transcript();
    mira.snapshot(QStringLiteral("fresh-page-killed-sent"), renders);
    EXPECT_EQ(sent->text.toStdString(), lived->text.toStdString());
}

// The note's page hung while she moves by lines and line ends and types,
// then killed once she has put the note up: the fresh page, made while the
// note flies back with its page out of sight, lands each key where the
// page she saw would have. The same keys in a note whose page lives are the
// measure.
TEST_F(NoteDesk, KeysByLinesLandAsOnTheLivePageWhenItsPageDiesAfterThePutUp)
{
    arrive();
    const auto pid = mira.session().waitFor(QStringLiteral("pid:"));
    ASSERT_TRUE(pid);
    const QString line =
        QStringLiteral("dinner on friday at eight at the usual place by the river with the red scarf and milk");
    const auto write = [&](bool dies) {
        ASSERT_TRUE(mira.key(QStringLiteral("ctrl+alt+n")));
        ASSERT_TRUE(composerHasKeys()) << mira.transcript();
        ASSERT_TRUE(typeFast(line));
        QStringList pages;
        if (dies) {
            pages = descendantsWith(*pid, "--type=renderer");
            ASSERT_FALSE(pages.isEmpty()) << "no page process under the app";
            for (const QString &page : pages)
                ::kill(pid_t(page.toLongLong()), SIGSTOP);
        }
        ASSERT_TRUE(mira.key(QStringLiteral("Home")));
        ASSERT_TRUE(typeFast(QStringLiteral("[")));
        ASSERT_TRUE(mira.key(QStringLiteral("Up")));
        ASSERT_TRUE(typeFast(QStringLiteral("^")));
        ASSERT_TRUE(mira.key(QStringLiteral("End")));
        ASSERT_TRUE(typeFast(QStringLiteral("]")));
        ASSERT_TRUE(mira.key(QStringLiteral("ctrl+Return")));
        for (const QString &page : pages) {
            ::kill(pid_t(page.toLongLong()), SIGKILL);
            ::kill(pid_t(page.toLongLong()), SIGCONT);
        }
    };
    write(false);
    const auto lived = sendAndReadNote(0);
    ASSERT_TRUE(lived) << mira.transcript();
    EXPECT_FALSE(lived->text.startsWith(u'[')) << "the line did not wrap: " << lived->text.toStdString();
    write(true);
    const auto sent = sendAndReadNote(1);
    ASSERT_TRUE(sent) << mira.transcript();
    EXPECT_EQ(sent->text.toStdString(), lived->text.toStdString());
}

// A keyboard as many Europeans have it: the us layout's international
// variant, its accents on dead keys, and a compose key on the right Alt; set
// on this person's own display.
bool internationalKeyboard(Person &person)
{
    QProcess setxkbmap;
    setxkbmap.start(QStringLiteral("setxkbmap"),
                    {QStringLiteral("-display"), person.display().name(), QStringLiteral("-layout"),
                     QStringLiteral("us"), QStringLiteral("-variant"), QStringLiteral("intl"),
                     QStringLiteral("-option"), QStringLiteral("compose:ralt")});
    return setxkbmap.waitForFinished(10'000) && setxkbmap.exitStatus() == QProcess::NormalExit &&
           setxkbmap.exitCode() == 0;
}

// Accented letters typed as that keyboard types them: a dead key then the
// letter, and a compose sequence. The key names, and the text they make.
const QStringList accentedKeys{
    QStringLiteral("c"),         QStringLiteral("a"),         QStringLiteral("f"),
    QStringLiteral("dead_acute"), QStringLiteral("e"),        QStringLiteral("space"),
    QStringLiteral("dead_grave"), QStringLiteral("a"),        QStringLiteral("space"),
    QStringLiteral("dead_diaeresis"), QStringLiteral("u"),    QStringLiteral("b"),
    QStringLiteral("e"),         QStringLiteral("r"),         QStringLiteral("space"),
    QStringLiteral("Multi_key"), QStringLiteral("o"),         QStringLiteral("slash")};
const QString accentedText = QStringLiteral("café à über ø");

QStringList pressing(const QStringList &keys)
{
    return QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")} + keys;
}

// Presses `keys` with no pause while the app is stopped, as a machine too
// busy to run it stops it: they all reach it at once when it goes on.
bool pressWhileStalled(Person &person, const QStringList &keys)
{
    const qint64 app = person.session().waitFor(QStringLiteral("pid:")).value_or(QString()).toLongLong();
    if (app <= 0)
        return false;
    const QStringList burst =
        QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("0")} + keys;
    ::kill(pid_t(app), SIGSTOP);
    const bool typed = person.xdotoolAtOnce(burst);
    ::kill(pid_t(app), SIGCONT);
    return typed && person.caughtUp();
}

// With that keyboard, a quick note keeps every accent its dead keys and its
// compose key typed, in the order they were typed: typed at a pace, or in
// one burst while the app is stopped, as a machine too busy to run it stops
// it (the keys reach it all at once, the accented letters its compose
// context makes among the plain letters it passes on).
class DeadKeysInANote : public NoteDesk, public ::testing::WithParamInterface<bool> {};

TEST_P(DeadKeysInANote, TypeAccentedLettersWhereTheyWereTyped)
{
    const bool stalled = GetParam();
    if (!isAvailable(QStringLiteral("setxkbmap")))
        GTEST_SKIP() << "needs setxkbmap";
    ASSERT_TRUE(internationalKeyboard(mira));
    arrive();
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+alt+n")));
    ASSERT_TRUE(composerHasKeys()) << mira.transcript();
    if (stalled)
        ASSERT_TRUE(pressWhileStalled(mira, accentedKeys));
    else
        ASSERT_TRUE(mira.xdotool(pressing(accentedKeys)));
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+Return")));
    const auto sent = sendAndReadNote(0);
    ASSERT_TRUE(sent) << mira.transcript();
    EXPECT_EQ(sent->text.toStdString(), accentedText.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Typing, DeadKeysInANote, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
    return std::string(info.param ? "InOneBurstWhileTheAppIsStalled" : "AtAPace");
});

// An input-method daemon between the keyboard and the app, as many people
// run one: IBus on the person's display, its international us engine making
// accented letters of the dead keys and the compose key. Ends with the test.
class InputMethodDaemon {
public:
    explicit InputMethodDaemon(Person &person)
    {
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("DISPLAY"), person.display().name());
        // Its address is written under here, away from the user's own.
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder.path());
        m_daemon.setProcessEnvironment(m_environment);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.start(QStringLiteral("ibus-daemon"),
                       {QStringLiteral("--panel=disable"), QStringLiteral("--config=") + memoryConfig});
    }
    ~InputMethodDaemon()
    {
        if (m_address.startsWith(QStringLiteral("unix:")))
            ibus({QStringLiteral("exit")});
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }
    // Whether the daemon is up with `engine` chosen; its address is then known.
    bool useEngine(const QString &engine)
    {
        if (!m_daemon.waitForStarted(10'000))
            return false;
        // The daemon takes the engine once it listens at the address it writes.
        const bool chosen = QTest::qWaitFor(
            [&] {
                m_address = ibus({QStringLiteral("address")});
                if (!m_address.startsWith(QStringLiteral("unix:")))
                    return false;
                m_environment.insert(QStringLiteral("IBUS_ADDRESS"), m_address);
                ibus({QStringLiteral("engine"), engine});
                return ibus({QStringLiteral("engine")}) == engine;
            },
            20'000);
        if (!chosen)
            return false;
        // (Qt's input context reads the address from the file the daemon writes.)
        const QFileInfoList written =
            QDir(m_folder.filePath(QStringLiteral("ibus/bus"))).entryInfoList(QDir::Files);
        if (written.size() != 1)
            return false;
        m_addressFile = written.front().absoluteFilePath();
        return true;
    }
    // What an app is told to reach the daemon by.
    QMap<QString, QString> appEnvironment() const
    {
        return {{QStringLiteral("QT_IM_MODULE"), QStringLiteral("ibus")},
                {QStringLiteral("IBUS_ADDRESS_FILE"), m_addressFile}};
    }
    static bool isInstalled()
    {
        return isAvailable(QStringLiteral("ibus-daemon")) && isAvailable(QStringLiteral("ibus")) &&
               QFileInfo::exists(memoryConfig);
    }

private:
    static inline const QString memoryConfig = QStringLiteral("/usr/libexec/ibus-memconf");

    // The ibus command's answer, trimmed ("" when it fails).
    QString ibus(const QStringList &arguments)
    {
        QProcess command;
        command.setProcessEnvironment(m_environment);
        command.start(QStringLiteral("ibus"), arguments);
        if (!command.waitForFinished(10'000) || command.exitStatus() != QProcess::NormalExit ||
            command.exitCode() != 0)
            return {};
        return QString::fromUtf8(command.readAllStandardOutput()).trimmed();
    }

    QTemporaryDir m_folder;
    QProcessEnvironment m_environment;
    QProcess m_daemon;
    QString m_address;
    QString m_addressFile;
};

// Through that daemon, notes keep every accented letter where it was typed:
// typed at a pace, and typed in one burst while the app is stopped. A letter
// typed by its code (Ctrl+Shift+U, the code, space), which only the daemon
// makes, shows the keys went through it.
TEST_F(NoteDesk, AnInputMethodDaemonTypesAccentedLettersIntoNotesWhereTheyWereTyped)
{
    const QStringList keys = accentedKeys + QStringList{QStringLiteral("ctrl+shift+u"), QStringLiteral("2"),
                                                        QStringLiteral("6"), QStringLiteral("0"),
                                                        QStringLiteral("3"), QStringLiteral("space")};
    const QString typed = accentedText + QStringLiteral("\u2603");
    if (!InputMethodDaemon::isInstalled() || !isAvailable(QStringLiteral("setxkbmap")))
        GTEST_SKIP() << "needs ibus and setxkbmap";
    // Every key on the keyboard: a key the keyboard lacks, xdotool maps to
    // a spare key code only while it presses it, which a stopped app reads
    // after the mapping has moved on.
    ASSERT_TRUE(internationalKeyboard(mira));
    InputMethodDaemon daemon(mira);
    ASSERT_TRUE(daemon.useEngine(QStringLiteral("xkb:us:intl:eng")));
    arrive({}, daemon.appEnvironment());
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+alt+n")));
    ASSERT_TRUE(composerHasKeys()) << mira.transcript();
    ASSERT_TRUE(mira.xdotool(pressing(keys)));
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+Return")));
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+alt+n")));
    ASSERT_TRUE(composerHasKeys()) << mira.transcript();
    ASSERT_TRUE(pressWhileStalled(mira, keys));
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+Return")));
    ASSERT_TRUE(mira.click(QStringLiteral("class:SendSeal")));
    const auto sent = lastNotesSent(2, {typed});
    ASSERT_EQ(sent.size(), 2u) << mira.transcript();
    EXPECT_EQ(sent[0].text.toStdString(), typed.toStdString()) << "typed at a pace";
    EXPECT_EQ(sent[1].text.toStdString(), typed.toStdString()) << "typed while stalled";
}

// The same keyboard in the welcome card's name field, the first text field
// a person meets.
TEST_F(NoteDesk, DeadKeysAndTheComposeKeyTypeAccentedLettersIntoTheNameField)
{
    if (!isAvailable(QStringLiteral("setxkbmap")))
        GTEST_SKIP() << "needs setxkbmap";
    ASSERT_TRUE(internationalKeyboard(mira));
    const LeftBoard left = LeftBoard::on(room.serverUrl().toString());
    Board board;
    board.updatedAt = Date::now();
    room.setBoard(left.coupleId, board.toJson());
    ASSERT_TRUE(mira.launch({QStringLiteral("-serverURL"), room.serverUrl().toString(), left.link}))
        << mira.transcript();
    ASSERT_TRUE(mira.openApp());
    ASSERT_TRUE(mira.waitFor(QStringLiteral("makeItYours"))) << mira.transcript();
    ASSERT_TRUE(mira.click(QStringLiteral("name")));
    ASSERT_TRUE(mira.xdotool(pressing(accentedKeys)));
    EXPECT_TRUE(mira.waitForText(QStringLiteral("name"), accentedText, 5000))
        << mira.ask(QStringLiteral("name")).value("text").toString().toStdString();
    // Typed again in one burst while the app is stopped: the accented
    // letters keep their place here too.
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(mira.key(QStringLiteral("BackSpace")));
    ASSERT_TRUE(pressWhileStalled(mira, accentedKeys));
    EXPECT_TRUE(mira.waitForText(QStringLiteral("name"), accentedText, 5000))
        << "typed while stalled: " << mira.ask(QStringLiteral("name")).value("text").toString().toStdString();
}

// All of a note selected with Ctrl+A, then typed over: the note keeps what
// was typed over it, every letter.
TEST_F(NoteDesk, SelectAllThenTypeKeepsWhatWasTypedOverIt)
{
    arrive();
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+alt+n")));
    ASSERT_TRUE(composerHasKeys()) << mira.transcript();
    ASSERT_TRUE(typeFast(QStringLiteral("draft text")));
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(typeFast(QStringLiteral("new words")));
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+Return")));
    const auto sent = sendAndReadNote(0);
    ASSERT_TRUE(sent) << mira.transcript();
    EXPECT_EQ(sent->text.toStdString(), "new words");
}

// Ctrl+Return with Alt (or the Super key) held as well puts the note up as
// Ctrl+Return does: the page is asked for its last word and gives it at
// once, so the note is resolved and gone in moments, not held for the wait
// on a page that does not answer.
TEST_F(NoteDesk, CtrlAltReturnAndCtrlSuperReturnPutTheNoteUpAtOnce)
{
    arrive();
    const QStringList texts{QStringLiteral("see you at eight"), QStringLiteral("and bring the scarf")};
    const QStringList keys{QStringLiteral("ctrl+alt+Return"), QStringLiteral("ctrl+super+Return")};
    for (qsizetype n = 0; n < keys.size(); ++n) {
        SCOPED_TRACE(keys[n].toStdString());
        ASSERT_TRUE(mira.key(QStringLiteral("ctrl+alt+n")));
        ASSERT_TRUE(composerHasKeys()) << mira.transcript();
        ASSERT_TRUE(typeFast(texts[n]));
        ASSERT_TRUE(mira.key(keys[n]));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !mira.ask(QStringLiteral("class:NoteEditingOverlay")).value("found").toBool(); },
            10'000))
            << "the note is still held after " << keys[n].toStdString() << "\n"
            << mira.transcript();
    }
    ASSERT_TRUE(mira.click(QStringLiteral("class:SendSeal")));
    const auto sent = lastNotesSent(2, texts);
    ASSERT_EQ(sent.size(), 2u) << mira.transcript();
    EXPECT_EQ(sent[0].text, texts[0]);
    EXPECT_EQ(sent[1].text, texts[1]);
}

// A click on the format bar's B between keys, the note's page still loading
// (the note opened right after the last took the page loaded ahead): the
// bold goes between the keys, as Ctrl+B there would. The pages' processes are
// held from the note's opening until the keys are in, so the page is still
// loading however quick or slow the machine.
TEST_F(NoteDesk, ABarClickBetweenKeysWhileThePageLoadsLandsBetweenThem)
{
    arrive();
    const auto pid = mira.session().waitFor(QStringLiteral("pid:"));
    ASSERT_TRUE(pid);
    // Where the bar's B lies: a quick note's, put away unwritten.
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+alt+n")));
    ASSERT_TRUE(composerHasKeys()) << mira.transcript();
    const auto bold = mira.waitFor(QStringLiteral("boldMark"));
    ASSERT_TRUE(bold);
    const QPoint b = rectOf(*bold).center();
    // The next note at once, while the page loaded ahead is still the last
    // note's: its own page loads as the keys come. The bar is clicked once
    // it is there (a click on the board before the note has landed puts the
    // note up, as it should).
    ASSERT_TRUE(hands({{QStringLiteral("key"), QStringLiteral("Escape")},
                       {QStringLiteral("key"), QStringLiteral("ctrl+alt+n")},
                       typing(QStringLiteral("ab"))}))
        << mira.transcript();
    QSet<QString> held;
    const auto holdPages = [&] {
        for (const QString &page : descendantsWith(*pid, "--type=renderer"))
            if (!held.contains(page)) {
                ::kill(pid_t(page.toLongLong()), SIGSTOP);
                held.insert(page);
            }
    };
    holdPages();
    // The click once the new note has flown in and its bar stands still.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            holdPages();
            return mira.ask(QStringLiteral("class:NoteEditingOverlay")).value("found").toBool() &&
                   !mira.ask(QStringLiteral("moving")).value(QStringLiteral("moving")).toBool() &&
                   mira.ask(QStringLiteral("boldMark")).value("found").toBool();
        },
        30'000))
        << mira.transcript();
    holdPages();
    ASSERT_TRUE(hands({{QStringLiteral("mousemove"), QString::number(b.x()), QString::number(b.y()),
                        QStringLiteral("click"), QStringLiteral("1")},
                       typing(QStringLiteral("cd")),
                       {QStringLiteral("key"), QStringLiteral("ctrl+Return")}}))
        << mira.transcript();
    ASSERT_TRUE(mira.caughtUp());
    holdPages();
    for (const QString &page : held)
        ::kill(pid_t(page.toLongLong()), SIGCONT);
    const auto sent = sendAndReadNote(0);
    ASSERT_TRUE(sent) << mira.transcript();
    EXPECT_EQ(sent->text.toStdString(), "abcd");
    EXPECT_EQ(sent->bold.toStdString(), "cd");
}

struct StopStep {
    const char *step;
    bool kept; // the outbox holds the note afterwards
};

void PrintTo(const StopStep &step, std::ostream *out)
{
    *out << step.step;
}

class NoteCutShort : public NoteDesk, public ::testing::WithParamInterface<StopStep> {};

// The real app told to die at a step of the outbox's write as it sends a
// note: before the outbox's rename nothing on disk shows the note; after it the
// outbox holds it, for the next start to send. The board file never shows
// what no outbox holds.
TEST_P(NoteCutShort, IsNeverShownOrIsKeptToBeSent)
{
    arrive({}, {{QStringLiteral("QUILLET_STOP_AT"), QString::fromLatin1(GetParam().step)}});
    const auto pid = mira.session().waitFor(QStringLiteral("pid:"));
    ASSERT_TRUE(pid);
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+alt+n")));
    ASSERT_TRUE(composerHasKeys()) << mira.transcript();
    ASSERT_TRUE(typeFast(QStringLiteral("cut short")));
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+Return")));
    ASSERT_TRUE(mira.click(QStringLiteral("class:SendSeal")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isRunning(*pid); }, 15'000))
        << "the app did not die at " << GetParam().step << "\n"
        << mira.transcript();

    const QString folder = QDir(mira.session().dataHome()).filePath(AppFolder::current());
    const auto board = BoardStore(coupleId, AppPaths{folder}).loadNow();
    ASSERT_TRUE(board);
    const DurableOutbox outbox(AppPaths{folder}.outbox(coupleId));
    EXPECT_EQ(outbox.count(), GetParam().kept ? 1 : 0);
    QSet<QUuid> inOutbox;
    for (const OutboxBatch &batch : outbox.pending()) {
        for (const Op &op : batch.ops) {
            if (const auto id = op.itemId())
                inOutbox.insert(*id);
        }
    }
    for (const BoardItem &item : board->items)
        EXPECT_TRUE(inOutbox.contains(item.id)) << "the board file shows an item no outbox holds";
    EXPECT_TRUE(notesSent(room).empty());
}

INSTANTIATE_TEST_SUITE_P(OutboxSteps, NoteCutShort,
                         ::testing::Values(StopStep{"outbox:temporary-synced", false},
                                           StopStep{"outbox:renamed", true}),
                         [](const auto &info) {
                             return std::string(info.param.kept ? "AfterTheRename" : "BeforeTheRename");
                         });

// The processes started by process `pid`, however deep, whose command line
// has `marker` (the web engine's page processes: "--type=renderer").
QList<pid_t> descendantsOf(pid_t pid, const QByteArray &marker)
{
    QHash<pid_t, pid_t> parents;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t each = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(each));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            parents.insert(each, pid_t(fields[1].toInt()));
    }
    QList<pid_t> found;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        pid_t up = it.value();
        while (up > 1 && up != pid)
            up = parents.value(up, 0);
        if (up != pid)
            continue;
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(it.key()));
        if (command.open(QIODevice::ReadOnly) && command.readAll().contains(marker))
            found.append(it.key());
    }
    return found;
}

// How the app is asked to end: a signal, or "Quit quillet" in the tray menu (0).
struct Ending {
    const char *name;
    int signal;
};

// Where the note stands when the end comes.
enum class NoteAtTheEnd {
    open,    // being written
    kept,    // put up, its page's last word still on its way
    sending, // put up and sent, the send waiting for that last word
};

struct EndingCase {
    Ending ending;
    NoteAtTheEnd note;
};

void PrintTo(const EndingCase &each, std::ostream *out)
{
    *out << each.ending.name << " with the note "
         << (each.note == NoteAtTheEnd::open   ? "open"
             : each.note == NoteAtTheEnd::kept ? "kept"
                                               : "sending");
}

class EndingWithANote : public NoteDesk, public ::testing::WithParamInterface<EndingCase> {
protected:
    void TearDown() override
    {
        // The page processes held still go with their app, or now.
        for (const pid_t page : std::exchange(heldPages, {})) {
            ::kill(page, SIGKILL);
            ::kill(page, SIGCONT);
        }
    }
    QList<pid_t> heldPages;
};

// A logout's SIGTERM, Ctrl+C, a closed terminal and Quit in the tray menu
// end the app cleanly whatever the note being written is doing: exit status
// 0, the hand-over socket gone. A send the person asked for is not lost: it
// is held on this computer for the next start.
TEST_P(EndingWithANote, EndsCleanlyTakesItsSocketAndLosesNoSendAskedFor)
{
    const EndingCase endingCase = GetParam();
    arrive();
    const auto pid = mira.session().waitFor(QStringLiteral("pid:"));
    ASSERT_TRUE(pid);
    const QString socket = mira.session().runtimeDir() + QStringLiteral("/com.hallowby.plimsy.instance");
    ASSERT_TRUE(QFile::exists(socket));
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+alt+n")));
    ASSERT_TRUE(composerHasKeys()) << mira.transcript();
    const QString text = QStringLiteral("written just before the end");
    ASSERT_TRUE(typeFast(text));
    if (endingCase.note != NoteAtTheEnd::open) {
        // The page has taken the keys (it shows them and holds still); then
        // its process is held still, so its last word stays on its way for
        // as long as the test wants.
        const auto square = pageSquare(mira);
        ASSERT_TRUE(square) << mira.transcript();
        ASSERT_TRUE(mira.waitForSteadyScreen(*square, 20'000, true));
        heldPages = descendantsOf(pid_t(pid->toLongLong()), "--type=renderer");
        ASSERT_FALSE(heldPages.isEmpty());
        for (const pid_t page : heldPages)
            ::kill(page, SIGSTOP);
        ASSERT_TRUE(mira.key(QStringLiteral("ctrl+Return")));
    }
    if (endingCase.note == NoteAtTheEnd::sending) {
        ASSERT_TRUE(mira.click(QStringLiteral("class:SendSeal"))) << mira.transcript();
    }
    ASSERT_TRUE(mira.caughtUp()) << "the app has taken the last key or click in";

    if (endingCase.ending.signal != 0) {
        ASSERT_EQ(::kill(pid_t(pid->toLongLong()), endingCase.ending.signal), 0);
    } else {
        mira.session().send("click Quit quillet");
    }
    const auto status = mira.session().waitFor(QStringLiteral("exit:"), {}, 30'000);
    ASSERT_TRUE(status) << mira.transcript();
    EXPECT_EQ(status->toStdString(), "0") << mira.transcript();
    EXPECT_FALSE(QFile::exists(socket)) << "the hand-over socket was left behind";

    const QString folder = QDir(mira.session().dataHome()).filePath(AppFolder::current());
    QStringList held;
    for (const OutboxBatch &batch : HeldBatchFile(coupleId, AppPaths{folder}).load())
        for (const Op &op : batch.ops)
            if (const auto *upsert = op.asUpsert(); upsert && upsert->item.payload.note())
                held.append(upsert->item.payload.note()->pm.plainText());
    if (endingCase.note == NoteAtTheEnd::sending) {
        // The whole note: what its page acknowledged before it was held, and
        // every key typed after, typed in by the app.
        ASSERT_EQ(held.size(), 1) << mira.transcript();
        EXPECT_EQ(held[0].toStdString(), text.toStdString());
    } else {
        // Nothing was sent: an unsent draft is this run's alone.
        EXPECT_TRUE(held.isEmpty()) << held.join(QLatin1Char('|')).toStdString();
    }
}

std::vector<EndingCase> endingCases()
{
    std::vector<EndingCase> cases;
    for (const Ending ending :
         {Ending{"SIGTERM", SIGTERM}, Ending{"SIGINT", SIGINT}, Ending{"SIGHUP", SIGHUP}, Ending{"Quit", 0}})
        for (const NoteAtTheEnd note : {NoteAtTheEnd::open, NoteAtTheEnd::kept, NoteAtTheEnd::sending})
            cases.push_back({ending, note});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingWithANote, ::testing::ValuesIn(endingCases()), [](const auto &info) {
    const EndingCase &each = info.param;
    return std::string(each.ending.name) + "WithTheNote" +
           (each.note == NoteAtTheEnd::open   ? "Open"
            : each.note == NoteAtTheEnd::kept ? "Kept"
                                              : "Sending");
});

} // namespace
