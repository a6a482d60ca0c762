#include "core/model/op.h"
#include "core/protocol/forward_compatible_op.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = quillet::fuzz::bytesOf(data, size);
    quillet::fuzz::readWriteRead<quillet::Op>(bytes);
    // The tolerant reader of relayed batches sees the same elements.
    try {
        (void)quillet::ForwardCompatibleOp::fromJson(quillet::Wire::parse(bytes));
    } catch (const quillet::WireDecodingError &) {
    }
    return 0;
}
