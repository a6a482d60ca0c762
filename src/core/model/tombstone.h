#pragma once

#include "core/support/date.h"

#include <QUuid>

namespace quillet {

// A deleted item's id and when it was deleted. Has no JSON form: a board keeps
// its deletions in memory only.
struct Tombstone {
    QUuid itemId;
    Date deletedAt;

    friend bool operator==(const Tombstone &, const Tombstone &) = default;
};

size_t qHash(const Tombstone &tombstone, size_t seed);

} // namespace quillet
