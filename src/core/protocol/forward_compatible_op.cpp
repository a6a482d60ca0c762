/*
 * Looks at an upsert's item kind before reading the operation, so an unknown kind gives an empty
 * result instead of a failure. Other operations go straight to Op::fromJson.
 */
#include "forward_compatible_op.h"

#include "core/model/item_kind.h"

namespace quillet {

ForwardCompatibleOp ForwardCompatibleOp::fromJson(const WireValue &json)
{
    const WireObject object = json.toObject();
    const QString tag = object.string(QLatin1StringView("op"));
    if (tag == u"upsert") {
        const QString kind = object.object(QLatin1StringView("item")).string(QLatin1StringView("kind"));
        if (!fromString<ItemKind>(kind))
            return ForwardCompatibleOp{};
    }
    return ForwardCompatibleOp{Op::fromJson(json)};
}

} // namespace quillet
