#pragma once

#include "core/model/op.h"
#include "core/model/wire_value.h"
#include "core/support/date.h"

#include <QByteArray>
#include <QJsonObject>
#include <QUuid>

#include <vector>

namespace quillet {

// One batch of operations as the outbox keeps it until the room acknowledges
// it. The sequence and the creation time stay on this computer; only the id and the
// operations travel.
struct OutboxBatch {
    QUuid batchId;
    std::vector<Op> ops;
    Date createdAt;
    // The batch's place in its outbox; set when it is appended.
    qint64 sequence = 0;

    const QUuid &id() const { return batchId; }

    // The batch file's content: "batchId" (upper-case UUID text), "ops",
    // "createdAt" (milliseconds) and "sequence", all required when read.
    QJsonObject toJson() const;
    static OutboxBatch fromJson(const WireValue &json);

    // The name of its file: the sequence padded to 12 digits, a hyphen, the
    // lowercase id and ".json".
    QString fileName() const;

    friend bool operator==(const OutboxBatch &, const OutboxBatch &) = default;
};

size_t qHash(const OutboxBatch &batch, size_t seed = 0);

} // namespace quillet
