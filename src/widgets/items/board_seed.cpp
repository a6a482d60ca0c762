#include "board_seed.h"

#include <QByteArray>

namespace quillet::BoardSeed {

namespace {

constexpr std::uint64_t offsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t prime = 0x100000001b3ULL;

} // namespace

double unit(const QUuid &id, std::uint64_t salt)
{
    // Unsigned arithmetic wraps modulo 2^64, as the hash needs.
    std::uint64_t h = offsetBasis;
    const QByteArray bytes = id.toRfc4122();
    for (const char byte : bytes) {
        h ^= std::uint64_t(static_cast<unsigned char>(byte));
        h *= prime;
    }
    for (int i = 0; i < 8; ++i) {
        h ^= (salt >> (8 * i)) & 0xffU;
        h *= prime;
    }
    return double(h >> 11) * 0x1.0p-53;
}

} // namespace quillet::BoardSeed
