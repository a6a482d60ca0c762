#pragma once

#include <QUuid>

#include <cstdint>

namespace quillet {

// Stable per-item variety, the same on both people's computers: 64-bit FNV-1a
// over the id's 16 bytes and then the salt's 8 bytes (least significant
// first), shifted right by 11 and scaled into [0, 1).
namespace BoardSeed {
double unit(const QUuid &id, std::uint64_t salt);
} // namespace BoardSeed

} // namespace quillet
