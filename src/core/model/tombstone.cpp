/*
 * Hashes a tombstone over both compared fields, the id's hash seeding the date's.
 */
#include "tombstone.h"

#include "value_hash.h"

namespace quillet {

size_t qHash(const Tombstone &tombstone, size_t seed)
{
    return ValueHash::ofDate(tombstone.deletedAt, ::qHash(tombstone.itemId, seed));
}

} // namespace quillet
