#include "core/protocol/client_message.h"
#include "core/protocol/server_message.h"
#include "fuzz_support.h"

// Every frame of the room is read as a server message; the same bytes as a
// client message cover the other direction (the outbox's files hold those).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = quillet::fuzz::bytesOf(data, size);
    quillet::fuzz::readWriteRead<quillet::ServerMessage>(bytes);
    quillet::fuzz::readWriteRead<quillet::ClientMessage>(bytes);
    return 0;
}
