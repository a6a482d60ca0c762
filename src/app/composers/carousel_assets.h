#pragma once

#include <QHash>
#include <QString>
#include <QUuid>

namespace quillet {

class UserDefaults;

// This computer's memory of which picked file each carousel photo came from,
// so the picker opens with the carousel's own photos selected and picking
// them again neither loads nor uploads them twice. Kept in the settings under
// "carouselAssets": carousel id text → (asset id → media id text), ids in
// upper-case UUID text. Never sent to the other computer.
namespace CarouselAssets {

// Asset id (a picked file's canonical path) → the photo's media id.
using Map = QHash<QString, QUuid>;

// The carousel's map; a store of the wrong shape reads as empty, and values
// that are not UUID text are left out.
Map of(const UserDefaults &defaults, const QUuid &carousel);
// Stores the map (an empty one removes the carousel's entry) and writes the
// whole store back, replacing a store of the wrong shape.
void set(UserDefaults &defaults, const Map &map, const QUuid &carousel);

// The UUID's upper-case, hyphenated text.
QString idText(const QUuid &id);

} // namespace CarouselAssets
} // namespace quillet
