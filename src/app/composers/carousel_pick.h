#pragma once

#include <QByteArray>
#include <QPointF>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace quillet {

// What the carousel picker is opened for: a new carousel at a board point, or
// an existing carousel item.
class CarouselPick {
public:
    static CarouselPick newAt(QPointF point) { return CarouselPick(point); }
    static CarouselPick edit(QUuid item) { return CarouselPick(item); }

    std::optional<QPointF> newPoint() const;
    std::optional<QUuid> editedItem() const;

    // "new-800.0-500.0" for a new carousel at (800, 500); the item's
    // upper-case UUID text for an edit. The editor keys its sheet by it.
    QString id() const;

    // Points compare exactly in both coordinates.
    friend bool operator==(const CarouselPick &lhs, const CarouselPick &rhs);

private:
    explicit CarouselPick(std::variant<QPointF, QUuid> value) : m_value(value) {}
    std::variant<QPointF, QUuid> m_value;
};

// One photo handed back by the picker: its asset id (a file's canonical
// path) when the picker knows one, and its bytes only when it was not
// preselected and loading it succeeded.
struct PickedPhoto {
    std::optional<QString> assetId;
    std::optional<QByteArray> data;

    friend bool operator==(const PickedPhoto &, const PickedPhoto &) = default;
};

} // namespace quillet
