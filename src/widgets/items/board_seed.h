#pragma once

#include <QUuid>

#include <cstdint>

namespace quillet {

// Stable per-item variation: every seeded wobble (tape angles and offsets,
// caption strips, pins, paper grain) draws a number from the item's id and a
// salt of its own, so both people see the same board without exchanging it.
namespace BoardSeed {

// FNV-1a (64 bits) over the id's 16 bytes in the order of its text, then the
// salt's 8 bytes least significant first; the top 53 bits as a double in [0, 1).
double unit(const QUuid &id, std::uint64_t salt);

// Salts of the note's tapes: "TAPE" and "PINX" read as big-endian numbers.
inline constexpr std::uint64_t tapeAngleSalt = 0x54415045;
inline constexpr std::uint64_t tapeOffsetSalt = 0x50494E58;

} // namespace BoardSeed
} // namespace quillet
