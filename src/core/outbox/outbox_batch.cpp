/*
 * Converts a batch to the JSON object kept on disk and back, and derives its file name and hash
 * from its fields. toJson and fromJson must use the same four keys, or a batch written before a
 * restart could not be read after it.
 */
#include "outbox_batch.h"

#include "core/model/value_hash.h"
#include "core/model/wire.h"

#include <QJsonArray>

namespace quillet {

QJsonObject OutboxBatch::toJson() const
{
    QJsonArray opsJson;
    for (const Op &op : ops)
        opsJson.append(op.toJson());
    return QJsonObject{
        // The platform's default UUID text, read back in either case.
        {QStringLiteral("batchId"), batchId.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("ops"), opsJson},
        {QStringLiteral("createdAt"), Wire::date(createdAt)},
        {QStringLiteral("sequence"), Wire::integer(sequence)},
    };
}

OutboxBatch OutboxBatch::fromJson(const WireValue &json)
{
    const WireObject object = json.toObject();
    OutboxBatch batch;
    batch.batchId = object.uuid(QLatin1StringView("batchId"));
    for (const WireValue &element : object.array(QLatin1StringView("ops")))
        batch.ops.push_back(Op::fromJson(element));
    batch.createdAt = object.date(QLatin1StringView("createdAt"));
    batch.sequence = object.integer(QLatin1StringView("sequence"));
    return batch;
}

QString OutboxBatch::fileName() const
{
    // As printf's "%012d": zero-padded to 12 characters, a sign counting as one.
    const QString number = QString::number(sequence);
    // Sequence 42 becomes "000000000042" and -5 becomes "-00000000005". A number longer than 12
    // characters is kept whole, so names sort as text in numeric order only for non-negative
    // sequences of up to 12 digits.
    const QString padded = sequence < 0
                               ? QLatin1Char('-') + number.mid(1).rightJustified(11, QLatin1Char('0'))
                               : number.rightJustified(12, QLatin1Char('0'));
    return QStringLiteral("%1-%2.json").arg(padded, Wire::uuidText(batchId));
}

size_t qHash(const OutboxBatch &batch, size_t seed)
{
    // The seed enters once, through the id. Each field that operator== compares is mixed in, so a
    // field added to the struct may be left out here but must never be hashed if equality ignores
    // it.
    size_t hash = ::qHash(batch.batchId, seed);
    hash = ValueHash::combine(hash, batch.ops.size());
    for (const Op &op : batch.ops)
        hash = ValueHash::combine(hash, qHash(op, 0));
    hash = ValueHash::combine(hash, ValueHash::ofDate(batch.createdAt));
    return ValueHash::combine(hash, ::qHash(batch.sequence));
}

} // namespace quillet
