/*
 * Keeps the named board backgrounds in a small fixed table and finds one by a linear scan on its
 * name.
 */
#include "background_preset.h"

namespace quillet {

namespace {
// Both colours are equal, so this preset stays still. It is a separate constant because the lookup
// also falls back to it.
constexpr BackgroundPreset oat{Rgba::fromHex(0xe7d9c3), Rgba::fromHex(0xe7d9c3), 0.045};
} // namespace

const std::array<std::pair<QLatin1String, BackgroundPreset>, 6> BackgroundPreset::all = {{
    {QLatin1String("oat"), oat},
    {QLatin1String("butter"), {Rgba::fromHex(0xfaebc7), Rgba::fromHex(0xfcf3dd), 0.06}},
    {QLatin1String("blush"), {Rgba::fromHex(0xf8d8df), Rgba::fromHex(0xfbe8ed), 0.06}},
    {QLatin1String("sage"), {Rgba::fromHex(0xddebd2), Rgba::fromHex(0xeaf3e3), 0.06}},
    {QLatin1String("sky"), {Rgba::fromHex(0xcfe0f1), Rgba::fromHex(0xe2ecf7), 0.06}},
    {QLatin1String("lilac"), {Rgba::fromHex(0xe3daf0), Rgba::fromHex(0xeee8f6), 0.06}},
}};

BackgroundPreset BackgroundPreset::preset(QStringView name)
{
    for (const auto &[key, value] : all) {
        if (name == key)
            return value;
    }
    return oat;
}

} // namespace quillet
