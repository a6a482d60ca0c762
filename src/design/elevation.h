#pragma once

#include "shadow.h"

namespace quillet {

// The shadows and lift an item on the board wears: a contact shadow always,
// one ambient shadow for its state, and how far it rises (drawn at y − lift,
// shadows included). Scaling a held item is the caller's business.
struct BoardElevation {
    Shadow contact;
    Shadow ambient;
    double lift = 0;

    bool operator==(const BoardElevation &) const = default;
};

// Held wins over staged, staged over hovering; a staged item that is also
// hovered rises one point more, a held one never does.
BoardElevation boardElevation(bool hovering, bool staged, bool held);

} // namespace quillet
