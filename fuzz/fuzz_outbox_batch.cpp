#include "core/outbox/outbox_batch.h"
#include "fuzz_support.h"

// The outbox reads its batch files back at every start; a damaged file must
// fail as a decoding error (and be set aside), never crash the app.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quillet::fuzz::readWriteRead<quillet::OutboxBatch>(quillet::fuzz::bytesOf(data, size));
    return 0;
}
