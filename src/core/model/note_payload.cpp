/*
 * Converts notes to and from the wire, compares and hashes them, and sets their expiry.
 * `expiresAt` is the one optional field: when it is empty both writers leave its key out, and a
 * note read without it counts as kept. The rich text is left to PMNode, while paper and pin pass
 * through as plain text.
 */
#include "note_payload.h"

#include "board_constants.h"
#include "value_hash.h"
#include "wire.h"

namespace quillet {

void NotePayload::comeDown(Date from)
{
    // A second call counts afresh from its own `from` and replaces the earlier expiry. If the
    // conversion throws, expiresAt keeps its old value.
    expiresAt = Wire::truncatedToMilliseconds(from.addingSeconds(BoardSpec::noteLifespan));
}

QJsonObject NotePayload::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1StringView("pm"), pm.toJson());
    object.insert(QLatin1StringView("paper"), paper);
    object.insert(QLatin1StringView("pin"), pin);
    if (expiresAt)
        object.insert(QLatin1StringView("expiresAt"), Wire::date(*expiresAt));
    return object;
}

NotePayload NotePayload::fromJson(const WireValue &json)
{
    const WireObject object = json.toObject();
    NotePayload note;
    note.pm = object.decode<PMNode>(QLatin1StringView("pm"));
    note.paper = object.string(QLatin1StringView("paper"));
    note.pin = object.string(QLatin1StringView("pin"));
    note.expiresAt = object.optionalDate(QLatin1StringView("expiresAt"));
    return note;
}

bool operator==(const NotePayload &lhs, const NotePayload &rhs)
{
    return lhs.pm == rhs.pm && UnicodeText::equal(lhs.paper, rhs.paper) &&
           UnicodeText::equal(lhs.pin, rhs.pin) && lhs.expiresAt == rhs.expiresAt;
}

size_t qHash(const NotePayload &note, size_t seed)
{
    size_t h = qHash(note.pm, seed);
    h = ValueHash::ofText(note.paper, h);
    h = ValueHash::ofText(note.pin, h);
    return ValueHash::ofOptional(
        note.expiresAt, [](Date d) { return ValueHash::ofDate(d); }, h);
}

void NotePayload::write(WireWriter &out) const
{
    // Alphabetical order, as QJsonObject keeps it, puts the rich text last.
    out.beginObject();
    if (expiresAt) {
        out.key("expiresAt");
        out.date(*expiresAt);
    }
    out.key("paper");
    out.string(paper);
    out.key("pin");
    out.string(pin);
    out.key("pm");
    pm.write(out);
    out.endObject();
}

} // namespace quillet
