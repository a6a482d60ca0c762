#pragma once

#include "core/model/op.h"
#include "core/model/wire_value.h"

#include <optional>

namespace quillet {

// The reader of one operation of a batch the room relays. The other person's
// computer may know item kinds that this one does not: an upsert of such a kind is
// dropped (op absent) so that the rest of the batch still arrives. Everything
// else, an unknown operation tag included, must read as an ordinary Op.
struct ForwardCompatibleOp {
    std::optional<Op> op;

    static ForwardCompatibleOp fromJson(const WireValue &json);
};

} // namespace quillet
