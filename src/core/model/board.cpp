/*
 * Finds items on a board, gives their drawing order, and carries the board to and from JSON. The
 * lookups are linear scans that return pointers into the item vector, or null. toJson and write
 * are two encoders of one form, so a new wire field belongs in both, as well as in fromJson and
 * qHash. fromJson fills a fresh board field by field and leaves its tombstones empty, since the
 * wire form has no place for them.
 */
#include "board.h"

#include "value_hash.h"
#include "wire.h"

#include <QJsonArray>

#include <algorithm>
#include <tuple>

namespace quillet {

bool uuidBytesLess(const QUuid &lhs, const QUuid &rhs)
{
    // QUuid's own < puts the variant first; the fields below, compared as
    // numbers, give the order of the bytes.
    const auto key = [](const QUuid &u) { return std::tie(u.data1, u.data2, u.data3); };
    // data4 decides only when the first eight bytes tie; it is already a byte array, so it can be
    // compared byte by byte.
    if (key(lhs) != key(rhs))
        return key(lhs) < key(rhs);
    return std::lexicographical_compare(std::begin(lhs.data4), std::end(lhs.data4), std::begin(rhs.data4),
                                        std::end(rhs.data4));
}

std::vector<BoardItem> Board::itemsByZ() const
{
    std::vector<BoardItem> sorted = items;
    // The id breaks ties in z, so two boards holding the same distinct items in different stored
    // order still draw them alike.
    std::stable_sort(sorted.begin(), sorted.end(), [](const BoardItem &a, const BoardItem &b) {
        if (a.z != b.z)
            return a.z < b.z;
        return uuidBytesLess(a.id, b.id);
    });
    return sorted;
}

const BoardItem *Board::item(const QUuid &id) const
{
    const auto it =
        std::find_if(items.begin(), items.end(), [&id](const BoardItem &i) { return i.id == id; });
    return it == items.end() ? nullptr : &*it;
}

const BoardItem *Board::nowPlayingSlot(PartnerID partner) const
{
    for (const BoardItem &i : items) {
        // The null test must come first, as items of other kinds yield no record to read a slot
        // from.
        if (const auto *record = i.payload.nowPlayingSlot(); record && record->slot == partner)
            return &i;
    }
    return nullptr;
}

const BoardItem *Board::locationWindow(PartnerID partner) const
{
    for (const BoardItem &i : items) {
        if (const auto *window = i.payload.location(); window && window->slot == partner)
            return &i;
    }
    return nullptr;
}

std::optional<Date> Board::nextExpiry() const
{
    std::optional<Date> earliest;
    for (const BoardItem &i : items) {
        const auto expiry = i.expiresAt();
        // An expiry already past still counts, so the result can lie before the current time.
        if (expiry && (!earliest || *expiry < *earliest))
            earliest = expiry;
    }
    return earliest;
}

QJsonObject Board::toJson() const
{
    QJsonArray itemArray;
    for (const BoardItem &i : items)
        itemArray.append(i.toJson());
    QJsonObject object;
    object.insert(QLatin1StringView("v"), Wire::integer(Wire::protocolVersion));
    object.insert(QLatin1StringView("background"), Wire::enumeration(background));
    if (threadTiedAt)
        object.insert(QLatin1StringView("threadTiedAt"), Wire::date(*threadTiedAt));
    object.insert(QLatin1StringView("updatedAt"), Wire::date(updatedAt));
    object.insert(QLatin1StringView("items"), itemArray);
    return object;
}

Board Board::fromJson(const WireValue &json)
{
    const WireObject object = json.toObject();
    Board board;
    board.background = object.enumeration<BackgroundID>(QLatin1StringView("background"));
    board.threadTiedAt = object.optionalDate(QLatin1StringView("threadTiedAt"));
    board.updatedAt = object.date(QLatin1StringView("updatedAt"));
    for (const WireValue &element : object.array(QLatin1StringView("items"))) {
        // Only kinds this version does not know are forgiven; a known kind
        // with anything wrong fails the board.
        const QString kind = element.toObject().string(QLatin1StringView("kind"));
        // The skip comes before BoardItem::fromJson, so the other fields of an unknown kind are
        // never looked at.
        if (!fromString<ItemKind>(kind))
            continue;
        board.items.push_back(BoardItem::fromJson(element));
    }
    return board;
}

size_t qHash(const Board &board, size_t seed)
{
    size_t h = qHash(board.background, seed);
    h = ValueHash::ofOptional(
        board.threadTiedAt, [](Date d) { return ValueHash::ofDate(d); }, h);
    h = ValueHash::ofDate(board.updatedAt, h);
    h = ValueHash::combine(h, board.items.size());
    for (const BoardItem &i : board.items)
        h = qHash(i, h);
    // QHash iterates in no fixed order, so equal tombstone sets may be walked differently. Adding
    // up the entry hashes gives the same sum either way, which keeps equal boards at equal hashes.
    // Items are chained instead, because their order counts in equality.
    size_t tombstones = 0; // order-free
    for (auto it = board.tombstones.constBegin(); it != board.tombstones.constEnd(); ++it)
        tombstones += ValueHash::ofDate(it.value(), ::qHash(it.key(), 0));
    return ValueHash::combine(ValueHash::combine(h, board.tombstones.size()), tombstones);
}

void Board::write(WireWriter &out) const
{
    // Keys go out in alphabetical order, the order in which QJsonObject keeps its own.
    out.beginObject();
    out.key("background");
    out.enumeration(background);
    out.key("items");
    out.beginArray();
    for (const BoardItem &i : items)
        i.write(out);
    out.endArray();
    if (threadTiedAt) {
        out.key("threadTiedAt");
        out.date(*threadTiedAt);
    }
    out.key("updatedAt");
    out.date(updatedAt);
    out.key("v");
    out.integer(Wire::protocolVersion);
    out.endObject();
}

} // namespace quillet
