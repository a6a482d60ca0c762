/*
 * Hashes the id and salt with integer arithmetic alone, so equal inputs give the same number
 * everywhere, and a different salt draws another value from the same id.
 */
#include "board_seed.h"

namespace quillet::BoardSeed {

double unit(const QUuid &id, std::uint64_t salt)
{
    constexpr std::uint64_t offsetBasis = 14695981039346656037ULL;
    constexpr std::uint64_t prime = 1099511628211ULL;
    std::uint64_t hash = offsetBasis;
    const QByteArray bytes = id.toRfc4122();
    for (const char byte : bytes) {
        hash ^= std::uint8_t(byte);
        hash *= prime;
    }
    for (int i = 0; i < 8; ++i) {
        hash ^= (salt >> (8 * i)) & 0xffU;
        hash *= prime;
    }
    // 53 bits fit a double exactly, so nothing rounds up to 1.
    return double(hash >> 11) * 0x1.0p-53;
}

} // namespace quillet::BoardSeed
