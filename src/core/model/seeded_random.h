#pragma once

#include <QUuid>

#include <cstdint>

namespace quillet {

// SplitMix64 seeded from an item id and a round number, so both computers draw the
// same sequence without exchanging anything.
class SeededRandom {
public:
    SeededRandom(const QUuid &seed, qint64 round);

    quint64 next();

private:
    quint64 m_state;
};

} // namespace quillet
