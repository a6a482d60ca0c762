/*
 * Produces a repeatable sequence of 64-bit numbers from a UUID and a round number: the same pair
 * gives the same sequence. The constructor folds both into one state word, and each call to next
 * advances it.
 */
#include "seeded_random.h"

namespace quillet {

namespace {

constexpr quint64 golden = 0x9E3779B97F4A7C15ULL;

quint64 bigEndian(const QByteArray &bytes, int from)
{
    quint64 value = 0;
    // The cast to quint8 stops a negative char from sign-extending over the bytes already shifted
    // in.
    for (int i = from; i < from + 8; ++i)
        value = (value << 8) | static_cast<quint8>(bytes[i]);
    return value;
}

} // namespace

SeededRandom::SeededRandom(const QUuid &seed, qint64 round)
{
    const QByteArray bytes = seed.toRfc4122(); // the 16 bytes in text order
    const quint64 high = bigEndian(bytes, 0);
    const quint64 low = bigEndian(bytes, 8);
    m_state = static_cast<quint64>(round) ^ high ^ (golden * low);
}

quint64 SeededRandom::next()
{
    m_state += golden;
    quint64 z = m_state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

} // namespace quillet
