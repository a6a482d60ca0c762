// The direct writer must give exactly the bytes Qt's JSON writer makes of the
// same value's JSON tree, and its counter exactly their number: both are
// checked against that tree over the fixtures and many random values.
#include "core/model/board.h"
#include "core/model/op.h"
#include "core/model/wire.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace quillet;

namespace {

// The reference side of the comparisons: Qt's own compact writer, which puts no spaces or line
// breaks between tokens.
QByteArray treeBytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// QJsonDocument takes only an object or an array at the top, so the number goes in as the sole
// element and the brackets are cut off: [0.25] is 6 bytes, and mid(1, 4) leaves 0.25.
QByteArray qtNumber(double value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Wrapped like the number in qtNumber. Only the brackets are cut and the quotes stay, so the
// result compares directly with what WireWriter::string writes.
QByteArray qtString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// The tree comes from the value's own toJson(), so a field that one path writes and the other
// leaves out shows up as a difference. ASSERT_EQ returns only from this helper: a caller's loop
// goes on to its next value after a mismatch.
template <class T> void expectSameAsTree(const T &value)
{
    const QByteArray expected = treeBytes(value.toJson());
    ASSERT_EQ(Wire::encode(value), expected);
    ASSERT_EQ(Wire::encodedSize(value), expected.size());
}

// All values come from one seeded generator, so a failing round comes back when the same build
// runs again. Each draw moves the shared sequence on: adding or reordering a draw changes the
// values that come after it.
class RandomValues {
public:
    explicit RandomValues(unsigned seed) : m_random(seed) {}

    // Both ends are included, so pick(0, 5) has six outcomes, and the switches below leave the
    // last one to default.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_random) < p; }

    // Mixes number shapes that take different paths through formatting. The result is finite in
    // every case, which the callers need, as the writer refuses NaN and infinities by throwing.
    double number()
    {
        switch (pick(0, 5)) {
        case 0:
            return pick(-2000, 2000);
        case 1:
            // Quarters are exact in binary and so have short decimals: -7 / 4.0 is -1.75.
            return pick(-8000, 8000) / 4.0;
        case 2:
            return std::uniform_real_distribution<double>(-1e4, 1e4)(m_random);
        case 3:
            // Scales a fraction by a power of two from 2^-80 to 2^80, which gives long digit
            // strings at very different magnitudes.
            return std::ldexp(std::uniform_real_distribution<double>(-1, 1)(m_random), pick(-80, 80));
        case 4: {
            double value = 0;
            do {
                // Raw bit patterns reach the whole range of double, subnormals included. Patterns
                // with all exponent bits set are NaN or infinity and are drawn again; that is 1 in
                // 2048, so the loop rarely repeats.
                const quint64 bits = m_random();
                std::memcpy(&value, &bits, sizeof value);
            } while (!std::isfinite(value));
            return value;
        }
        default:
            return std::pow(10.0, pick(-25, 25)) * pick(1, 999);
        }
    }

    QString text()
    {
        // Plain letters, the characters JSON escapes, accents, CJK, emoji as
        // surrogate pairs and surrogates standing alone.
        static const char16_t pieces[] = {u'a',  u'Z',   u' ',   u'"',   u'\\',  u'/',   0x01,   u'\b',
                                          u'\f', u'\n',  u'\r',  u'\t',  0x1f,   0x7f,   0xe9,   0x7ff,
                                          0x800, 0x6f22, 0xfeff, 0xffff, 0xd83c, 0xdf19, 0xdc00, 0xdbff};
        QString text;
        const int length = pick(0, 12);
        for (int i = 0; i < length; ++i) {
            // The pair is added whole because its two halves, drawn singly from the table, seldom
            // land next to each other in the right order. It adds two code units, so a text of 12
            // picks can be 24 units long.
            if (chance(0.15)) {
                text += QString::fromUtf16(u"\U0001F319");
                continue;
            }
            // pick() includes its upper end, so the last index is the size less one.
            text += QChar(pieces[pick(0, std::size(pieces) - 1)]);
        }
        return text;
    }

    // All 128 bits are random; the version and variant bits are not set as in a generated id.
    QUuid uuid()
    {
        QUuid id;
        id.data1 = static_cast<uint>(m_random());
        id.data2 = static_cast<ushort>(m_random());
        id.data3 = static_cast<ushort>(m_random());
        for (uchar &byte : id.data4)
            byte = static_cast<uchar>(m_random());
        return id;
    }

    // The generator gives unsigned 64-bit numbers, so a shift of at least 1 clears the top bit and
    // the cast cannot turn negative. A shift of 40 leaves less than 2^24 milliseconds, under five
    // hours; small shifts give dates far in the future.
    Date date() { return Wire::dateFromMilliseconds(static_cast<qint64>(m_random() >> pick(1, 40))); }
    std::optional<Date> maybeDate() { return chance(0.5) ? std::optional(date()) : std::nullopt; }

    // The depth ends the recursion: above 1 only the scalar cases 0 to 4 can be drawn. Starting
    // from attrs(0), a value can be a container at depth 0 and again at depth 1, and what lies
    // inside that is scalar.
    PMValue pmValue(int depth)
    {
        switch (pick(0, depth > 1 ? 4 : 6)) {
        case 0:
            return PMValue::string(text());
        case 1:
            return PMValue::integer(static_cast<qint64>(m_random()));
        case 2:
            return PMValue::real(number());
        case 3:
            return PMValue::boolean(chance(0.5));
        case 4:
            return PMValue::null();
        case 5: {
            PMValue::Array array;
            for (int i = pick(0, 3); i > 0; --i)
                array.push_back(pmValue(depth + 1));
            return PMValue::array(std::move(array));
        }
        default:
            return PMValue::object(attrs(depth + 1));
        }
    }

    // The depth is handed on unchanged because pmValue has already added the level. The fixed key
    // comes up half the time, so the same key is often offered twice in one map.
    PMAttrs attrs(int depth = 0)
    {
        PMAttrs attrs;
        for (int i = pick(0, 4); i > 0; --i)
            attrs.emplace(chance(0.5) ? QStringLiteral("level") : text(), pmValue(depth));
        return attrs;
    }

    PMNode pmNode(int depth)
    {
        PMNode node;
        node.type = chance(0.7) ? QStringLiteral("paragraph") : text();
        if (chance(0.3))
            node.attrs = attrs();
        // Nodes at depth 0 and 1 may have children, so a tree has at most three levels. emplace()
        // comes before the loop, which may run zero times: content that is present but empty is a
        // different case from content that is absent.
        if (depth < 2 && chance(0.7)) {
            node.content.emplace();
            for (int i = pick(0, 3); i > 0; --i)
                node.content->push_back(pmNode(depth + 1));
        }
        if (chance(0.4)) {
            node.text = text();
            if (chance(0.5)) {
                node.marks.emplace();
                for (int i = pick(0, 2); i > 0; --i)
                    node.marks->push_back(
                        PMMark{text(), chance(0.5) ? std::optional(attrs()) : std::nullopt});
            }
        }
        return node;
    }

    // At least one point is drawn, since a stroke without points cannot be encoded; the last test
    // relies on that failure. Thirds have no finite binary form, so their coordinates come out
    // with many digits.
    InkStroke stroke()
    {
        InkStroke stroke{text(), number(), {}};
        for (int i = pick(1, 30); i > 0; --i)
            stroke.points.emplace_back(pick(-4000, 4000) / 3.0,
                                       std::uniform_real_distribution<double>(-1e6, 1e6)(m_random));
        return stroke;
    }

    Payload payload()
    {
        switch (pick(0, 10)) {
        case 0:
            return NotePayload{pmNode(0), text(), text(), maybeDate()};
        case 1:
            return PhotoPayload{uuid(), text(), maybeDate(),
                                chance(0.5) ? std::optional(number()) : std::nullopt};
        case 2:
            return CountdownPayload{date(), text()};
        case 3:
            return NowPlayingSlotPayload{chance(0.5) ? PartnerID::a : PartnerID::b};
        case 4:
            return LocationPayload{chance(0.5) ? PartnerID::a : PartnerID::b};
        case 5:
            return TimezonesPayload{chance(0.5) ? TemperatureUnit::celsius : TemperatureUnit::fahrenheit};
        case 6:
            return CalendarPayload{};
        case 7:
            // The raw 64-bit count may be negative or beyond 2^53, where a double no longer holds
            // every integer, so its digits are right only if it is never passed through one.
            return PomodoroPayload{static_cast<qint64>(m_random()), static_cast<PomodoroPhase>(pick(0, 2)),
                                   maybeDate(), chance(0.5) ? std::optional(PartnerID::b) : std::nullopt,
                                   maybeDate()};
        case 8:
            return StickerPayload{uuid(), number()};
        case 9: {
            DoodlePayload doodle{number(), number(), {}, chance(0.5) ? std::optional(uuid()) : std::nullopt};
            for (int i = pick(0, 5); i > 0; --i)
                doodle.strokes.push_back(stroke());
            return doodle;
        }
        default: {
            CarouselPayload carousel;
            for (int i = pick(0, 4); i > 0; --i)
                carousel.photos.push_back(
                    {uuid(), maybeDate(), chance(0.5) ? std::optional(number()) : std::nullopt});
            return carousel;
        }
        }
    }

    BoardItem item()
    {
        return BoardItem{uuid(),
                         QPointF(number(), number()),
                         number(),
                         chance(0.5) ? 1.0 : number(),
                         static_cast<qint64>(m_random()),
                         chance(0.5) ? PartnerID::a : PartnerID::b,
                         date(),
                         date(),
                         payload()};
    }

    // Lets randomTree draw raw 64-bit numbers from the same sequence as the other values.
    std::mt19937_64 &engine() { return m_random; }

private:
    std::mt19937_64 m_random;
};

// A missing file is recorded as a failure but does not stop the caller: readAll() on the unopened
// file gives an empty array, and that is what gets decoded.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(QUILLET_FIXTURES_DIR "/board/") + name);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return file.readAll();
}

} // namespace

TEST(WireWriter, NumbersAreWrittenAsQtWritesThem)
{
    // Gathers both zeros, magnitudes where the notation may change from plain digits to an
    // exponent, the neighbours of 2^53 (9007199254740992), and the smallest subnormal, smallest
    // normal and largest double.
    const double table[] = {0,
                            -0.0,
                            1,
                            -1,
                            290,
                            0.1,
                            0.25,
                            1e-4,
                            1e-5,
                            0.001,
                            1e5,
                            1e6,
                            2.5e6,
                            1e15,
                            1e16,
                            1e17,
                            1e21,
                            1e22,
                            1e300,
                            5e-324,
                            -1e-300,
                            123456.75,
                            9007199254740992.0,
                            9007199254740994.0,
                            -9007199254740992.0,
                            1.7976931348623157e308,
                            2.2250738585072014e-308,
                            863527578749393920.0};
    // Room to spare for the shortest exact form of a double: -1.7976931348623157e+308 has 24
    // characters. formatNumber returns the length, so no terminator is needed.
    char out[40];
    for (double value : table)
        EXPECT_EQ(QByteArray(out, Wire::formatNumber(value, out)), qtNumber(value)) << value;

    RandomValues random(11);
    for (int i = 0; i < 100000; ++i) {
        const double value = random.number();
        ASSERT_EQ(QByteArray(out, Wire::formatNumber(value, out)), qtNumber(value)) << value;
    }
}

TEST(WireWriter, IntegersAreCountedToTheirLastDigit)
{
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    constexpr qint64 least = std::numeric_limits<qint64>::min();
    // Values on both sides of a power of ten catch a digit count that is off by one. The least
    // value has no positive counterpart in 64 bits, so plain negation would overflow on it.
    for (qint64 value : {qint64(0), qint64(9), qint64(10), qint64(99), qint64(100), qint64(999), qint64(1000),
                         qint64(9999), qint64(10000), qint64(99999), qint64(-1), qint64(-10), qint64(-10000),
                         qint64(1000000000000000000), most, least, least + 1}) {
        WireWriter writer;
        writer.integer(value);
        WireWriter counter(WireWriter::Mode::count);
        counter.integer(value);
        // The five bytes {"n": in front and the closing brace are cut off: {"n":-10} leaves -10.
        const QByteArray expected = treeBytes(QJsonObject{{QStringLiteral("n"), value}}).mid(5).chopped(1);
        EXPECT_EQ(writer.take(), expected);
        EXPECT_EQ(counter.size(), expected.size()) << value;
    }
}

// The counter must allow for escapes and for UTF-8 lengths without producing the bytes. The table
// in text() holds the last one-byte and two-byte characters, 0x7f and 0x7ff, and the first
// three-byte one, 0x800.
TEST(WireWriter, StringsAreEscapedAsQtEscapesThem)
{
    RandomValues random(12);
    for (int i = 0; i < 20000; ++i) {
        const QString text = random.text();
        WireWriter writer;
        writer.string(text);
        WireWriter counter(WireWriter::Mode::count);
        counter.string(text);
        const QByteArray expected = qtString(text);
        ASSERT_EQ(writer.take(), expected) << i;
        ASSERT_EQ(counter.size(), expected.size()) << i;
    }
}

TEST(WireWriter, TheGoldenBoardIsWrittenAndCountedAsBefore)
{
    // The bytes are compared with the decoded board's tree, not with the fixture's text, so the
    // layout of the fixture file does not matter.
    const Board board = Wire::decode<Board>(fixture(QStringLiteral("full_board.json")));
    expectSameAsTree(board);
    for (const BoardItem &item : board.items)
        expectSameAsTree(item);
}

TEST(WireWriter, RandomItemsBoardsAndOpsAreWrittenAndCountedAsBefore)
{
    RandomValues random(13);
    for (int round = 0; round < 300; ++round) {
        // The casts take the six values 0 to 5 as background ids; the range has to follow the
        // enum.
        Board board{static_cast<BackgroundID>(random.pick(0, 5)), random.maybeDate(), random.date(), {}, {}};
        for (int i = random.pick(0, 8); i > 0; --i)
            board.items.push_back(random.item());
        expectSameAsTree(board);
        for (const BoardItem &item : board.items) {
            expectSameAsTree(item);
            expectSameAsTree(Op::upsert(item));
        }
        expectSameAsTree(Op::deleteItem(random.uuid(), random.date()));
        expectSameAsTree(Op::setBackground(static_cast<BackgroundID>(random.pick(0, 5))));
    }
}

namespace {

QJsonValue randomTree(RandomValues &random, int depth)
{
    // Beyond depth 2 only cases 0 to 5 remain, all scalar, so the recursion ends at depth 3 at the
    // latest.
    switch (random.pick(0, depth > 2 ? 5 : 7)) {
    case 0:
        return random.number();
    case 1:
        return static_cast<qint64>(random.engine()()); // beyond 2^53: all digits
    case 2:
        return random.text();
    case 3:
        return random.chance(0.5);
    case 4:
        return QJsonValue();
    case 5:
        return static_cast<qint64>(random.pick(-100, 100));
    case 6: {
        QJsonArray array;
        for (int i = random.pick(0, 4); i > 0; --i)
            array.append(randomTree(random, depth + 1));
        return array;
    }
    default: {
        QJsonObject object;
        // Inserting a key again replaces its value, so the object may end up smaller than the
        // count drawn. QJsonObject keeps its keys sorted, and the random ones put that order to
        // the test as well.
        for (int i = random.pick(0, 4); i > 0; --i)
            object.insert(random.chance(0.3) ? QStringLiteral("type") : random.text(),
                          randomTree(random, depth + 1));
        return object;
    }
    }
}

} // namespace

TEST(WireWriter, TreesBuiltByHandAreWrittenAsQtWritesThem)
{
    RandomValues random(14);
    for (int round = 0; round < 2000; ++round) {
        QJsonObject object;
        for (int i = random.pick(0, 6); i > 0; --i)
            object.insert(random.text(), randomTree(random, 0));
        ASSERT_EQ(Wire::serialize(object), treeBytes(object)) << round;
        const QJsonArray array{randomTree(random, 0), randomTree(random, 1)};
        ASSERT_EQ(Wire::serialize(array), QJsonDocument(array).toJson(QJsonDocument::Compact)) << round;
    }
    // The NaN sits two levels down, so the check has to reach into nested containers. Qt's writer
    // would put null there, which is why this case expects an exception and not equal bytes.
    const QJsonObject nested{
        {QStringLiteral("a"), QJsonArray{1, QJsonObject{{QStringLiteral("n"), qQNaN()}}}}};
    EXPECT_THROW(Wire::serialize(nested), WireEncodingError);
}

TEST(WireWriter, WhatCannotBeWrittenFailsTheWriterAndTheCounterAlike)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const BoardItem plain{QUuid::createUuid(),
                          {1, 2},
                          0,
                          1,
                          1,
                          PartnerID::a,
                          Date{1},
                          Date{2},
                          CountdownPayload{Date{3}, QStringLiteral("soon")}};
    // Each copy is spoiled in one place only, so an exception can be traced to that fault.
    std::vector<BoardItem> faulty(5, plain);
    faulty[0].center.setX(nan);
    faulty[1].scale = infinity;
    // Dates count seconds and are written as whole milliseconds; 1e300 is far beyond what 64 bits
    // hold.
    faulty[2].updatedAt = Date{1e300};
    faulty[3].payload = DoodlePayload{10, 10, {InkStroke{QStringLiteral("ink"), 2, {}}}, std::nullopt};
    faulty[4].payload =
        NotePayload{PMNode::emptyDoc(), QStringLiteral("p"), QStringLiteral("q"), std::nullopt};
    // Has to come after the payload is replaced, because note() reaches into the note payload set
    // just above.
    faulty[4].payload.note()->pm.attrs = PMAttrs{{QStringLiteral("ratio"), PMValue::real(-infinity)}};

    for (const BoardItem &item : faulty) {
        EXPECT_THROW(item.toJson(), WireEncodingError);
        EXPECT_THROW(Wire::encode(item), WireEncodingError);
        EXPECT_THROW(Wire::encodedSize(item), WireEncodingError);
    }
}
