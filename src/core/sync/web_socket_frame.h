#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

namespace quillet {

// One WebSocket message as it crosses the transport: text or binary.
struct WebSocketFrame {
    std::variant<QString, QByteArray> content;

    static WebSocketFrame text(QString string) { return WebSocketFrame{std::move(string)}; }
    static WebSocketFrame data(QByteArray bytes) { return WebSocketFrame{std::move(bytes)}; }

    bool isText() const { return std::holds_alternative<QString>(content); }
    // The string of a text frame; the bytes of a data frame read as UTF-8, or
    // nothing when they are not valid UTF-8.
    std::optional<QString> textValue() const;
    // The bytes of a data frame; the UTF-8 bytes of a text frame.
    QByteArray payload() const;

    friend bool operator==(const WebSocketFrame &, const WebSocketFrame &) = default;
};

size_t qHash(const WebSocketFrame &frame, size_t seed = 0);

} // namespace quillet
