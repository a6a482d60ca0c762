/*
 * Feeds the fuzzer's bytes to readWriteRead as a Board, one input per call.
 */
#include "core/model/board.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quillet::fuzz::readWriteRead<quillet::Board>(quillet::fuzz::bytesOf(data, size));
    return 0;
}
