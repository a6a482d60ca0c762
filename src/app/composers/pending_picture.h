#pragma once

#include <QByteArray>
#include <QPointF>
#include <QUuid>

#include <optional>

namespace quillet {

// A picked, dropped or pasted photo waiting for the choice between a print
// and a sticker: its bytes exactly as they came and the board point its item
// will be centred on.
struct PendingPicture {
    QUuid id;
    QByteArray data;
    QPointF centre;

    // A pending picture with a fresh id when the bytes are a readable
    // picture (a decoder accepts them and they hold an image); else nothing.
    static std::optional<PendingPicture> make(QByteArray data, QPointF centre);

    friend bool operator==(const PendingPicture &lhs, const PendingPicture &rhs)
    {
        return lhs.id == rhs.id && lhs.data == rhs.data && lhs.centre.x() == rhs.centre.x() &&
               lhs.centre.y() == rhs.centre.y();
    }
};

} // namespace quillet
