#pragma once

#include "core/model/wire.h"
#include "core/model/wire_decoding_error.h"
#include "core/model/wire_encoding_error.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace quillet::fuzz {

inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// Reads `bytes` as a T. Bad input must fail with a decoding error and nothing
// else: any other exception escapes and libFuzzer reports it. What was read
// must be writable or refused with an encoding error, and what is written must
// read again, or a value could reach the outbox or the room and never come back.
template <class T>
void readWriteRead(const QByteArray &bytes)
{
    std::optional<T> value;
    try {
        value = Wire::decode<T>(bytes);
    } catch (const WireDecodingError &) {
        return;
    }
    QByteArray written;
    try {
        written = Wire::encode(*value);
    } catch (const WireEncodingError &) {
        return;
    }
    try {
        (void)Wire::decode<T>(written);
    } catch (const WireDecodingError &error) {
        std::fprintf(stderr, "written form does not read back: %s\n%s\n", error.what(), written.constData());
        std::abort();
    }
}

} // namespace quillet::fuzz
