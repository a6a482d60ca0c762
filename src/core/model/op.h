#pragma once

#include "background_id.h"
#include "board_item.h"
#include "core/support/date.h"
#include "wire_value.h"
#include "wire_writer.h"

#include <QJsonObject>
#include <QUuid>

#include <optional>
#include <variant>

namespace quillet {

// One change to a board, the unit in which changes are staged, stored and
// sent: put an item on the board or replace it, take one off, or set the
// background.
struct Op {
    struct Upsert {
        BoardItem item;
        friend bool operator==(const Upsert &, const Upsert &) = default;
    };
    struct Delete {
        QUuid itemId;
        Date deletedAt;
        friend bool operator==(const Delete &, const Delete &) = default;
    };
    struct SetBackground {
        BackgroundID background = BackgroundID::butter;
        friend bool operator==(const SetBackground &, const SetBackground &) = default;
    };

    std::variant<Upsert, Delete, SetBackground> value;

    static Op upsert(BoardItem item) { return Op{Upsert{std::move(item)}}; }
    // (`delete` is taken by the language.)
    static Op deleteItem(const QUuid &itemId, Date deletedAt) { return Op{Delete{itemId, deletedAt}}; }
    static Op setBackground(BackgroundID background) { return Op{SetBackground{background}}; }

    const Upsert *asUpsert() const { return std::get_if<Upsert>(&value); }
    const Delete *asDelete() const { return std::get_if<Delete>(&value); }
    const SetBackground *asSetBackground() const { return std::get_if<SetBackground>(&value); }

    // The item the operation concerns; nothing for setBackground.
    std::optional<QUuid> itemId() const;
    // When it happened: the item's updatedAt or the deletion time; nothing for
    // setBackground, which the board logic stamps when applying.
    std::optional<Date> timestamp() const;

    QJsonObject toJson() const;
    // The same wire form written straight into bytes.
    void write(WireWriter &out) const;
    // "op" must be exactly "upsert", "delete" or "setBackground"; keys of the
    // other cases are ignored.
    static Op fromJson(const WireValue &json);

    friend bool operator==(const Op &, const Op &) = default;
};

size_t qHash(const Op &op, size_t seed);

} // namespace quillet
