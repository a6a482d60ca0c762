/*
 * Converts a frame's content between a string and UTF-8 bytes and hashes it; of the two
 * conversions, only bytes to string can come back with nothing.
 */
#include "web_socket_frame.h"

#include "core/model/value_hash.h"

#include <QStringDecoder>

namespace quillet {

std::optional<QString> WebSocketFrame::textValue() const
{
    if (const auto *string = std::get_if<QString>(&content))
        return *string;
    const auto &bytes = std::get<QByteArray>(content);
    // Stateless makes a character cut off at the end of the bytes an error, instead of being held
    // back for a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QByteArray WebSocketFrame::payload() const
{
    if (const auto *bytes = std::get_if<QByteArray>(&content))
        return *bytes;
    return std::get<QString>(content).toUtf8();
}

size_t qHash(const WebSocketFrame &frame, size_t seed)
{
    // Mixing in the index tells the text "hb" from the bytes "hb", which operator== also holds
    // unequal.
    const size_t kind = ValueHash::combine(seed, frame.content.index());
    if (const auto *string = std::get_if<QString>(&frame.content))
        return ValueHash::combine(kind, ::qHash(*string));
    return ValueHash::combine(kind, ::qHash(std::get<QByteArray>(frame.content)));
}

} // namespace quillet
