#pragma once

#include "wire_value.h"
#include "wire_writer.h"

#include <QJsonObject>
#include <QUuid>

namespace quillet {

// A die-cut sticker: the cut-out picture and its width ÷ height.
struct StickerPayload {
    QUuid mediaId;
    double aspect = 1;

    QJsonObject toJson() const;
    // The same wire form written straight into bytes.
    void write(WireWriter &out) const;
    static StickerPayload fromJson(const WireValue &json);

    friend bool operator==(const StickerPayload &, const StickerPayload &) = default;
};

size_t qHash(const StickerPayload &sticker, size_t seed);

} // namespace quillet
