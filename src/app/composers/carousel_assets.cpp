/*
 * Keeps the carousel maps in the settings as one nested object. Reading and writing both go
 * through store, which checks the shape, and both key a carousel by idText, so its upper-case form
 * has to stay or saved entries are no longer found. Each set reads the whole object, changes one
 * entry and writes everything back.
 */
#include "carousel_assets.h"

#include "app/support/user_defaults.h"
#include "core/model/wire.h"

#include <QJsonObject>

namespace quillet::CarouselAssets {

namespace {

// The whole store, or an empty one when any value is not a map of texts.
QJsonObject store(const UserDefaults &defaults)
{
    const std::optional<QJsonObject> stored = defaults.map(DefaultsKey::carouselAssets);
    if (!stored)
        return {};
    for (auto entry = stored->begin(); entry != stored->end(); ++entry) {
        if (!entry.value().isObject())
            return {};
        const QJsonObject map = entry.value().toObject();
        for (auto pair = map.begin(); pair != map.end(); ++pair)
            if (!pair.value().isString())
                return {};
    }
    return *stored;
}

} // namespace

QString idText(const QUuid &id)
{
    return Wire::uuidText(id).toUpper();
}

Map of(const UserDefaults &defaults, const QUuid &carousel)
{
    Map map;
    // A carousel without an entry gives an undefined value here, which toObject turns into an
    // empty object, so the result is an empty map.
    const QJsonObject entry = store(defaults).value(idText(carousel)).toObject();
    for (auto pair = entry.begin(); pair != entry.end(); ++pair)
        if (const std::optional<QUuid> media = Wire::parseUuid(pair.value().toString()))
            map.insert(pair.key(), *media);
    return map;
}

void set(UserDefaults &defaults, const Map &map, const QUuid &carousel)
{
    QJsonObject all = store(defaults);
    if (map.isEmpty()) {
        all.remove(idText(carousel));
    } else {
        QJsonObject entry;
        for (auto pair = map.begin(); pair != map.end(); ++pair)
            entry.insert(pair.key(), idText(pair.value()));
        all.insert(idText(carousel), entry);
    }
    defaults.setMap(DefaultsKey::carouselAssets, all);
}

} // namespace quillet::CarouselAssets
